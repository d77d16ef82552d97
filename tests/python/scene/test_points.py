import copy
import gc
import pickle

import pytest

import kestro
from kestro import CartesianWaypoint, Frame, MultiRobotPoint, Region, Waypoint

CAST_ERROR = "Unable to cast Python instance of type "
IDENTITY = Frame.Identity().matrix


class FloatTuple(tuple):
    pass


# --- Waypoint ----------------------------------------------------------------------------


@pytest.mark.parametrize(
    "args, kwargs, expected",
    [
        # one list: zero velocity and acceleration of the position's length
        (([0.1, 0.2],), {}, ([0.1, 0.2], [0.0, 0.0], [0.0, 0.0])),
        # two lists: zero acceleration
        (([0.1, 0.2], [0.0, 0.3]), {}, ([0.1, 0.2], [0.0, 0.3], [0.0, 0.0])),
        # three lists: stored as given, lengths untouched
        (([0.1, 0.2], [0.3], []), {}, ([0.1, 0.2], [0.3], [])),
        ((), {"position": [0.1], "velocity": [0.2], "acceleration": [0.3]}, ([0.1], [0.2], [0.3])),
        # explicit constructors convert ints and take any sequence
        (([0, 1],), {}, ([0.0, 1.0], [0.0, 0.0], [0.0, 0.0])),
        (((0.5,), range(1)), {}, ([0.5], [0.0], [0.0])),
        (([],), {}, ([], [], [])),
    ],
)
def test_waypoint_constructors(args, kwargs, expected):
    waypoint = Waypoint(*args, **kwargs)
    assert (waypoint.position, waypoint.velocity, waypoint.acceleration) == expected
    assert all(type(v) is float for v in waypoint.position)
    assert waypoint.name == "" and waypoint.tags == [] and waypoint.origin.matrix == IDENTITY
    assert isinstance(waypoint, kestro.Element)


@pytest.mark.parametrize(
    "args", [(), ("ab",), (b"ab",), (["a"],), (None,), ([0.1], "x"), ([0.1], [0.1], [0.1], [0.1]), ({1.0: 2.0},)]
)
def test_waypoint_refuses_what_is_not_a_list_of_numbers(args):
    with pytest.raises(TypeError, match="incompatible constructor arguments"):
        Waypoint(*args)


def test_waypoint_lists_are_copies_replaced_whole():
    waypoint = Waypoint([0.1, 0.2])
    waypoint.position.append(9.0)
    assert waypoint.position == [0.1, 0.2]
    assert waypoint.position is not waypoint.position
    waypoint.velocity = (1, 2, 3)
    assert waypoint.velocity == [1.0, 2.0, 3.0]
    with pytest.raises(TypeError):
        waypoint.acceleration = "abc"
    with pytest.raises(TypeError):
        waypoint.acceleration = [0.0, "a"]
    assert waypoint.acceleration == [0.0, 0.0]


def test_waypoint_docstrings():
    assert Waypoint.__doc__ == (
        "A joint-space waypoint with possible position, velocity, and/or\nacceleration values.\n\n"
        "The Waypoint class represents a point in the joint space of a robot\nwith associated position, "
        "velocity, and acceleration values."
    )
    assert Waypoint.position.__doc__ == "The joint position at the waypoint."
    assert Waypoint.velocity.__doc__ == "The joint velocity at the waypoint."
    assert Waypoint.acceleration.__doc__ == "The joint acceleration at the waypoint."
    assert Waypoint.__init__.__doc__ == (
        "__init__(*args, **kwargs)\nOverloaded function.\n\n"
        "1. __init__(self: kestro.Waypoint, position: list[float]) -> None\n\n"
        "Construct a waypoint with given position and zero velocity and\nacceleration.\n\n"
        "Parameter ``position``:\n    The joint position to initialize the waypoint.\n\n"
        "2. __init__(self: kestro.Waypoint, position: list[float], velocity: list[float]) -> None\n\n"
        "Construct a waypoint with given position and velocity and zero\nacceleration.\n\n"
        "Parameter ``position``:\n    The joint position to initialize the waypoint.\n\n"
        "Parameter ``velocity``:\n    The joint velocity to initialize the waypoint.\n\n"
        "3. __init__(self: kestro.Waypoint, position: list[float], velocity: list[float], "
        "acceleration: list[float]) -> None\n\n"
        "Construct a waypoint with given position, velocity, and\nacceleration.\n\n"
        "Parameter ``position``:\n    The joint position to initialize the waypoint.\n\n"
        "Parameter ``velocity``:\n    The joint velocity to initialize the waypoint.\n\n"
        "Parameter ``acceleration``:\n    The joint acceleration to initialize the waypoint.\n"
    )
    assert Waypoint.is_within.__doc__ == "is_within(self: kestro.Waypoint, other: kestro.Waypoint) -> bool\n"
    assert Waypoint.__getstate__.__doc__ == "__getstate__(self: kestro.Waypoint) -> tuple\n"
    assert Waypoint.__setstate__.__doc__ == "__setstate__(self: kestro.Waypoint, arg0: tuple) -> None\n"


def test_waypoint_is_within_takes_a_list_of_floats_only():
    waypoint = Waypoint([0.1, 0.2])
    assert waypoint.is_within(Waypoint([0.1, 0.2])) is True
    assert waypoint.is_within([0.1, 0.2]) is True
    assert waypoint.is_within((0.1, 0.2 + 1e-6)) is False
    assert waypoint.is_within([0.1]) is False
    with pytest.raises(TypeError, match="incompatible function arguments"):
        waypoint.is_within([0, 1])
    with pytest.raises(TypeError):
        waypoint.is_within([0.1, 2])


def test_waypoint_pickles_its_three_lists_only():
    waypoint = Waypoint([0.1, 0.2], [0.3], [])
    waypoint.name = "home"
    waypoint.origin = Frame(x=1.0)
    waypoint.tags = ["start"]
    assert waypoint.__getstate__() == ([0.1, 0.2], [0.3], [])
    for restored in (pickle.loads(pickle.dumps(waypoint)), copy.copy(waypoint), copy.deepcopy(waypoint)):
        assert type(restored) is Waypoint and restored is not waypoint
        assert (restored.position, restored.velocity, restored.acceleration) == ([0.1, 0.2], [0.3], [])
        assert restored.name == "" and restored.tags == [] and restored.origin.matrix == IDENTITY


@pytest.mark.parametrize(
    "state, error, text",
    [
        (([0.1], [0.2]), IndexError, "tuple index out of range"),
        ((), IndexError, "tuple index out of range"),
        (("ab", [0.2], [0.3]), RuntimeError, CAST_ERROR + "<class 'str'>"),
        (([0.1], [None], [0.3]), RuntimeError, CAST_ERROR + "<class 'list'>"),
        (([0.1], [0.2], 3.0), RuntimeError, CAST_ERROR + "<class 'float'>"),
        # the tuple is read in order: the bad first element is reported, not the missing third
        (("ab", [0.2]), RuntimeError, CAST_ERROR + "<class 'str'>"),
        ([[0.1], [0.2], [0.3]], TypeError, "__setstate__(): incompatible constructor arguments"),
    ],
)
def test_waypoint_setstate_errors(state, error, text):
    fresh = Waypoint.__new__(Waypoint)
    with pytest.raises(error) as raised:
        fresh.__setstate__(state)
    assert str(raised.value).startswith(text)
    # nothing was built: the object is still uninitialised, so a good state still takes
    fresh.__setstate__(([1.0], [2.0], [3.0]))
    assert (fresh.position, fresh.velocity, fresh.acceleration) == ([1.0], [2.0], [3.0])


def test_waypoint_setstate_accepts_tuple_subclasses_ignores_extras_and_initialised_objects():
    fresh = Waypoint.__new__(Waypoint)
    assert fresh.__setstate__(FloatTuple(([0, 1], [2], [3], "ignored"))) is None
    assert (fresh.position, fresh.velocity, fresh.acceleration) == ([0.0, 1.0], [2.0], [3.0])
    assert fresh.__setstate__(([5.0], [5.0], [5.0])) is None
    assert fresh.position == [0.0, 1.0]


# --- CartesianWaypoint -------------------------------------------------------------------

F = Frame(x=1.0, y=2.0, z=3.0)
G = Frame(x=0.1)
H = Frame(z=0.2)


@pytest.mark.parametrize(
    "args, kwargs, expected",
    [
        ((F,), {}, (F, IDENTITY, IDENTITY, None)),
        ((F, [0.0, 0.5]), {}, (F, IDENTITY, IDENTITY, [0.0, 0.5])),
        ((F, [0, 1]), {}, (F, IDENTITY, IDENTITY, [0.0, 1.0])),
        ((F, None), {}, (F, IDENTITY, IDENTITY, None)),
        ((F, G), {}, (F, G, IDENTITY, None)),
        ((F, G, []), {}, (F, G, IDENTITY, [])),
        ((F, G, H), {}, (F, G, H, None)),
        ((F, G, H, [1.0]), {}, (F, G, H, [1.0])),
        ((), {"position": F, "velocity": G, "reference_config": [2.0]}, (F, G, IDENTITY, [2.0])),
        ((F,), {"reference_config": (3.0,)}, (F, IDENTITY, IDENTITY, [3.0])),
    ],
)
def test_cartesian_waypoint_constructors(args, kwargs, expected):
    waypoint = CartesianWaypoint(*args, **kwargs)
    matrices = [f if isinstance(f, list) else f.matrix for f in expected[:3]]
    assert [waypoint.position.matrix, waypoint.velocity.matrix, waypoint.acceleration.matrix] == matrices
    assert waypoint.reference_config == expected[3]
    assert isinstance(waypoint, kestro.Element)


@pytest.mark.parametrize(
    "args", [(), (None,), ([1.0] * 16,), (F, G, H, G), (F, "ab"), (F, G, H, [1.0], None), (Waypoint([1.0]),)]
)
def test_cartesian_waypoint_refuses(args):
    with pytest.raises(TypeError, match="incompatible constructor arguments"):
        CartesianWaypoint(*args)


def test_cartesian_waypoint_frames_are_views_that_keep_the_waypoint_alive():
    waypoint = CartesianWaypoint(F)
    position = waypoint.position
    waypoint.position = Frame(x=7.0)
    assert position.translation == [7.0, 0.0, 0.0]
    waypoint.position = F
    assert waypoint.position is not F  # the setter copied F into the field
    velocity = CartesianWaypoint(F, G).velocity
    del waypoint
    gc.collect()
    assert velocity.translation == [0.1, 0.0, 0.0]
    assert position.translation == [1.0, 2.0, 3.0]


def test_cartesian_waypoint_reference_config_is_a_copy():
    waypoint = CartesianWaypoint(F, reference_config=[0.5])
    waypoint.reference_config.append(1.0)
    assert waypoint.reference_config == [0.5]
    waypoint.reference_config = []
    assert waypoint.reference_config == []
    waypoint.reference_config = None
    assert waypoint.reference_config is None
    with pytest.raises(TypeError):
        waypoint.reference_config = "ab"
    assert waypoint.reference_config is None


def test_cartesian_waypoint_docstrings():
    assert CartesianWaypoint.__doc__ == (
        "A Cartesian-space waypoint with possible position, velocity, and/or\nacceleration values.\n\n"
        "The CartesianWaypoint class represents a point in Cartesian space with\nassociated position, velocity, "
        "and acceleration frames. It is used to\ndefine the robot state in Cartesian space at a specific "
        "instance, with\noptional reference joint positions for inverse kinematics."
    )
    assert CartesianWaypoint.position.__doc__ == "Frame of the position."
    assert CartesianWaypoint.velocity.__doc__ == "Frame of the velocity."
    assert CartesianWaypoint.acceleration.__doc__ == "Frame of the acceleration."
    assert CartesianWaypoint.reference_config.__doc__ == (
        "An optional joint position that is used as a reference for inverse\nkinematics."
    )
    doc = CartesianWaypoint.__init__.__doc__
    assert (
        "1. __init__(self: kestro.CartesianWaypoint, position: kestro.Frame, "
        "reference_config: Optional[list[float]] = None) -> None\n\n"
        "Construct a Cartesian waypoint with given position and zero velocity\nand acceleration.\n\n"
        "Parameter ``position``:\n    The position frame to initialize the waypoint.\n\n"
        "Parameter ``reference_config``:\n    An optional joint configuration for inverse kinematics.\n\n"
        "2. __init__(self: kestro.CartesianWaypoint, position: kestro.Frame, velocity: kestro.Frame, "
        "reference_config: Optional[list[float]] = None) -> None\n\n"
        "Construct a Cartesian waypoint with given position and velocity and\nzero acceleration.\n\n"
    ) in doc
    assert (
        "3. __init__(self: kestro.CartesianWaypoint, position: kestro.Frame, velocity: kestro.Frame, "
        "acceleration: kestro.Frame, reference_config: Optional[list[float]] = None) -> None\n\n"
        "Construct a Cartesian waypoint with given position, velocity, and\nacceleration.\n\n"
        "Parameter ``position``:\n    The position frame to initialize the waypoint.\n\n"
        "Parameter ``velocity``:\n    The velocity frame to initialize the waypoint.\n\n"
        "Parameter ``acceleration``:\n    The acceleration frame to initialize the waypoint.\n\n"
        "Parameter ``reference_config``:\n    An optional joint configuration for inverse kinematics.\n"
    ) in doc
    assert CartesianWaypoint.__setstate__.__doc__ == (
        "__setstate__(self: kestro.CartesianWaypoint, arg0: tuple) -> None\n"
    )


def test_cartesian_waypoint_state_holds_fresh_frames():
    waypoint = CartesianWaypoint(F, G, H, [0.0, 1.0])
    view = waypoint.position
    state = waypoint.__getstate__()
    assert len(state) == 3 and all(type(f) is Frame for f in state)
    assert state[0] is not view
    assert [f.matrix for f in state] == [F.matrix, G.matrix, H.matrix]
    waypoint.position = Frame(x=9.0)
    assert state[0].matrix == F.matrix and view.translation == [9.0, 0.0, 0.0]


def test_cartesian_waypoint_pickles_frames_without_reference_config():
    waypoint = CartesianWaypoint(F, G, H, [0.0, 1.0])
    waypoint.name = "pick"
    for restored in (pickle.loads(pickle.dumps(waypoint)), copy.copy(waypoint), copy.deepcopy(waypoint)):
        assert [restored.position.matrix, restored.velocity.matrix, restored.acceleration.matrix] == [
            F.matrix,
            G.matrix,
            H.matrix,
        ]
        assert restored.reference_config is None
        assert restored.name == ""


@pytest.mark.parametrize(
    "state, error, text",
    [
        ((F, G), IndexError, "tuple index out of range"),
        (([1.0] * 16, G, H), RuntimeError, CAST_ERROR + "<class 'list'>"),
        ((F, G, Waypoint([1.0])), RuntimeError, CAST_ERROR + "<class 'kestro.Waypoint'>"),
        # None loads as an empty reference, which the binding layer reports as no match
        ((F, None, H), TypeError, "__setstate__(): incompatible constructor arguments"),
        (F, TypeError, "__setstate__(): incompatible constructor arguments"),
    ],
)
def test_cartesian_waypoint_setstate_errors(state, error, text):
    fresh = CartesianWaypoint.__new__(CartesianWaypoint)
    with pytest.raises(error) as raised:
        fresh.__setstate__(state)
    assert str(raised.value).startswith(text)


def test_cartesian_waypoint_setstate_ignores_extra_elements():
    fresh = CartesianWaypoint.__new__(CartesianWaypoint)
    fresh.__setstate__((F, G, H, [1.0]))
    assert fresh.acceleration.matrix == H.matrix and fresh.reference_config is None


def test_frame_converts_to_cartesian_waypoint_where_one_is_expected(points_probe):
    assert points_probe.cartesian_pose(F) == F.matrix
    assert points_probe.cartesian_pose(CartesianWaypoint(G)) == G.matrix
    with pytest.raises(TypeError):
        points_probe.cartesian_pose([1.0] * 16)


# --- MultiRobotPoint ---------------------------------------------------------------------


def test_multi_robot_point_signature_and_nothing_else():
    assert MultiRobotPoint.__init__.__doc__ == (
        "__init__(self: kestro.MultiRobotPoint, map: dict[kestro::Robot, "
        "Union[list[float], kestro.Waypoint, kestro.CartesianWaypoint]]) -> None\n"
    )
    assert MultiRobotPoint.__doc__ is None
    public = {name for name in dir(MultiRobotPoint) if not name.startswith("__")}
    assert public == {"_pybind11_conduit_v1_"}
    with pytest.raises(TypeError, match="cannot pickle 'kestro.MultiRobotPoint' object"):
        pickle.dumps(MultiRobotPoint({}))


def test_multi_robot_point_holds_copies_by_robot_name_in_name_order(points_probe, named_robot, named_arm):
    left, right, arm = named_robot("left"), named_robot("right"), named_arm("arm")
    waypoint = Waypoint([0.5], [0.1])
    cartesian = CartesianWaypoint(G, reference_config=[1.0])
    point = MultiRobotPoint({right: F, left: [0, 0.5], arm: waypoint, named_robot("c"): cartesian})
    waypoint.position = [9.0]
    cartesian.reference_config = None
    entries = points_probe.point_entries(point)
    assert [name for name, _ in entries] == ["arm", "c", "left", "right"]
    by_name = dict(entries)
    assert by_name["left"] == [0.0, 0.5]
    assert type(by_name["arm"]) is Waypoint and by_name["arm"].position == [0.5]
    assert type(by_name["c"]) is CartesianWaypoint and by_name["c"].reference_config == [1.0]
    # a Frame value becomes a Cartesian waypoint with that pose and no reference joint position
    assert type(by_name["right"]) is CartesianWaypoint
    assert by_name["right"].position.matrix == F.matrix and by_name["right"].reference_config is None
    assert points_probe.point_entries(MultiRobotPoint({})) == []
    assert points_probe.point_entries(MultiRobotPoint(map={left: (1.0,)})) == [("left", [1.0])]


def test_multi_robot_point_keeps_the_first_of_robots_sharing_a_name(points_probe, named_robot, named_arm):
    first, second = named_robot("twin"), named_arm("twin")
    assert points_probe.point_entries(MultiRobotPoint({first: [1.0], second: [2.0]})) == [("twin", [1.0])]
    assert points_probe.point_entries(MultiRobotPoint({second: [2.0], first: [1.0]})) == [("twin", [2.0])]


def test_multi_robot_point_takes_robots_without_copying_them(points_probe, named_robot):
    robot = named_robot("solo")
    before = points_probe.use_count(robot)
    MultiRobotPoint({robot: [1.0]})
    assert points_probe.use_count(robot) == before


@pytest.mark.parametrize(
    "make",
    [
        lambda p: {None: [0.5]},  # an empty robot has no name: refused, never dereferenced
        lambda p: {p("a"): [0.5], None: [0.5]},
        lambda p: {"a": [0.5]},
        lambda p: {p("a"): "ab"},
        lambda p: {p("a"): None},
        lambda p: {p("a"): Region([0.0], [1.0])},
        lambda p: {p("a"): [0.5, "x"]},
        lambda p: [(p("a"), [0.5])],
        lambda p: None,
    ],
)
def test_multi_robot_point_refuses(points_probe, named_robot, make):
    argument = make(named_robot)
    with pytest.raises(TypeError, match="incompatible constructor arguments"):
        MultiRobotPoint(argument)
    with pytest.raises(TypeError, match="incompatible function arguments"):
        points_probe.point_entries(argument)


def test_dict_converts_to_multi_robot_point_only_without_conversions(points_probe, named_robot):
    robot = named_robot("r")
    assert points_probe.point_entries({robot: [0.0, 1.0]}) == [("r", [0.0, 1.0])]
    assert points_probe.point_entries({robot: Waypoint([1.0])})[0][1].position == [1.0]
    for needs_conversion in ({robot: [0, 1]}, {robot: F}):
        with pytest.raises(TypeError, match="incompatible function arguments"):
            points_probe.point_entries(needs_conversion)


IGNORED = ("__module__", "__doc__", "__init__", "__reduce_ex__", "__slotnames__")


@pytest.mark.parametrize(
    "cls, names",
    [
        (Waypoint, ["position", "velocity", "acceleration", "is_within", "__getstate__", "__setstate__"]),
        (
            CartesianWaypoint,
            ["position", "velocity", "acceleration", "reference_config", "__getstate__", "__setstate__"],
        ),
        (MultiRobotPoint, []),
    ],
)
def test_members_in_order(cls, names):
    assert [n for n in cls.__dict__ if n not in IGNORED] == ["_pybind11_conduit_v1_", *names]
