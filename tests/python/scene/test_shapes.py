import copy
import pickle
import struct

import pytest

import kestro
from kestro import Box, Capsule, Cylinder, Sphere


def single(value):
    """The value rounded to single precision, as a 32-bit field stores it."""
    return struct.unpack("f", struct.pack("f", value))[0]


# Each shape with its fields in constructor and state order.
SHAPES = [
    (Box, ("x", "y", "z")),
    (Capsule, ("radius", "length")),
    (Cylinder, ("radius", "length")),
    (Sphere, ("radius",)),
]
VALUES = (0.1, -2.5e-3, 1e30)


def fields(shape, names):
    return tuple(getattr(shape, name) for name in names)


@pytest.mark.parametrize("cls, names", SHAPES)
def test_fields_keep_single_precision(cls, names):
    values = VALUES[: len(names)]
    shape = cls(*values)
    assert fields(shape, names) == tuple(single(v) for v in values)
    assert shape.__getstate__() == fields(shape, names)
    assert type(shape.__getstate__()) is tuple


def test_single_precision_examples():
    assert Box(0.1, 0.2, 0.3).x == 0.10000000149011612
    assert Capsule(0.5, 2.0).__getstate__() == (0.5, 2.0)
    assert Sphere(0.25).__getstate__() == (0.25,)


@pytest.mark.parametrize("cls, names", SHAPES)
def test_sizes_are_not_validated(cls, names):
    for values in ((0,) * len(names), (-1,) * len(names)):
        assert fields(cls(*values), names) == tuple(float(v) for v in values)


@pytest.mark.parametrize("cls, names", SHAPES)
def test_constructor_takes_numbers(cls, names):
    class Number:
        def __float__(self):
            return 1.5

    assert fields(cls(*[Number()] * len(names)), names) == (1.5,) * len(names)
    assert fields(cls(*range(1, len(names) + 1)), names) == tuple(float(i) for i in range(1, len(names) + 1))
    with pytest.raises(TypeError, match="incompatible constructor arguments"):
        cls("1", *[2] * (len(names) - 1))
    with pytest.raises(TypeError):
        cls(*[1] * (len(names) + 1))
    with pytest.raises(TypeError):
        cls()


@pytest.mark.parametrize("cls, names", SHAPES)
def test_fields_are_read_only(cls, names):
    shape = cls(*[1.0] * len(names))
    for name in names:
        with pytest.raises(AttributeError):
            setattr(shape, name, 2.0)
    assert fields(shape, names) == (1.0,) * len(names)


@pytest.mark.parametrize("clone", [lambda s: pickle.loads(pickle.dumps(s)), copy.copy, copy.deepcopy])
@pytest.mark.parametrize("cls, names", SHAPES)
def test_pickle_and_copies_keep_the_stored_values(cls, names, clone):
    shape = cls(*VALUES[: len(names)])
    again = clone(shape)
    assert type(again) is cls and again is not shape
    assert fields(again, names) == fields(shape, names)
    assert again != shape  # no value comparison: equality is identity


class StateTuple(tuple):
    pass


@pytest.mark.parametrize("cls, names", SHAPES)
def test_setstate_reads_by_position_and_ignores_the_rest(cls, names):
    shape = cls.__new__(cls)
    assert shape.__setstate__(StateTuple([1, 2, 3][: len(names)] + ["extra", None])) is None
    assert fields(shape, names) == (1.0, 2.0, 3.0)[: len(names)]


def bad_states(size):
    """(state, error, message) for a state of `size` floats: every way it can be wrong."""
    good = [1.0] * size
    cases = [
        (list(good), TypeError, "incompatible constructor arguments"),
        (None, TypeError, "incompatible constructor arguments"),
        (tuple(good[:-1]), IndexError, "tuple index out of range"),
    ]
    for i in range(size):
        state = list(good)
        state[i] = "a"
        # A bad element is reported before a missing one after it.
        cases.append((tuple(state[: i + 1]), RuntimeError, "Unable to cast Python instance of type <class 'str'>"))
    return cases


@pytest.mark.parametrize(
    "cls, state, error, message",
    [(cls, *case) for cls, names in SHAPES for case in bad_states(len(names))],
)
def test_setstate_errors(cls, state, error, message):
    shape = cls.__new__(cls)
    with pytest.raises(error, match=message):
        shape.__setstate__(state)
    # Nothing was stored: a good state still initialises the object.
    shape.__setstate__((4.0,) * 3)
    assert shape.__getstate__() == (4.0,) * len(shape.__getstate__())


@pytest.mark.parametrize("cls, names", SHAPES)
def test_init_and_setstate_do_nothing_on_a_built_shape(cls, names):
    shape = cls(*[1.0] * len(names))
    assert shape.__setstate__((9.0, 9.0, 9.0)) is None
    assert shape.__init__(*[7.0] * len(names)) is None
    assert fields(shape, names) == (1.0,) * len(names)


SIZE_DOCS = {
    "Box": "A box collision object.\n\nThe Box struct represents a simple 3D rectangular collision object. It\n"
    "is defined by its dimensions along the x, y, and z axes, which\ncorrespond to the width, depth, "
    "and height of the box, respectively.",
    "Capsule": "A capsule collision object.\n\nThe Capsule struct represents a simple 3D collision object "
    "shaped like\na capsule (a cylinder with hemispherical ends). It is defined by its\nradius and "
    "length along the z-axis. Capsules are commonly used in\ncollision detection due to their "
    "computational efficiency.",
    "Cylinder": "A cylinder collision object.\n\nThe Cylinder struct represents a 3D cylindrical collision "
    "object. It\nis defined by its radius and length along the z-axis.",
    "Sphere": "A sphere collision object.\n\nThe Sphere struct represents a 3D spherical collision object, "
    "defined\nby its radius, which determines its size in all directions.",
}


@pytest.mark.parametrize(
    "member, text",
    [
        *[(getattr(kestro, name), doc) for name, doc in SIZE_DOCS.items()],
        (
            Box.__init__,
            "__init__(self: kestro.Box, x: float, y: float, z: float) -> None\n\nConstruct a box of size "
            "x, y, z along the respective axes.\n\nParameter ``x``:\n    The width of the box along the "
            "x-axis.\n\nParameter ``y``:\n    The depth of the box along the y-axis.\n\nParameter ``z``:\n"
            "    The height of the box along the z-axis.\n",
        ),
        (
            Capsule.__init__,
            "__init__(self: kestro.Capsule, radius: float, length: float) -> None\n\nConstruct a "
            "capsule with the given radius and length.\n\nParameter ``radius``:\n    The radius of the "
            "capsule.\n\nParameter ``length``:\n    The length of the capsule along the z-axis.\n",
        ),
        (
            Cylinder.__init__,
            "__init__(self: kestro.Cylinder, radius: float, length: float) -> None\n\nConstruct a "
            "cylinder with the given radius and length.\n\nParameter ``radius``:\n    The radius of "
            "the cylinder.\n\nParameter ``length``:\n    The length of the cylinder along the "
            "z-axis.\n",
        ),
        (
            Sphere.__init__,
            "__init__(self: kestro.Sphere, radius: float) -> None\n\nConstruct a sphere with the given "
            "radius.\n\nParameter ``radius``:\n    The radius of the sphere.\n\nInitializes the sphere "
            "with the specified radius.\n",
        ),
        (Box.x, "Dimensions of the box [m]"),
        (Box.y, "Dimensions of the box [m]"),
        (Box.z, "Dimensions of the box [m]"),
        (Capsule.radius, "Radius of the capsule [m]"),
        (Capsule.length, "Length of the capsule along the z-axis [m]"),
        (Cylinder.radius, "Radius of the cylinder [m]."),
        (Cylinder.length, "Length of the cylinder along the z-axis [m]."),
        (Sphere.radius, "Radius of the sphere [m]"),
        (Box.__getstate__, "__getstate__(self: kestro.Box) -> tuple\n"),
        (Sphere.__setstate__, "__setstate__(self: kestro.Sphere, arg0: tuple) -> None\n"),
    ],
)
def test_texts(member, text):
    assert member.__doc__ == text


@pytest.mark.parametrize("cls, names", SHAPES)
def test_members_in_order(cls, names):
    members = [n for n in cls.__dict__ if n not in ("__module__", "__doc__", "__init__", "__reduce_ex__")]
    assert members == ["_pybind11_conduit_v1_", *names, "__getstate__", "__setstate__"]
