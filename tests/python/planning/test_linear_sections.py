"""Linear sections of a Motion, planned on the README's quickstart problem: their speed, their stop
and their approximation in joint space."""

import math

import pytest

from kestro import (
    BimanualMotion,
    Box,
    Environment,
    Frame,
    KestroError,
    LinearSection,
    Motion,
    Planner,
    Trajectory,
)
from kestro.robots import ABBYuMiIRB14000, UniversalUR5e

START = [-1.2, -1.8, 1.8, -1.57, -1.57, 0.0]
GOAL = [1.2, -1.8, 1.8, -1.57, -1.57, 0.0]
OFFSET = Frame.from_translation(0.0, 0.0, -0.05)  # 5 cm back along the tool's z-axis


@pytest.fixture(scope="module")
def quickstart():
    robot = UniversalUR5e()
    environment = Environment(robot)
    environment.add_obstacle(Box(1.6, 1.6, 0.04), Frame.from_translation(0.0, 0.0, -0.02))
    environment.add_obstacle(Box(0.3, 0.04, 0.3), Frame.from_euler(-0.43, -0.14, 0.5, 0, 0, -2.82))
    return robot, Planner(environment, 0.004)


def plan(quickstart, retraction=None, approach=None):
    robot, planner = quickstart
    motion = Motion("sections", robot, START, GOAL)
    motion.linear_retraction, motion.linear_approach = retraction, approach
    planner.set_seed(7)
    trajectory = planner.plan(motion)
    assert isinstance(trajectory, Trajectory), trajectory
    return trajectory


def nearest_sample(robot, trajectory, pose):
    """The sample whose TCP is nearest `pose`: the vertex there, exactly, where a section ends."""
    distances = [robot.calculate_tcp(q).translational_distance(pose) for q in trajectory.positions]
    k = min(range(len(distances)), key=distances.__getitem__)
    assert distances[k] < 1e-9
    return k


def retraction_end(robot, trajectory):
    return nearest_sample(robot, trajectory, robot.calculate_tcp(START) * OFFSET)


def section_ends(robot, trajectory):
    """The samples where the retraction ends and the approach begins: the TCP at the offset poses."""
    return retraction_end(robot, trajectory), nearest_sample(robot, trajectory, robot.calculate_tcp(GOAL) * OFFSET)


def tcp_speeds(robot, trajectory):
    return [robot.calculate_tcp_speed(q, v) for q, v in zip(trajectory.positions, trajectory.velocities)]


def test_section_speed_slows_the_section_in_time(quickstart):
    robot, _ = quickstart
    measured = {}
    for speed in (1.0, 0.5, 0.1):
        trajectory = plan(quickstart, LinearSection(OFFSET, speed), LinearSection(OFFSET, speed))
        for q, v in zip(trajectory.positions, trajectory.velocities):
            assert all(abs(x) <= limit for x, limit in zip(v, robot.max_velocity))
        first, last = section_ends(robot, trajectory)
        speeds = tcp_speeds(robot, trajectory)
        measured[speed] = {
            "retraction": (trajectory.times[first], max(speeds[: first + 1])),
            "approach": (trajectory.duration - trajectory.times[last], max(speeds[last:])),
        }
    for section in ("retraction", "approach"):
        duration, peak = measured[1.0][section]
        for speed in (0.5, 0.1):
            slow_duration, slow_peak = measured[speed][section]
            # The section runs slower in time by the factor: a few time steps of rounding aside.
            assert slow_duration == pytest.approx(duration / speed, rel=0.1), (section, speed)
            assert slow_peak == pytest.approx(peak * speed, rel=0.1), (section, speed)


def test_a_section_without_smooth_transition_stops_where_it_meets_the_motion(quickstart):
    robot, _ = quickstart
    smooth = plan(quickstart, LinearSection(OFFSET), LinearSection(OFFSET))
    stopping = plan(
        quickstart,
        LinearSection(OFFSET, smooth_transition=False),
        LinearSection(OFFSET, smooth_transition=False),
    )
    zero = [0.0] * robot.degrees_of_freedom
    for k in section_ends(robot, stopping):
        assert stopping.velocities[k] == zero and stopping.accelerations[k] == zero
    for k in section_ends(robot, smooth):
        assert any(v != 0.0 for v in smooth.velocities[k])


def largest_distance_from_line(robot, trajectory, last_sample):
    """How far the TCP strays from the retraction's line up to `last_sample` (m)."""
    start = robot.calculate_tcp(START)
    a = start.translation
    b = (start * OFFSET).translation
    d = [y - x for x, y in zip(a, b)]
    length2 = sum(c * c for c in d)
    worst = 0.0
    for q in trajectory.positions[: last_sample + 1]:
        p = robot.calculate_tcp(q).translation
        t = min(1.0, max(0.0, sum((pi - ai) * di for pi, ai, di in zip(p, a, d)) / length2))
        worst = max(worst, math.dist(p, [ai + t * di for ai, di in zip(a, d)]))
    return worst


def test_never_keeps_the_line_and_always_approximates_it_in_joint_space(quickstart):
    robot, _ = quickstart
    exact = plan(quickstart, LinearSection(OFFSET, approximation=LinearSection.Never))
    joint = plan(quickstart, LinearSection(OFFSET, approximation=LinearSection.Always))
    exact_off = largest_distance_from_line(robot, exact, retraction_end(robot, exact))
    joint_off = largest_distance_from_line(robot, joint, retraction_end(robot, joint))
    assert exact_off < 2.5e-4
    assert joint_off > 2 * exact_off


def test_path_commands_carry_the_section_speed_and_kind(quickstart):
    robot, planner = quickstart
    motion = Motion("sections", robot, START, GOAL)
    motion.linear_retraction = LinearSection(OFFSET, 0.25)
    motion.linear_approach = LinearSection(OFFSET, 2.0, LinearSection.Always)
    command = planner.plan_path(motion)
    kinds = [(s.max_speed, s.is_cartesian_linear) for s in command.segments]
    retraction = kinds.index((1.0, False))  # the retraction's segments come first, then the free motion's
    assert retraction > 0 and set(kinds[:retraction]) == {(0.25, True)}
    # Faster than the motion is the motion's own speed; the approach in joint space is one segment.
    assert set(kinds[retraction:]) == {(1.0, False)}
    assert robot.calculate_tcp(command.segments[-2].goal).translational_distance(
        robot.calculate_tcp(GOAL) * OFFSET
    ) < 1e-6


@pytest.mark.parametrize("speed, text", [(0.0, "0"), (-1.0, "-1"), (math.nan, "nan"), (math.inf, "inf")])
@pytest.mark.parametrize("field", ["retraction", "approach"])
def test_a_speed_that_is_not_a_positive_number_is_refused(quickstart, field, speed, text):
    robot, planner = quickstart
    motion = Motion("sections", robot, START, GOAL)
    setattr(motion, f"linear_{field}", LinearSection(OFFSET, speed))
    message = f"the linear {field} has the speed {text}; it must be positive"
    with pytest.raises(KestroError, match=message):
        planner.plan(motion)
    with pytest.raises(KestroError, match=message):
        planner.plan_path(motion)


def test_a_bimanual_section_slows_down_alike_and_refuses_the_same_speeds():
    yumi = ABBYuMiIRB14000()
    planner = Planner(yumi, 0.004)
    whole = yumi.left.default_position + yumi.right.default_position
    free = planner.environment.get_collision_free_joint_position_nearby(whole, yumi)
    left, right = free[:7], free[7:]
    motion = BimanualMotion("both", yumi, {yumi.left: left, yumi.right: right}, {yumi.left: left, yumi.right: right})
    durations = []
    for speed in (1.0, 0.25):
        motion.linear_retraction = {yumi.left: LinearSection(Frame.from_translation(0, 0, -0.02), speed)}
        trajectory = planner.plan(motion)
        assert isinstance(trajectory, Trajectory), trajectory
        tcp = [yumi.left.calculate_tcp(q[:7]) for q in trajectory.positions]
        end = tcp[0] * Frame.from_translation(0, 0, -0.02)
        durations.append(next(t for t, p in zip(trajectory.times, tcp) if p.translational_distance(end) < 1e-6))
    assert durations[1] == pytest.approx(durations[0] / 0.25, rel=0.1)
    motion.linear_retraction = {yumi.left: LinearSection(Frame.from_translation(0, 0, -0.02), 0.0)}
    with pytest.raises(KestroError, match=f"the linear section of the arm '{yumi.left.name}' has the speed 0;"):
        planner.plan(motion)
