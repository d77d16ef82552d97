"""A pose holding NaN or an infinity is refused by every call that takes one besides the planning
calls (path segments and paths, path-following motions, the Cartesian queries of an arm and an
environment, the offset of a transferred trajectory) with a KestroError naming the value, never a
TypeError and never an answer such as False or None."""

import math

import pytest

from kestro import (
    CartesianWaypoint,
    CircularPath,
    Environment,
    Frame,
    LinearPath,
    Path,
    PathFollowingMotion,
    Planner,
    Trajectory,
)
from kestro.exceptions import KestroError
from kestro.robots import UniversalUR5e

NAN, INF = math.nan, math.inf
START = Frame.from_translation(0.4, 0.1, 0.3)
GOAL = Frame.from_translation(0.4, 0.2, 0.3)

# (id, pose, what the message says of it)
POSES = [
    ("nan translation", Frame.from_translation(NAN, 0.2, 0.3), "holds nan in its translation x"),
    ("-inf translation", Frame.from_translation(0.1, 0.2, -INF), "holds -inf in its translation z"),
    (
        "inf rotation",
        Frame.from_matrix([1, 0, 0, 0, 0, INF, 0, 0, 0, 0, 1, 0, 0.1, 0.2, 0.3, 1]),
        "holds inf in its rotation (row 1, column 1)",
    ),
    (
        "nan rotation",
        Frame.from_quaternion(0.1, 0.2, 0.3, NAN, 0, 0, 0),
        "holds nan in its rotation (row 0, column 0)",
    ),
]


def changed(bad):
    """A segment built sound whose goal is then set to `bad`: segments are checked where they are used."""
    segment = LinearPath(START, GOAL)
    segment.goal = bad
    return segment


def holding(bad):
    path = Path(LinearPath(START, GOAL))
    path.segments[0].goal = bad
    return path


def assign_path(arm, value):
    motion = PathFollowingMotion("f", arm, Path(LinearPath(START, GOAL)), 0.1)
    motion.path = value


def extend(value):
    path = Path(LinearPath(START, GOAL))
    path += value


SEGMENT_GOAL = "the goal of segment 0 of the path"

# id: (call with an arm, its environment and the bad pose; category; message before the fault)
CALLS = {
    "LinearPath start": (lambda a, e, bad: LinearPath(bad, GOAL), "path", "linear_path: the start of the linear path"),
    "LinearPath goal": (lambda a, e, bad: LinearPath(START, bad), "path", "linear_path: the goal of the linear path"),
    "CircularPath by angle, start": (
        lambda a, e, bad: CircularPath(bad, 1.0, [0, 0, 0.3], [0, 0, 1]),
        "path",
        "circular_path: the start of the circular path",
    ),
    "CircularPath by goal, goal": (
        lambda a, e, bad: CircularPath(START, bad, [0, 0, 0.3]),
        "path",
        "circular_path: the goal of the circular path",
    ),
    "Path.from_waypoints": (
        lambda a, e, bad: Path.from_waypoints([START, GOAL, bad], 0.01),
        "path",
        "from_waypoints: waypoint 2",
    ),
    "Path of a changed segment": (lambda a, e, bad: Path(changed(bad)), "path", "path: " + SEGMENT_GOAL),
    "Path + changed segment": (
        lambda a, e, bad: Path(LinearPath(START, GOAL)) + changed(bad),
        "path",
        "path: " + SEGMENT_GOAL,
    ),
    "Path += changed segment": (lambda a, e, bad: extend(changed(bad)), "path", "path: " + SEGMENT_GOAL),
    # A segment reaches a motion through the path the library builds of it.
    "PathFollowingMotion(segment)": (
        lambda a, e, bad: PathFollowingMotion(changed(bad)),
        "path",
        "path: " + SEGMENT_GOAL,
    ),
    "PathFollowingMotion(name, segment)": (
        lambda a, e, bad: PathFollowingMotion("f", changed(bad), 0.1),
        "path",
        "path: " + SEGMENT_GOAL,
    ),
    "PathFollowingMotion(robot, segment)": (
        lambda a, e, bad: PathFollowingMotion(a, changed(bad)),
        "path",
        "path: " + SEGMENT_GOAL,
    ),
    "PathFollowingMotion(name, robot, segment)": (
        lambda a, e, bad: PathFollowingMotion("f", a, changed(bad), 0.1),
        "path",
        "path: " + SEGMENT_GOAL,
    ),
    "PathFollowingMotion(path)": (
        lambda a, e, bad: PathFollowingMotion(holding(bad)),
        "path",
        "path_following_motion: " + SEGMENT_GOAL,
    ),
    "PathFollowingMotion(name, robot, path)": (
        lambda a, e, bad: PathFollowingMotion("f", a, holding(bad), 0.1),
        "path",
        "path_following_motion: " + SEGMENT_GOAL,
    ),
    "PathFollowingMotion.path = segment": (
        lambda a, e, bad: assign_path(a, changed(bad)),
        "path",
        "path: " + SEGMENT_GOAL,
    ),
    "PathFollowingMotion.path = path": (
        lambda a, e, bad: assign_path(a, holding(bad)),
        "path",
        "path: " + SEGMENT_GOAL,
    ),
    "check_collision(robot, tcp)": (
        lambda a, e, bad: e.check_collision(a, bad),
        "environment",
        "check_collision: the TCP pose",
    ),
    "check_collision(tcp)": (lambda a, e, bad: e.check_collision(bad), "environment", "check_collision: the TCP pose"),
    "check_collision(robot, waypoint)": (
        lambda a, e, bad: e.check_collision(a, CartesianWaypoint(bad)),
        "environment",
        "check_collision: the TCP pose",
    ),
    "check_collision(waypoint)": (
        lambda a, e, bad: e.check_collision(CartesianWaypoint(bad)),
        "environment",
        "check_collision: the TCP pose",
    ),
    "inverse_kinematics(tcp)": (
        lambda a, e, bad: a.inverse_kinematics(bad),
        "robot",
        "inverse_kinematics: the TCP pose",
    ),
    "Planner.transfer_trajectory offset": (
        lambda a, e, bad: Planner(a, 0.01).transfer_trajectory(Trajectory(6), a, a, bad),
        "planner",
        "transfer_trajectory: the offset",
    ),
    "inverse_kinematics(waypoint)": (
        lambda a, e, bad: a.inverse_kinematics(CartesianWaypoint(bad)),
        "robot",
        "inverse_kinematics: the TCP pose",
    ),
}


@pytest.fixture(scope="module")
def scene():
    arm = UniversalUR5e()
    return arm, Environment(arm)


@pytest.mark.parametrize("bad, fault", [pose[1:] for pose in POSES], ids=[pose[0] for pose in POSES])
@pytest.mark.parametrize("call, category, message", CALLS.values(), ids=CALLS.keys())
def test_a_pose_that_is_not_finite_is_refused_naming_the_value(scene, call, category, message, bad, fault):
    with pytest.raises(KestroError) as raised:
        call(*scene, bad)
    assert str(raised.value) == f"\n[kestro.exception.{category}]\n\t{message} {fault}\n"


@pytest.mark.parametrize(
    "call, message",
    [
        (
            lambda: CircularPath(START, 1.0, [0, NAN, 0.3], [0, 0, 1]),
            "the centre of the circular path holds nan at index 1",
        ),
        (
            lambda: CircularPath(START, 1.0, [0, 0, 0.3], [0, 0, -INF]),
            "the normal of the circular path holds -inf at index 2",
        ),
        (lambda: CircularPath(START, GOAL, [INF, 0, 0.3]), "the centre of the circular path holds inf at index 0"),
        (lambda: CircularPath(START, NAN, [0, 0, 0.3], [0, 0, 1]), "the angle of the circular path is nan"),
    ],
)
def test_the_numbers_of_an_arc_that_are_not_finite_are_named(call, message):
    with pytest.raises(KestroError) as raised:
        call()
    assert str(raised.value) == f"\n[kestro.exception.path]\n\tcircular_path: {message}\n"


def test_a_tool_frame_that_is_not_finite_is_refused_where_it_is_given():
    arm = UniversalUR5e()
    solution = arm.inverse_kinematics(START)
    with pytest.raises(
        KestroError,
        match=r"flange_to_tcp: the tool frame of the unnamed robot \(UniversalUR5e\) is not a rigid pose: "
        r"its translation \[0, nan, 0.1\] is not finite",
    ):
        arm.flange_to_tcp = Frame.from_translation(0.0, NAN, 0.1)
    assert arm.inverse_kinematics(START) == solution
