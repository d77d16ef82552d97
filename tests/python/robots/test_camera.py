import os
import pathlib

import numpy as np
import pytest

import kestro
from kestro import Camera, Frame, Intrinsics

FIELDS = ["focal_length_x", "focal_length_y", "optical_center_x", "optical_center_y", "width", "height"]
ALIASES = {"fx": "focal_length_x", "fy": "focal_length_y", "cx": "optical_center_x", "cy": "optical_center_y"}


def make(fx=600.5, fy=601.25, cx=320.0, cy=240.0, width=640, height=480):
    return Intrinsics(fx, fy, cx, cy, width, height)


def test_members_in_order_with_docs():
    members = [name for name in vars(Intrinsics) if not name.startswith("_") or name in ("__init__", "__repr__")]
    assert members == ["__init__", *FIELDS, *ALIASES, "load_from_file", "save", "as_matrix", "__repr__"]
    assert Intrinsics.__doc__ == (
        "Intrinsics of a camera\n\nRepresents the intrinsic parameters of a camera, which include the\n"
        "focal lengths, optical center coordinates, and image dimensions."
    )
    assert Intrinsics.fx.__doc__ == Intrinsics.focal_length_x.__doc__ == "The focal length along the x-axis [px]"
    assert Intrinsics.height.__doc__ == "The image height [px]"
    assert Camera.__mro__[1] is kestro.Element
    assert Camera.__init__.__doc__.endswith("Default constructor.\n")
    assert "save(self: kestro.Intrinsics, file: os.PathLike) -> None" in Intrinsics.save.__doc__
    assert Intrinsics.as_matrix.__doc__ == "as_matrix(self: kestro.Intrinsics) -> numpy.ndarray[numpy.float64]\n"


@pytest.mark.parametrize("alias, field", ALIASES.items())
def test_aliases_reach_the_same_field(alias, field):
    intrinsics = make()
    setattr(intrinsics, alias, 12.5)
    assert getattr(intrinsics, field) == 12.5
    setattr(intrinsics, field, 7)
    assert getattr(intrinsics, alias) == 7.0


@pytest.mark.parametrize(
    "arguments",
    [
        (1.0, 1.0, 1.0, 1.0, 1.5, 1),  # float width
        (1.0, 1.0, 1.0, 1.0, -1, 1),  # negative width
        ("a", 1.0, 1.0, 1.0, 1, 1),
        (1.0, 1.0, 1.0, 1.0, 1),
    ],
)
def test_constructor_refuses(arguments):
    with pytest.raises(TypeError):
        Intrinsics(*arguments)


def test_constructor_accepts_ints_and_zero_width():
    intrinsics = Intrinsics(1, 2, 3, 4, 0, 0)
    assert (intrinsics.fx, intrinsics.width) == (1.0, 0)
    assert type(intrinsics.fx) is float


@pytest.mark.parametrize(
    "values, text",
    [
        ((600, 600, 320, 240), "<kestro.Intrinsics fx=600 fy=600 cx=320 cy=240>"),
        ((600.5, 1234567, 0.0001, -2.5e-5), "<kestro.Intrinsics fx=600.5 fy=1.23457e+06 cx=0.0001 cy=-2.5e-05>"),
    ],
)
def test_text_form(values, text):
    assert repr(Intrinsics(*values, 640, 480)) == text


def test_matrix_is_an_owning_fortran_copy():
    intrinsics = make()
    k = intrinsics.as_matrix()
    assert k.dtype == np.float64 and k.shape == (3, 3)
    assert k.flags.f_contiguous and k.flags.owndata
    assert k.tolist() == [[600.5, 0.0, 320.0], [0.0, 601.25, 240.0], [0.0, 0.0, 1.0]]
    k[0][0] = 1.0
    assert intrinsics.fx == 600.5


def test_camera_intrinsics_is_a_view_and_assignment_copies():
    camera = Camera("D435", "wrist", Frame(0.1, 0.2, 0.3), make())
    assert (camera.model, camera.name) == ("D435", "wrist")
    view = camera.intrinsics
    view.fx = 42.0
    assert camera.intrinsics.fx == 42.0
    replacement = make(fx=7.0)
    camera.intrinsics = replacement
    replacement.fx = 8.0
    assert camera.intrinsics.fx == 7.0
    del camera
    assert view.fx == 7.0  # the view keeps the camera alive
    with pytest.raises(TypeError):
        Camera("m", "n", None, make())
    with pytest.raises(TypeError):
        Camera("m", "n", Frame(), None)
    with pytest.raises(TypeError):
        view_camera = Camera("m", "n", Frame(), make())
        view_camera.intrinsics = None


@pytest.mark.parametrize("kind", [str, pathlib.Path, lambda p: os.fsencode(str(p))])
def test_save_and_load_round_trip_bit_for_bit(tmp_path, kind):
    original = Intrinsics(0.1 + 0.2, 1 / 3, 5e-324, 1.7976931348623157e308, 2**64 - 1, 3)
    path = kind(tmp_path / "camera.json")
    assert original.save(path) is None
    loaded = Intrinsics.load_from_file(path)
    assert [getattr(loaded, f) for f in FIELDS] == [getattr(original, f) for f in FIELDS]


def test_file_errors_name_the_file_and_a_failed_save_keeps_the_old_one(tmp_path):
    path = tmp_path / "camera.json"
    make().save(path)
    before = path.read_bytes()
    with pytest.raises(kestro.KestroError, match="camera.json"):
        make(fx=float("nan")).save(path)
    assert path.read_bytes() == before
    with pytest.raises(kestro.KestroError, match="missing.json"):
        Intrinsics.load_from_file(tmp_path / "missing.json")
    (tmp_path / "bad.json").write_text('{"fx": 1}')
    with pytest.raises(kestro.KestroError, match="bad.json"):
        Intrinsics.load_from_file(tmp_path / "bad.json")
    with pytest.raises(kestro.KestroError, match="cannot open"):
        make().save(tmp_path / "no" / "dir" / "camera.json")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["bad.json", "camera.json"]
