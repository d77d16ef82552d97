"""Member order and the signature texts that depend on registration order and defaults."""

import pytest

import kestro
from kestro import Convex, DepthMap, FileReference, MeshFile, Obstacle, PointCloud

GEOMETRY = (
    "Union[kestro.Box, kestro.Capsule, kestro.Convex, list[kestro.Convex], kestro.Cylinder, "
    "kestro.DepthMap, kestro.MeshFile, kestro.PointCloud, kestro.Sphere]"
)
DEFAULTS = "origin: kestro.Frame = Frame(), color: str = '000000', safety_margin: float = 0.0, tags: list[str] = []"
SHAPES = ["Box", "Capsule", "Cylinder", "DepthMap", "MeshFile", "PointCloud", "Sphere"]


@pytest.mark.parametrize(
    "cls, names",
    [
        (FileReference, ["path", "scale"]),
        (Convex, ["vertices", "triangles", "bounding_box_minimum", "bounding_box_maximum", "load_from_file"]),
        (MeshFile, ["original_reference", "visual_reference", "collision_reference", "inside_project"]),
        (DepthMap, ["depths", "x", "y", "max_depth", "__getstate__", "__setstate__"]),
        (PointCloud, ["points", "resolution"]),
        (
            Obstacle,
            [
                "color",
                "collision",
                "for_visual",
                "for_collision",
                "safety_margin",
                "robot",
                "with_origin",
                "with_name",
                "__getstate__",
                "__setstate__",
            ],
        ),
    ],
)
def test_members_in_order(cls, names):
    # copyreg caches `__slotnames__` on a class once an instance was pickled.
    ignored = ("__module__", "__doc__", "__init__", "__reduce_ex__", "__slotnames__")
    members = [n for n in cls.__dict__ if n not in ignored]
    assert members == ["_pybind11_conduit_v1_", *names]


def test_obstacle_constructors_in_order():
    lines = [line for line in Obstacle.__init__.__doc__.splitlines() if line[:1].isdigit()]
    expected = [f"__init__(self: kestro.Obstacle, collision: kestro.{s}, {DEFAULTS}) -> None" for s in SHAPES]
    expected += [
        f"__init__(self: kestro.Obstacle, name: str, collision: kestro.{s}, {DEFAULTS}) -> None" for s in SHAPES
    ]
    assert lines == [f"{i}. {text}" for i, text in enumerate(expected, start=1)]


@pytest.mark.parametrize(
    "text, start",
    [
        (Obstacle.collision.fget.__doc__, f"(arg0: kestro.Obstacle) -> {GEOMETRY}\n"),
        (Obstacle.collision.fset.__doc__, f"(arg0: kestro.Obstacle, arg1: {GEOMETRY}) -> None\n"),
        # The robot class comes later in the module, so it goes by its library name.
        (Obstacle.robot.fget.__doc__, "(arg0: kestro.Obstacle) -> Optional[kestro::Robot]\n"),
        (
            Obstacle.with_origin.__doc__,
            "with_origin(self: kestro.Obstacle, origin: kestro.Frame) -> kestro.Obstacle\n\n",
        ),
        (Obstacle.__setstate__.__doc__, "__setstate__(self: kestro.Obstacle, arg0: tuple) -> None\n"),
        (
            Convex.load_from_file.__doc__,
            "load_from_file(path: os.PathLike, scale: Optional[float] = None) -> list[kestro.Convex]\n\n.. deprecated::\n",
        ),
        (
            Convex.__init__.__doc__,
            "__init__(self: kestro.Convex, vertices: list[Annotated[list[float], FixedSize(3)]], "
            "triangles: list[Annotated[list[int], FixedSize(3)]]) -> None\n",
        ),
        (MeshFile.collision_reference.fget.__doc__, "(arg0: kestro.MeshFile) -> kestro.FileReference\n"),
        (FileReference.path.fset.__doc__, "(self: kestro.FileReference, arg0: os.PathLike) -> None\n"),
        (FileReference.scale.__doc__, "\\deprecated Scale for loading from file."),
        (
            PointCloud.__init__.__doc__,
            "__init__(self: kestro.PointCloud, points: list[Annotated[list[float], FixedSize(3)]], "
            "resolution: float = 0.01) -> None\n",
        ),
        (
            DepthMap.__init__.__doc__,
            "__init__(self: kestro.DepthMap, depths: list[list[float]], x: float, y: float) -> None\n\n",
        ),
        (Obstacle.color.__doc__, "The hex-string representation of the obstacle\u2019s color, without the\nleading #."),
    ],
)
def test_texts(text, start):
    assert text.startswith(start)


def test_class_texts():
    assert Obstacle.__doc__ == ""
    assert PointCloud.__doc__ is None
    assert Convex.__doc__ == (
        "A convex mesh collision object.\n\nThe Convex struct represents a 3D convex mesh, often used for\n"
        "collision detection. It supports loading from files, direct vertex and\ntriangle specification, and "
        "provides utility functions like bounding\nbox computation."
    )
    assert Obstacle.__mro__[1] is kestro.Element
    assert Obstacle.color.__doc__.endswith('formatted as a hex code (e.g., "FF5733" for orange).')
