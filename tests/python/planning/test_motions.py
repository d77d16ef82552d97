"""Motion requests: defaults, copies and views, None, enumerations, robots and pickling."""

import copy
import gc
import pickle

import pytest

from kestro import (
    BimanualMotion,
    CartesianWaypoint,
    CircularPath,
    Frame,
    LinearMotion,
    LinearPath,
    LinearSection,
    LowLevelMotion,
    Motion,
    MultiRobotLinearSection,
    MultiRobotPoint,
    Path,
    PathFollowingMotion,
    Region,
    Waypoint,
)
from kestro.robots import ABBYuMiIRB14000, DualArm, FrankaPanda, UniversalUR5e

from conftest import import_probe

F = Frame.from_translation(0.1, 0.2, 0.3)
G = Frame.from_translation(1.0, 2.0, 3.0)


def motions_probe():
    return import_probe("kestro_motions_probe")


def points_probe():
    return import_probe("kestro_points_probe")


def arm(name, model=UniversalUR5e):
    robot = model()
    robot.name = name
    return robot


@pytest.fixture
def arms():
    return arm("left"), arm("right")


def bimanual(left=None, right=None):
    left, right = left or arm("left"), right or arm("right")
    return BimanualMotion(
        left,
        right,
        MultiRobotPoint({left: [0.0] * 6, right: [0.0] * 6}),
        MultiRobotPoint({left: [1.0] * 6, right: [1.0] * 6}),
    )


def line_path(length=1.0):
    return Path(LinearPath(Frame(), Frame.from_translation(length, 0, 0)))


def point_map(**points):
    """A MultiRobotPoint of robots named as the keywords."""
    return MultiRobotPoint({arm(name): value for name, value in points.items()})


# --- defaults ---------------------------------------------------------------------------------


def test_motion_defaults():
    m = Motion([0.0, 0.0], [1.0, 1.0])
    assert (m.name, m.robot, m.ignore_collisions, m.waypoints) == ("", None, False, [])
    assert (m.linear_retraction, m.linear_approach, m.cartesian_tcp_speed_cutoff, m.initial_waypoints) == (None,) * 4
    assert (m.path_length_loss_weight, m.orientation_loss_weight, m.orientation_target) == (0.1, 0.0, [0.0, 0.0, 1.0])
    assert Motion([0, 1], [1, 2]).start == [0.0, 1.0]
    assert Motion("m", Region([0.0], [1.0]), F).name == "m"


def test_linear_motion_defaults_ignore_collisions():
    m = LinearMotion([0.0, 0.0], [1.0, 1.0])
    assert (m.name, m.robot, m.ignore_collisions) == ("", None, True)
    m = LinearMotion("a", F, G)
    assert type(m.start) is CartesianWaypoint and m.start.position.matrix == F.matrix
    with pytest.raises(TypeError):
        LinearMotion("a", Region([0.0], [1.0]), [1.0])


def test_low_level_motion_defaults():
    m = LowLevelMotion()
    assert (m.name, m.robot, m.intermediate_positions, m.minimum_duration) == ("", None, [], None)
    for w in (m.start, m.goal):
        assert (w.name, w.origin.matrix, w.tags, w.position, w.velocity, w.acceleration) == (
            "",
            Frame().matrix,
            [],
            [],
            [],
            [],
        )
    assert (m.control_interface, m.synchronization, m.duration_discretization) == (
        LowLevelMotion.Position,
        LowLevelMotion.Phase,
        LowLevelMotion.Continuous,
    )
    assert LowLevelMotion("m").name == "m"
    robot = UniversalUR5e()
    m = LowLevelMotion("m", robot)
    assert m.robot is robot and m.start.position == [] and m.synchronization == LowLevelMotion.Phase


def test_path_following_motion_defaults():
    m = PathFollowingMotion(line_path())
    assert (m.name, m.robot, m.velocity, m.feasible_velocity) == ("", None, 50.0, 50.0)
    assert (m.soft_failure, m.check_collision, m.reference_config, m.robot_arm()) == (True, True, None, None)
    m = PathFollowingMotion("weld", line_path(), 0.05)
    assert (m.name, m.velocity, m.feasible_velocity) == ("weld", 0.05, 0.05)
    m = PathFollowingMotion("weld", UniversalUR5e(), line_path(), velocity=0.2)
    assert (m.velocity, m.feasible_velocity, m.soft_failure, m.check_collision) == (0.2, 0.2, True, True)
    line = LinearPath(Frame(), G)
    assert PathFollowingMotion(line).path.segments[0] is line  # through the implicit conversion


def test_linear_section_defaults_and_values_stored_unchecked():
    s = LinearSection(F)
    assert (s.speed, s.approximation, s.smooth_transition) == (1.0, LinearSection.Approximation.Never, True)
    assert s.offset.matrix == F.matrix
    s = LinearSection(F, -2, LinearSection.Always, False)
    assert (s.speed, s.approximation, s.smooth_transition) == (-2.0, LinearSection.Always, False)
    s.speed = 2
    assert type(s.speed) is float and s.speed == 2.0


def test_bimanual_motion_from_two_arms_makes_a_new_dual_arm(arms):
    left, right = arms
    m = bimanual(left, right)
    assert m.name == ""
    assert type(m.robot) is DualArm and m.robot.left is left and m.robot.right is right
    assert m.robot is m.robot
    assert (m.is_coordinated, m.leader_arm, m.waypoints, m.linear_approach, m.linear_retraction) == (
        False,
        None,
        [],
        None,
        None,
    )
    assert m.path_length_loss_weight == 0.1
    named = BimanualMotion("both", left, right, m.start, m.goal)
    assert named.name == "both" and named.robot is not m.robot


def test_bimanual_motion_from_a_dual_arm_takes_dicts_and_keeps_the_model_class():
    yumi = ABBYuMiIRB14000()
    left, right = yumi.left, yumi.right
    m = BimanualMotion("y", yumi, {left: [0.0] * 7, right: [0.0] * 7}, {left: [0.1] * 7, right: [0.1] * 7})
    assert m.robot is yumi
    assert [e[0] for e in points_probe().point_entries(m.goal)] == sorted([left.name, right.name])
    gc.collect()
    assert type(BimanualMotion(DualArm(arm("a"), arm("b")), {}, {}).robot) is DualArm


# --- robots -------------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "make, writable",
    [
        (lambda r: Motion(r, [0.0], [1.0]), False),
        (lambda r: Motion("m", r, [0.0], [1.0]), False),
        (lambda r: LinearMotion(r, [0.0], [1.0]), False),
        (lambda r: LinearMotion("m", r, [0.0], [1.0]), False),
        (lambda r: LowLevelMotion(r), False),
        (lambda r: LowLevelMotion("m", r), False),
        (lambda r: PathFollowingMotion(r, line_path()), True),
        (lambda r: PathFollowingMotion("m", r, line_path()), True),
    ],
)
def test_robot_is_the_object_given_and_none_passes_an_empty_robot(make, writable):
    robot = FrankaPanda()
    motion = make(robot)
    assert motion.robot is robot
    del robot
    gc.collect()
    assert type(motion.robot) is FrankaPanda  # the motion holds it
    assert make(None).robot is None
    if not writable:
        with pytest.raises(AttributeError):
            motion.robot = None


def test_unnamed_robot_overloads_have_the_empty_name():
    robot = UniversalUR5e()
    assert [
        m.name for m in (Motion(robot, [0.0], [1.0]), LinearMotion(robot, [0.0], [1.0]), LowLevelMotion(robot))
    ] == ["", "", ""]


def test_path_following_robot_is_read_write_and_robot_arm_casts():
    m = PathFollowingMotion(None, line_path())
    panda = FrankaPanda()
    m.robot = panda
    assert m.robot is panda and m.robot_arm() is panda
    m.robot = DualArm(arm("a"), arm("b"))
    assert m.robot_arm() is None
    m.robot = None
    assert m.robot is None and m.robot_arm() is None
    with pytest.raises(TypeError):
        m.robot = "panda"


def test_leader_arm_is_shared_and_none_empties_it(arms):
    m = bimanual(*arms)
    m.leader_arm = arms[1]
    assert m.leader_arm is arms[1]
    m.leader_arm = None
    assert m.leader_arm is None
    with pytest.raises(AttributeError):
        m.robot = DualArm(*arms)


# --- copies and views ---------------------------------------------------------------------------


def entries(point):
    return points_probe().point_entries(point)


def sections(value):
    return None if value is None else motions_probe().section_entries(value)


def waypoint_values(w):
    return w if isinstance(w, list) else w.position


def path_shape(p):
    return len(p.segments), p.length


def set_speed(section):
    section.speed = 9.0


def set_position(waypoint):
    waypoint.position = [9.0]


def extend(path):
    path += LinearPath(Frame(), G)


def no_change(_):
    pass


def section(speed):
    return LinearSection(F, speed)


def section_map(speed):
    return MultiRobotLinearSection({arm("left"): LinearSection(F, speed)})


# (owner, property, first value, second value, key that compares values, change in place, view)
COPY_OR_VIEW = [
    (
        "Motion.start",
        lambda: Motion([0.0], [1.0]),
        "start",
        Waypoint([1.0]),
        Waypoint([2.0]),
        waypoint_values,
        set_position,
        False,
    ),
    (
        "Motion.goal",
        lambda: Motion([0.0], [1.0]),
        "goal",
        Waypoint([1.0]),
        Waypoint([2.0]),
        waypoint_values,
        set_position,
        False,
    ),
    (
        "Motion.waypoints",
        lambda: Motion([0.0], [1.0]),
        "waypoints",
        [[1.0]],
        [[2.0]],
        list,
        lambda v: v.append([3.0]),
        False,
    ),
    (
        "Motion.initial_waypoints",
        lambda: Motion([0.0], [1.0]),
        "initial_waypoints",
        [[1.0]],
        [[2.0]],
        list,
        lambda v: v.clear(),
        False,
    ),
    (
        "Motion.linear_retraction",
        lambda: Motion([0.0], [1.0]),
        "linear_retraction",
        section(1.0),
        section(2.0),
        lambda s: s.speed,
        set_speed,
        False,
    ),
    (
        "Motion.linear_approach",
        lambda: Motion([0.0], [1.0]),
        "linear_approach",
        section(1.0),
        section(2.0),
        lambda s: s.speed,
        set_speed,
        False,
    ),
    (
        "LinearMotion.start",
        lambda: LinearMotion([0.0], [1.0]),
        "start",
        Waypoint([1.0]),
        Waypoint([2.0]),
        waypoint_values,
        set_position,
        False,
    ),
    (
        "LinearMotion.goal",
        lambda: LinearMotion([0.0], [1.0]),
        "goal",
        Waypoint([1.0]),
        Waypoint([2.0]),
        waypoint_values,
        set_position,
        False,
    ),
    (
        "BimanualMotion.waypoints",
        bimanual,
        "waypoints",
        [point_map(a=[1.0])],
        [point_map(b=[2.0])],
        lambda v: [entries(p) for p in v],
        lambda v: v.clear(),
        False,
    ),
    (
        "BimanualMotion.linear_retraction",
        bimanual,
        "linear_retraction",
        section_map(1.0),
        section_map(2.0),
        sections,
        no_change,
        False,
    ),
    (
        "BimanualMotion.linear_approach",
        bimanual,
        "linear_approach",
        section_map(1.0),
        section_map(2.0),
        sections,
        no_change,
        False,
    ),
    ("LinearSection.offset", lambda: LinearSection(Frame()), "offset", F, G, lambda f: f.matrix, no_change, True),
    (
        "LinearSection.approximation",
        lambda: LinearSection(Frame()),
        "approximation",
        LinearSection.Never,
        LinearSection.Always,
        int,
        no_change,
        True,
    ),
    (
        "LowLevelMotion.start",
        LowLevelMotion,
        "start",
        Waypoint([1.0]),
        Waypoint([2.0]),
        waypoint_values,
        set_position,
        True,
    ),
    (
        "LowLevelMotion.goal",
        LowLevelMotion,
        "goal",
        Waypoint([1.0]),
        Waypoint([2.0]),
        waypoint_values,
        set_position,
        True,
    ),
    (
        "LowLevelMotion.control_interface",
        LowLevelMotion,
        "control_interface",
        LowLevelMotion.Position,
        LowLevelMotion.Velocity,
        int,
        no_change,
        True,
    ),
    (
        "LowLevelMotion.synchronization",
        LowLevelMotion,
        "synchronization",
        LowLevelMotion.Time,
        LowLevelMotion.Synchronization(3),
        int,
        no_change,
        True,
    ),
    (
        "LowLevelMotion.duration_discretization",
        LowLevelMotion,
        "duration_discretization",
        LowLevelMotion.Continuous,
        LowLevelMotion.Discrete,
        int,
        no_change,
        True,
    ),
    ("LinearPath.start", lambda: LinearPath(Frame(), Frame()), "start", F, G, lambda f: f.matrix, no_change, True),
    ("LinearPath.goal", lambda: LinearPath(Frame(), Frame()), "goal", F, G, lambda f: f.matrix, no_change, True),
    (
        "CircularPath.start",
        lambda: CircularPath(G, 1.0, [0, 0, 0], [0, 0, 1]),
        "start",
        G,
        Frame.from_translation(0, 2, 0),
        lambda f: f.matrix,
        no_change,
        True,
    ),
    (
        "PathFollowingMotion.path",
        lambda: PathFollowingMotion(line_path()),
        "path",
        line_path(1.0),
        line_path(2.0) + line_path(),
        path_shape,
        extend,
        True,
    ),
    ("BimanualMotion.start", bimanual, "start", point_map(a=[1.0]), point_map(b=[2.0]), entries, no_change, True),
    ("BimanualMotion.goal", bimanual, "goal", point_map(a=[1.0]), point_map(b=[2.0]), entries, no_change, True),
]


@pytest.mark.parametrize(
    "make, name, first, second, key, change, view", [pytest.param(*row[1:], id=row[0]) for row in COPY_OR_VIEW]
)
def test_property_is_a_copy_or_a_view(make, name, first, second, key, change, view):
    owner = make()
    setattr(owner, name, first)
    read = getattr(owner, name)
    assert key(read) == key(first)
    # Changing what was read reaches the owner only through a view.
    if change is not no_change:
        change(read)
        assert key(read) != key(first)
        assert (key(getattr(owner, name)) == key(read)) is view
    # A later write shows in an earlier read only through a view.
    setattr(owner, name, second)
    assert (key(read) == key(second)) is view
    # Assigning copied the value in: the object assigned stays apart from the owner.
    assert getattr(owner, name) is not second
    if view:
        del owner
        gc.collect()
        assert key(read) == key(second)  # the view keeps its owner alive


def test_assigned_path_shares_segments_but_not_the_segment_list():
    m = PathFollowingMotion(line_path())
    other = line_path(2.0)
    m.path = other
    other += line_path()
    assert path_shape(m.path) == (1, 2.0)
    assert m.path.segments[0] is other.segments[0]
    m.path += line_path(3.0)  # through the view: the motion's own path grows
    assert path_shape(m.path) == (2, 5.0) and type(m.path) is Path


def test_points_switch_alternative_and_read_back_as_new_objects():
    m = Motion([0.0], [1.0])
    m.start = F
    assert type(m.start) is CartesianWaypoint and m.start is not m.start
    m.goal = Region([0.0], [1.0])
    assert type(m.goal) is Region
    m.start = [1, 2]
    assert m.start == [1.0, 2.0]
    m.waypoints = ([0, 1], Waypoint([2.0]), F)
    assert [type(w) for w in m.waypoints] == [list, Waypoint, CartesianWaypoint]
    m.initial_waypoints = None
    assert m.initial_waypoints is None
    m.orientation_target = (0, 1, 0)
    assert m.orientation_target == [0.0, 1.0, 0.0]


def test_low_level_waypoints_accept_lists_and_lists_of_lists():
    m = LowLevelMotion()
    m.start = [0.0, 1.0]
    assert (m.start.position, m.start.velocity) == ([0.0, 1.0], [0.0, 0.0])
    m.intermediate_positions = ((0, 1), [2.0, 3.0])
    positions = m.intermediate_positions
    positions[0].append(5.0)
    assert m.intermediate_positions == [[0.0, 1.0], [2.0, 3.0]]
    m.minimum_duration = 2
    assert m.minimum_duration == 2.0
    m.minimum_duration = None
    assert m.minimum_duration is None


def test_reference_config_is_a_copy_and_none_empties_it():
    m = PathFollowingMotion(line_path())
    m.reference_config = [0.0] * 6
    m.reference_config.append(1.0)
    assert m.reference_config == [0.0] * 6
    m.reference_config = None
    assert m.reference_config is None


# --- None and wrong values ---------------------------------------------------------------------


def left_right():
    return arm("left"), arm("right")


@pytest.mark.parametrize(
    "call",
    [
        lambda: Path(None),
        lambda: BimanualMotion(None, arm("r"), {}, {}),
        lambda: BimanualMotion(arm("l"), None, {}, {}),
        lambda: BimanualMotion("n", None, arm("r"), {}, {}),
        lambda: BimanualMotion("n", arm("l"), None, {}, {}),
        lambda: MultiRobotLinearSection({None: LinearSection(F)}),
        lambda: MultiRobotLinearSection({arm("a"): None}),
        lambda: MultiRobotLinearSection({arm("a"): F}),
        lambda: MultiRobotLinearSection([(arm("a"), LinearSection(F))]),
        lambda: LinearSection(None),
        lambda: LinearSection(F, approximation=None),
        lambda: LinearSection(F, approximation=1),
        lambda: Motion(None, None),
        lambda: PathFollowingMotion(None),
        lambda: PathFollowingMotion("m", None),
    ],
)
def test_none_and_wrong_types_are_refused_by_the_overloads(call):
    with pytest.raises(TypeError, match="incompatible constructor arguments"):
        call()


def keep(value):
    return value


@pytest.mark.parametrize(
    "make, name, value, key",
    [
        (lambda: Motion([0.0], [1.0]), "start", None, keep),
        (lambda: Motion([0.0], [1.0]), "orientation_target", [0, 1], keep),
        (lambda: Motion([0.0], [1.0]), "linear_approach", F, keep),
        (lambda: Motion([0.0], [1.0]), "waypoints", [Region([0.0], [1.0])], keep),
        (lambda: LinearMotion([0.0], [1.0]), "goal", None, keep),
        (lambda: LinearMotion([0.0], [1.0]), "goal", Region([0.0], [1.0]), keep),
        (LowLevelMotion, "start", None, lambda w: (w.position, w.origin.matrix)),
        (LowLevelMotion, "synchronization", 3, int),
        (LowLevelMotion, "control_interface", LinearSection.Always, int),
        (LowLevelMotion, "intermediate_positions", [1.0, 2.0], keep),
        (lambda: LinearSection(F), "offset", None, lambda f: f.matrix),
        (lambda: LinearSection(F), "approximation", 0, int),
        (lambda: PathFollowingMotion(line_path()), "path", None, path_shape),
        (bimanual, "waypoints", "ab", len),
        (bimanual, "waypoints", [None], len),
        (bimanual, "linear_approach", {None: LinearSection(F)}, keep),
    ],
)
def test_writes_that_do_not_convert_leave_the_field_unchanged(make, name, value, key):
    owner = make()
    before = key(getattr(owner, name))
    with pytest.raises(TypeError):
        setattr(owner, name, value)
    assert key(getattr(owner, name)) == before


def test_section_maps_from_dicts_and_none_clears():
    left, right = left_right()
    m = bimanual(left, right)
    m.linear_approach = {left: LinearSection(F, 0.5), right: LinearSection(F, 0.25, LinearSection.Always, False)}
    assert sections(m.linear_approach) == [("left", 0.5, 0, True), ("right", 0.25, 1, False)]
    m.linear_approach = None
    assert m.linear_approach is None
    m.waypoints = [{left: [0.0] * 6, right: [1.0] * 6}]
    assert [e[0] for e in entries(m.waypoints[0])] == ["left", "right"]
    m.waypoints = []
    assert m.waypoints == []


def test_section_map_keeps_the_first_in_identity_order_of_robots_sharing_a_name():
    twins = sorted([arm("twin"), arm("twin")], key=motions_probe().robot_address)
    speeds = {twins[0]: 1.0, twins[1]: 2.0}
    # Whatever the order of the dictionary, the robot first in identity order supplies the section.
    for order in (twins, twins[::-1]):
        built = MultiRobotLinearSection({robot: LinearSection(F, speeds[robot]) for robot in order})
        assert sections(built) == [("twin", 1.0, 0, True)]
        m = bimanual()
        m.linear_approach = {robot: LinearSection(F, speeds[robot]) for robot in order}
        assert sections(m.linear_approach) == [("twin", 1.0, 0, True)]
    assert sections(MultiRobotLinearSection(map={})) == []


# --- enumerations -------------------------------------------------------------------------------

ENUMS = [
    (LinearSection, LinearSection.Approximation, [("Always", 1), ("Never", 0)]),
    (LowLevelMotion, LowLevelMotion.ControlInterface, [("Position", 0), ("Velocity", 1)]),
    (LowLevelMotion, LowLevelMotion.Synchronization, [("Phase", 0), ("Time", 1), ("TimeIfNecessary", 2), ("None", 3)]),
    (LowLevelMotion, LowLevelMotion.DurationDiscretization, [("Continuous", 0), ("Discrete", 1)]),
]


@pytest.mark.parametrize("owner, enum, members", ENUMS, ids=lambda v: getattr(v, "__name__", ""))
def test_enumerations_are_scoped(owner, enum, members):
    assert [(name, int(value)) for name, value in enum.__members__.items()] == members
    for name, number in members:
        member = getattr(enum, name)
        assert getattr(owner, name) is member  # exported into the owning class
        assert (member.name, member.value, int(member), hash(member)) == (name, number, number, number)
        assert enum(number) == member and member != number and not (member == number)
        assert pickle.loads(pickle.dumps(member)) == member
        with pytest.raises(TypeError):
            member < member  # noqa: B015
    other = LowLevelMotion.Position if enum is not LowLevelMotion.ControlInterface else LinearSection.Never
    assert all(getattr(enum, name) != other for name, _ in members)


def test_synchronization_none_is_reached_by_name():
    m = LowLevelMotion()
    m.synchronization = LowLevelMotion.Synchronization(3)
    assert m.synchronization == getattr(LowLevelMotion, "None") == getattr(LowLevelMotion.Synchronization, "None")
    assert m.synchronization.name == "None"


# --- pickling -----------------------------------------------------------------------------------


def test_motion_pickles_its_name_start_and_goal_only():
    m = Motion("pick", UniversalUR5e(), Waypoint([0.5]), F)
    m.waypoints = [[0.1]]
    m.linear_approach = LinearSection(G)
    m.ignore_collisions = True
    m.path_length_loss_weight = 3.0
    m.cartesian_tcp_speed_cutoff = 0.2
    assert len(m.__getstate__()) == 3
    for restored in (pickle.loads(pickle.dumps(m)), copy.copy(m), copy.deepcopy(m)):
        assert (restored.name, restored.start.position, restored.goal.position.matrix) == ("pick", [0.5], F.matrix)
        assert (restored.robot, restored.waypoints, restored.linear_approach, restored.ignore_collisions) == (
            None,
            [],
            None,
            False,
        )
        assert (restored.path_length_loss_weight, restored.cartesian_tcp_speed_cutoff) == (0.1, None)


def test_motion_state_is_a_fresh_copy():
    m = Motion("m", [0.0], Waypoint([1.0]))
    state = m.__getstate__()
    state[2].position = [7.0]
    assert m.goal.position == [1.0]


def test_motion_setstate_reads_the_state_in_order():
    m = Motion.__new__(Motion)
    with pytest.raises(IndexError):
        m.__setstate__(("m", [0.0]))
    with pytest.raises(TypeError):
        m.__setstate__(["m", [0.0], [1.0]])
    with pytest.raises(RuntimeError, match="^Unable to cast Python instance of type <class 'NoneType'>"):
        m.__setstate__(("m", [0.0], None))
    m.__setstate__(("m", [0, 1], F, "ignored"))
    assert (m.name, m.start, type(m.goal)) == ("m", [0.0, 1.0], CartesianWaypoint)


@pytest.mark.parametrize(
    "make",
    [
        lambda: LinearMotion([0.0], [1.0]),
        LowLevelMotion,
        lambda: PathFollowingMotion(line_path()),
        bimanual,
        lambda: LinearSection(F),
        line_path,
        lambda: LinearPath(F, G),
        lambda: MultiRobotLinearSection({}),
    ],
)
def test_other_requests_cannot_be_pickled(make):
    value = make()
    with pytest.raises(TypeError, match="cannot pickle"):
        pickle.dumps(value)
