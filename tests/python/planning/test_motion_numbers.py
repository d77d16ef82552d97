"""Every number of a motion is checked when it is planned: NaN, an infinity or a value outside what
its field means raises KestroError naming the field and the value, before anything is planned;
every value the fields allow still plans."""

import pytest

from kestro import (
    BimanualMotion,
    CircularPath,
    Frame,
    KestroError,
    LinearPath,
    LowLevelMotion,
    Motion,
    Path,
    PathFollowingMotion,
    Planner,
    Trajectory,
)
from kestro.robots import ABBYuMiIRB14000, UniversalUR5e

NAN, INF = float("nan"), float("inf")
DT = 0.004
START = [0.0, -1.2, 1.2, -1.57, -1.57, 0.0]
GOAL = [0.8, -1.2, 1.2, -1.57, -1.57, 0.3]


@pytest.fixture(scope="module")
def ur5e():
    arm = UniversalUR5e()
    return arm, Planner(arm, DT)


@pytest.fixture(scope="module")
def yumi():
    robot = ABBYuMiIRB14000()
    planner = Planner(robot, DT)
    whole = robot.left.default_position + robot.right.default_position
    free = planner.environment.get_collision_free_joint_position_nearby(whole, robot)
    return robot, planner, free[:7], free[7:]


def point_to_point(arm):
    return Motion("m", arm, START, GOAL)


def low_level(arm):
    motion = LowLevelMotion("l", arm)
    motion.start, motion.goal = START, GOAL
    return motion


def along_a_line(arm):
    a = arm.calculate_tcp(START)
    return PathFollowingMotion("p", arm, Path(LinearPath(a, Frame.from_translation(0.0, 0.0, -0.05) * a)), 0.05)


def along_an_arc(arm):
    a = arm.calculate_tcp(START)
    centre = (Frame.from_translation(0.0, -0.05, 0.0) * a).translation
    return PathFollowingMotion("p", arm, Path(CircularPath(a, 0.5, centre, [0.0, 0.0, 1.0])), 0.05)


def bimanual(setup):
    robot, _, left, right = setup
    goal = {robot.left: [left[0] - 0.3] + left[1:], robot.right: right}
    return BimanualMotion("b", robot, {robot.left: left, robot.right: right}, goal)


def setter(field, value):
    return lambda motion: setattr(motion, field, value)


def arc_changed(field, value):
    """The arc is shared with the path it was given to: changing it later reaches the motion."""
    return lambda motion: setattr(motion.path.segments[0], field, value)


ABOVE_ZERO, AT_LEAST_ZERO = "not finite and above 0", "not finite and at least 0"

# (motion kind, change, what the message says)
BAD = {
    "Motion": (point_to_point, [
        (setter("orientation_target", [NAN, 0.0, 1.0]), "orientation_target holds nan at index 0"),
        (setter("orientation_target", [0.0, -INF, 1.0]), "orientation_target holds -inf at index 1"),
        (setter("orientation_loss_weight", NAN), f"orientation_loss_weight is nan, {AT_LEAST_ZERO}"),
        (setter("orientation_loss_weight", -0.5), f"orientation_loss_weight is -0.5, {AT_LEAST_ZERO}"),
        (setter("orientation_loss_weight", INF), f"orientation_loss_weight is inf, {AT_LEAST_ZERO}"),
        (setter("path_length_loss_weight", NAN), f"path_length_loss_weight is nan, {AT_LEAST_ZERO}"),
        (setter("path_length_loss_weight", -1.0), f"path_length_loss_weight is -1, {AT_LEAST_ZERO}"),
        (setter("path_length_loss_weight", INF), f"path_length_loss_weight is inf, {AT_LEAST_ZERO}"),
        (setter("cartesian_tcp_speed_cutoff", NAN), f"cartesian_tcp_speed_cutoff is nan, {ABOVE_ZERO}"),
        (setter("cartesian_tcp_speed_cutoff", INF), f"cartesian_tcp_speed_cutoff is inf, {ABOVE_ZERO}"),
        (setter("cartesian_tcp_speed_cutoff", 0.0), f"cartesian_tcp_speed_cutoff is 0, {ABOVE_ZERO}"),
        (setter("cartesian_tcp_speed_cutoff", -1.0), f"cartesian_tcp_speed_cutoff is -1, {ABOVE_ZERO}"),
        (
            lambda m: (setter("orientation_target", [0.0, 0.0, 0.0])(m), setter("orientation_loss_weight", 2.0)(m)),
            "orientation_target is [0, 0, 0], which has no direction, while orientation_loss_weight is 2",
        ),
    ]),
    "LowLevelMotion": (low_level, [
        (setter("minimum_duration", NAN), f"minimum_duration is nan, {AT_LEAST_ZERO}"),
        (setter("minimum_duration", INF), f"minimum_duration is inf, {AT_LEAST_ZERO}"),
        (setter("minimum_duration", -0.1), f"minimum_duration is -0.1, {AT_LEAST_ZERO}"),
    ]),
    "PathFollowingMotion": (along_a_line, [
        (setter("velocity", NAN), f"velocity is nan, {ABOVE_ZERO}"),
        (setter("velocity", INF), f"velocity is inf, {ABOVE_ZERO}"),
        (setter("velocity", 0.0), f"velocity is 0, {ABOVE_ZERO}"),
        (setter("velocity", -0.05), f"velocity is -0.05, {ABOVE_ZERO}"),
        (setter("reference_config", [0.0, NAN, 0.0, 0.0, 0.0, 0.0]), "reference_config holds nan at index 1"),
    ]),
    "PathFollowingMotion along an arc": (along_an_arc, [
        (arc_changed("theta", NAN), "the angle of segment 0 of the path is nan"),
        (arc_changed("center", [0.4, INF, 0.3]), "the centre of segment 0 of the path holds inf at index 1"),
        (arc_changed("normal", [NAN, 0.0, 1.0]), "the normal of segment 0 of the path holds nan at index 0"),
    ]),
}
BIMANUAL_BAD = [
    (setter("path_length_loss_weight", NAN), f"path_length_loss_weight is nan, {AT_LEAST_ZERO}"),
    (setter("path_length_loss_weight", -0.1), f"path_length_loss_weight is -0.1, {AT_LEAST_ZERO}"),
]


def refused(planner, motion, text, operation="plan"):
    with pytest.raises(KestroError) as raised:
        getattr(planner, operation)(motion)
    message = str(raised.value)
    assert f"\t{operation}: {text}\n" in message, message


@pytest.mark.parametrize(
    "make, change, text",
    [
        pytest.param(make, change, text, id=f"{kind}: {text}")
        for kind, (make, rows) in BAD.items()
        for change, text in rows
    ],
)
def test_a_number_outside_its_field_is_named(ur5e, make, change, text):
    arm, planner = ur5e
    motion = make(arm)
    assert isinstance(planner.plan(motion), Trajectory)  # the motion as made plans
    change(motion)
    refused(planner, motion, text)


@pytest.mark.parametrize("change, text", [pytest.param(c, t, id=t) for c, t in BAD["Motion"][1][:3]])
def test_a_path_and_a_stored_motion_are_checked_alike(ur5e, change, text):
    arm, planner = ur5e
    motion = point_to_point(arm)
    change(motion)
    refused(planner, motion, text, "plan_path")
    planner.add_motion(motion)
    with pytest.raises(KestroError, match="plan: " + text.replace("[", r"\[").replace("]", r"\]")):
        planner.plan("m")


@pytest.mark.parametrize("change, text", [pytest.param(c, t, id=t) for c, t in BIMANUAL_BAD])
def test_a_bimanual_number_outside_its_field_is_named(yumi, change, text):
    motion = bimanual(yumi)
    change(motion)
    refused(yumi[1], motion, text)


# Values at the edge of what each field allows: an unweighted target needs no direction, a
# duration may be 0 and every optional field may stay unset.
GOOD = [
    (point_to_point, setter("path_length_loss_weight", 0.0)),
    (point_to_point, setter("orientation_target", [0.0, 0.0, 0.0])),
    (point_to_point, lambda m: (setter("orientation_loss_weight", 0.5)(m), setter("orientation_target", [1e-300, 0, 0])(m))),
    (point_to_point, setter("cartesian_tcp_speed_cutoff", 1e-3)),
    (point_to_point, setter("cartesian_tcp_speed_cutoff", None)),
    (low_level, setter("minimum_duration", 0.0)),
    (low_level, setter("minimum_duration", None)),
    (along_a_line, setter("velocity", 1e-2)),
    (along_an_arc, arc_changed("theta", -0.5)),
]


@pytest.mark.parametrize("make, change", GOOD)
def test_values_at_the_edge_of_a_field_still_plan(ur5e, make, change):
    arm, planner = ur5e
    motion = make(arm)
    change(motion)
    assert isinstance(planner.plan(motion), Trajectory)


def test_a_bimanual_motion_without_a_length_loss_still_plans(yumi):
    motion = bimanual(yumi)
    motion.path_length_loss_weight = 0.0
    assert isinstance(yumi[1].plan(motion), Trajectory)


def test_a_cutoff_slows_the_tcp_to_it(ur5e):
    arm, planner = ur5e
    motion = point_to_point(arm)
    fastest = [0.0, 0.0]
    for i, cutoff in enumerate([None, 0.5]):
        motion.cartesian_tcp_speed_cutoff = cutoff
        trajectory = planner.plan(motion)
        fastest[i] = max(arm.calculate_tcp_speed(q, v) for q, v in zip(trajectory.positions, trajectory.velocities))
    assert fastest[0] > 0.6 and fastest[1] <= 0.5
