import copy
import gc
import pickle

import pytest

import kestro
from kestro import CartesianRegion, CartesianRegionBound, Frame, Region, Waypoint

CAST_ERROR = "Unable to cast Python instance of type "
LISTS = ["min_position", "max_position", "min_velocity", "max_velocity", "min_acceleration", "max_acceleration"]


def bounds(region):
    return [(b.x, b.y, b.z, b.gamma, b.alpha) for b in (getattr(region, name) for name in LISTS)]


# --- Region ------------------------------------------------------------------------------


def test_region_stores_positions_and_rests():
    region = Region([0, 0.5], (1.0, 2.0))
    assert [getattr(region, name) for name in LISTS] == [[0.0, 0.5], [1.0, 2.0]] + [[0.0, 0.0]] * 4
    assert isinstance(region, kestro.Element) and region.name == ""


@pytest.mark.parametrize("args", [(), ([0.0],), ("ab", [1.0]), ([0.0], [None]), ([0.0], [1.0], [0.0])])
def test_region_refuses(args):
    with pytest.raises(TypeError, match="incompatible constructor arguments"):
        Region(*args)


@pytest.mark.parametrize("name", LISTS)
def test_region_lists_are_copies_replaced_whole(name):
    region = Region([0.0], [1.0])
    before = getattr(region, name)
    getattr(region, name).append(5.0)
    assert getattr(region, name) == before
    setattr(region, name, (1, 2, 3))
    assert getattr(region, name) == [1.0, 2.0, 3.0]
    with pytest.raises(TypeError):
        setattr(region, name, "abc")
    assert getattr(region, name) == [1.0, 2.0, 3.0]


def test_region_is_within():
    region = Region([0.0, 0.0], [1.0, 1.0])
    assert region.is_within(Waypoint([0.5, 1.0])) is True
    assert region.is_within([0.0, 0.5]) is True  # a list of floats converts to a Waypoint
    assert region.is_within([0.5, 1.5]) is False
    assert region.is_within([0.5]) is False  # a waypoint of another length is never inside
    assert region.is_within(Waypoint([0.5, 0.5], [0.1, 0.0])) is False  # moving, but the region is at rest
    with pytest.raises(TypeError, match="incompatible function arguments"):
        region.is_within([0, 1])
    short = Region([0.0, 0.0], [1.0, 1.0])
    short.max_velocity = []
    assert short.is_within([0.5, 0.5]) is False


def test_region_docstrings():
    assert Region.__doc__ == (
        "A joint-space region with possible position, velocity, and/or\nacceleration values.\n\n"
        "The Region class defines a region in joint space with boundaries on\nposition, velocity, and "
        "acceleration. It is used to specify an area\nwithin which a the robot end-effector operates. The class "
        "provides\nmethods to construct the region with varying levels of detail and to\ncheck if a given "
        "waypoint falls within the region's boundaries."
    )
    for region_class in (Region, CartesianRegion):
        assert [getattr(region_class, name).__doc__ for name in LISTS] == [
            "Minimum position boundary of the region.",
            "Maximum position boundary of the region.",
            "Minimum velocity boundary of the region.",
            "Maximum velocity boundary of the region.",
            "Minimum acceleration boundary of the region.",
            "Maximum acceleration boundary of the region.",
        ]
    assert Region.__init__.__doc__ == (
        "__init__(self: kestro.Region, min_position: list[float], max_position: list[float]) -> None\n"
    )
    assert Region.is_within.__doc__ == (
        "is_within(self: kestro.Region, other: kestro.Waypoint) -> bool\n\n"
        "Check if a given waypoint is within the region.\n\n"
        "Parameter ``other``:\n    The waypoint to check.\n\n"
        "Returns:\n    true If the waypoint is within the region's boundaries.\n\n"
        "Returns:\n    false If the waypoint is not within the region's boundaries.\n\n"
        "This method checks if the given waypoint's position, velocity, and\nacceleration fall within the "
        "respective boundaries defined by the\nregion.\n"
    )


def test_region_pickles_its_six_lists_only():
    region = Region([0.0], [1.0])
    region.max_velocity = [1.0, 2.0, 3.0]
    region.min_acceleration = []
    region.name = "bin"
    region.tags = ["x"]
    region.origin = Frame(z=1.0)
    state = ([0.0], [1.0], [0.0], [1.0, 2.0, 3.0], [], [0.0])
    assert region.__getstate__() == state
    for restored in (pickle.loads(pickle.dumps(region)), copy.copy(region), copy.deepcopy(region)):
        assert tuple(getattr(restored, name) for name in LISTS) == state
        assert restored.name == "" and restored.tags == [] and restored.origin.matrix == Frame().matrix


@pytest.mark.parametrize(
    "state, error, text",
    [
        (([0.0],) * 5, IndexError, "tuple index out of range"),
        (([0.0],) * 5 + ("ab",), RuntimeError, CAST_ERROR + "<class 'str'>"),
        ((None,) + ([0.0],) * 5, RuntimeError, CAST_ERROR + "<class 'NoneType'>"),
        ([[0.0]] * 6, TypeError, "__setstate__(): incompatible constructor arguments"),
    ],
)
def test_region_setstate_errors(state, error, text):
    fresh = Region.__new__(Region)
    with pytest.raises(error) as raised:
        fresh.__setstate__(state)
    assert str(raised.value).startswith(text)


def test_region_setstate_ignores_extra_elements():
    fresh = Region.__new__(Region)
    fresh.__setstate__(([0],) * 6 + ("extra",))
    assert [getattr(fresh, name) for name in LISTS] == [[0.0]] * 6


# --- CartesianRegionBound ----------------------------------------------------------------


def test_cartesian_region_bound_fields():
    assert (lambda b: (b.x, b.y, b.z, b.gamma, b.alpha))(CartesianRegionBound(0.1, 0.2, 0.3)) == (
        0.1,
        0.2,
        0.3,
        0.0,
        0.0,
    )
    bound = CartesianRegionBound(1, 2, 3, 4, 5)
    assert [type(v) for v in (bound.x, bound.y, bound.z, bound.gamma, bound.alpha)] == [float] * 5
    bound = CartesianRegionBound(x=1.0, y=2.0, z=3.0, alpha=0.5)
    bound.gamma = 7
    assert (bound.gamma, bound.alpha) == (7.0, 0.5)
    with pytest.raises(TypeError):
        bound.x = "a"
    with pytest.raises(TypeError):
        CartesianRegionBound(1.0, 2.0)
    with pytest.raises(TypeError):
        CartesianRegionBound("1", 2.0, 3.0)


def test_cartesian_region_bound_docstrings():
    assert CartesianRegionBound.__doc__ == (
        "The min or max boundary of a Cartesian region.\n\n"
        "The CartesianRegionBound struct represents the boundaries of a region\nin Cartesian space. It defines "
        "both positional (x, y, z) and\norientational (gamma, alpha) limits. These boundaries are used "
        "to\nconstrain the movement or state of an object within a specified\nregion."
    )
    assert CartesianRegionBound.__init__.__doc__ == (
        "__init__(self: kestro.CartesianRegionBound, x: float, y: float, z: float, gamma: float = 0.0, "
        "alpha: float = 0.0) -> None\n"
    )
    assert [getattr(CartesianRegionBound, n).__doc__ for n in ("x", "y", "z", "gamma", "alpha")] == [
        "The x-coordinate of the boundary.",
        "The y-coordinate of the boundary.",
        "The z-coordinate of the boundary.",
        "The rotational component around the z-axis (yaw).",
        "The rotational component around the x-axis (roll).",
    ]


def test_cartesian_region_bound_pickles_by_its_constructor():
    bound = CartesianRegionBound(1.0, -2.0, 3.5, 0.25, -0.0)
    for restored in (pickle.loads(pickle.dumps(bound)), copy.copy(bound), copy.deepcopy(bound)):
        assert restored is not bound
        assert (restored.x, restored.y, restored.z, restored.gamma, restored.alpha) == (1.0, -2.0, 3.5, 0.25, 0.0)
        assert str(restored.alpha) == "-0.0"


# --- CartesianRegion ---------------------------------------------------------------------

A = CartesianRegionBound(0.0, 0.0, 0.0)
B = CartesianRegionBound(1.0, 2.0, 3.0, 0.5, 0.25)
C = CartesianRegionBound(-1.0, -1.0, -1.0)
D = CartesianRegionBound(1.0, 1.0, 1.0)
ZERO = (0.0, 0.0, 0.0, 0.0, 0.0)


def values(bound):
    return (bound.x, bound.y, bound.z, bound.gamma, bound.alpha)


@pytest.mark.parametrize(
    "args, kwargs, expected, reference_config",
    [
        ((A, B), {}, [A, B, ZERO, ZERO, ZERO, ZERO], None),
        ((A, B, [0.0, 0.5]), {}, [A, B, ZERO, ZERO, ZERO, ZERO], [0.0, 0.5]),
        ((A, B, [0, 1]), {}, [A, B, ZERO, ZERO, ZERO, ZERO], [0.0, 1.0]),
        ((A, B, C, D), {}, [A, B, C, D, ZERO, ZERO], None),
        ((A, B, C, D, []), {}, [A, B, C, D, ZERO, ZERO], []),
        ((A, B, C, D, C, D), {}, [A, B, C, D, C, D], None),
        ((A, B, C, D, C, D, [1.0]), {}, [A, B, C, D, C, D], [1.0]),
        ((), {"min_position": A, "max_position": B, "reference_config": (2.0,)}, [A, B] + [ZERO] * 4, [2.0]),
    ],
)
def test_cartesian_region_constructors(args, kwargs, expected, reference_config):
    region = CartesianRegion(*args, **kwargs)
    assert bounds(region) == [b if isinstance(b, tuple) else values(b) for b in expected]
    assert region.reference_config == reference_config
    assert isinstance(region, kestro.Element)


@pytest.mark.parametrize(
    "args", [(A, B, C), (A,), (A, None), (None, B), (A, B, C, D, C), ((0, 0, 0), B), (A, B, "ab"), (A, Frame())]
)
def test_cartesian_region_refuses(args):
    with pytest.raises(TypeError, match="incompatible constructor arguments"):
        CartesianRegion(*args)


def test_cartesian_region_bounds_are_views_and_writes_copy():
    region = CartesianRegion(A, B)
    region.min_position.x = 0.5
    assert region.min_position.x == 0.5
    assert A.x == 0.0  # the constructor copied A
    bound = region.min_position
    region.min_position = CartesianRegionBound(1, 1, 1)
    assert values(bound) == (1.0, 1.0, 1.0, 0.0, 0.0)
    given = CartesianRegionBound(2.0, 2.0, 2.0)
    region.max_velocity = given
    given.x = 9.0
    assert region.max_velocity.x == 2.0
    with pytest.raises(TypeError):
        region.max_velocity = (1.0, 2.0, 3.0)
    assert region.max_velocity.x == 2.0
    kept = CartesianRegion(A, B).max_position
    gc.collect()
    assert values(kept) == values(B)
    kept.z = -3.0
    assert kept.z == -3.0


def test_cartesian_region_reference_config_is_a_copy():
    region = CartesianRegion(A, B, [0.5])
    region.reference_config.append(2.0)
    assert region.reference_config == [0.5]
    region.reference_config = []
    assert region.reference_config == []
    region.reference_config = None
    assert region.reference_config is None
    assert CartesianRegion.reference_config.__doc__ == "Reference configuration for the region, if any."


def test_cartesian_region_docstrings():
    assert CartesianRegion.__doc__ == (
        "A Cartesian-space region with possible minimum and maximum position,\nvelocity, and/or acceleration "
        "values.\n\n"
        "The CartesianRegion class defines a region in Cartesian space with\noptional boundaries for position, "
        "velocity, and acceleration. It is\nused to describe constraints on a Cartesian region within which "
        "the\nrobot end-effector operates. The region can also have an associated\nreference configuration."
    )
    bound = "kestro.CartesianRegionBound"
    assert CartesianRegion.__init__.__doc__ == (
        "__init__(*args, **kwargs)\nOverloaded function.\n\n"
        f"1. __init__(self: kestro.CartesianRegion, min_position: {bound}, max_position: {bound}, "
        "reference_config: Optional[list[float]] = None) -> None\n\n"
        f"2. __init__(self: kestro.CartesianRegion, min_position: {bound}, max_position: {bound}, "
        f"min_velocity: {bound}, max_velocity: {bound}, reference_config: Optional[list[float]] = None) -> None\n\n"
        f"3. __init__(self: kestro.CartesianRegion, min_position: {bound}, max_position: {bound}, "
        f"min_velocity: {bound}, max_velocity: {bound}, min_acceleration: {bound}, max_acceleration: {bound}, "
        "reference_config: Optional[list[float]] = None) -> None\n"
    )


@pytest.mark.parametrize("reference_config", [None, [0.0, 1.0], []])
def test_cartesian_region_copies_and_pickles(reference_config):
    region = CartesianRegion(A, B, C, D, CartesianRegionBound(0, 0, 0, -1, -2), B, reference_config)
    region.name = "tray"
    state = region.__getstate__()
    assert len(state) == 7 and all(type(b) is CartesianRegionBound for b in state[:6])
    assert [values(b) for b in state[:6]] == bounds(region) and state[6] == reference_config
    pickled = [pickle.loads(pickle.dumps(region, protocol=p)) for p in range(pickle.HIGHEST_PROTOCOL + 1)]
    for restored in [copy.copy(region), copy.deepcopy(region)] + pickled:
        assert restored is not region
        assert bounds(restored) == bounds(region)
        assert restored.reference_config == reference_config
        assert restored.name == ""


def test_cartesian_region_state_holds_fresh_bounds():
    region = CartesianRegion(A, B)
    view = region.min_position
    state = region.__getstate__()
    assert state[0] is not view
    state[0].x = 5.0
    view.y = 7.0
    assert region.min_position.x == 0.0 and state[0].y == 0.0


@pytest.mark.parametrize(
    "state, error, text",
    [
        ((A, B, C, D, C, D), IndexError, "tuple index out of range"),
        ((Frame(), B, C, D, C, D, None), RuntimeError, CAST_ERROR + "<class 'kestro.Frame'>"),
        ((A, None, C, D, C, D, None), TypeError, "__setstate__(): incompatible constructor arguments"),
        ((A, B, C, D, C, D, "ab"), RuntimeError, CAST_ERROR + "<class 'str'>"),
        ((A, B, C, D, C, (1, 2, 3, 4, 5), None), RuntimeError, CAST_ERROR + "<class 'tuple'>"),
        ([A, B, C, D, C, D, None], TypeError, "__setstate__(): incompatible constructor arguments"),
    ],
)
def test_cartesian_region_setstate_errors(state, error, text):
    fresh = CartesianRegion.__new__(CartesianRegion)
    with pytest.raises(error) as raised:
        fresh.__setstate__(state)
    assert str(raised.value).startswith(text)


def test_cartesian_region_setstate_with_none_and_extras():
    fresh = CartesianRegion.__new__(CartesianRegion)
    fresh.__setstate__((A, B, C, D, C, D, None, "extra"))
    assert fresh.reference_config is None and values(fresh.max_velocity) == values(D)
    fresh.__setstate__((B, B, B, B, B, B, [1.0]))  # already initialised: nothing changes
    assert values(fresh.min_position) == values(A) and fresh.reference_config is None


IGNORED = ("__module__", "__doc__", "__init__", "__reduce_ex__", "__slotnames__")


@pytest.mark.parametrize(
    "cls, names",
    [
        (Region, LISTS + ["is_within", "__getstate__", "__setstate__"]),
        # __reduce__ lets the pickle module store the bounds inside a CartesianRegion state
        (CartesianRegionBound, ["x", "y", "z", "gamma", "alpha", "__reduce__"]),
        (CartesianRegion, LISTS + ["reference_config", "__getstate__", "__setstate__"]),
    ],
)
def test_members_in_order(cls, names):
    assert [n for n in cls.__dict__ if n not in IGNORED] == ["_pybind11_conduit_v1_", *names]
