import random

import pytest

from kestro import (
    BimanualMotion,
    Box,
    CartesianWaypoint,
    Environment,
    Frame,
    LinearMotion,
    LinearSection,
    Motion,
    Path,
    PathFollowingMotion,
    Planner,
    PlanningError,
    Trajectory,
)
from kestro.exceptions import KestroError
from kestro.robots import ABBYuMiIRB14000, FrankaPanda, UniversalUR5e, UniversalUR10e

DT = 0.004


def shifted(pose, x, y, z, turn=0.0):
    return Frame.from_translation(x, y, z) * pose * Frame.from_euler(0, 0, 0, 0, turn, turn / 2)


def translation(frame):
    return frame.translation


def distance(a, b):
    return a.translational_distance(b)


def check_invariants(trajectory, robot, dt=DT):
    """Limits at every sample, finite-difference jerk, whole time steps, rest at both ends."""
    lower, upper = robot.min_position, robot.max_position
    vmax, amax, jmax = robot.max_velocity, robot.max_acceleration, robot.max_jerk
    positions, velocities, accelerations = trajectory.positions, trajectory.velocities, trajectory.accelerations
    for k, t in enumerate(trajectory.times):
        assert t == pytest.approx(k * dt, abs=1e-9)
        for j in range(len(positions[0])):
            assert lower[j] <= positions[k][j] <= upper[j]
            assert abs(velocities[k][j]) <= vmax[j]
            assert abs(accelerations[k][j]) <= amax[j]
            if k + 1 < len(positions):
                assert abs(accelerations[k + 1][j] - accelerations[k][j]) / dt <= jmax[j] * (1 + 1e-6)
    for k in (0, -1):
        assert all(v == 0.0 for v in velocities[k]) and all(a == 0.0 for a in accelerations[k])


def check_on_line(trajectory, robot, a, b):
    pa, pb = a.translation, b.translation
    d = [q - p for p, q in zip(pa, pb)]
    dd = sum(x * x for x in d)
    for q in trajectory.positions:
        tcp = robot.calculate_tcp(q)
        share = min(1.0, max(0.0, sum((t - p) * x for t, p, x in zip(tcp.translation, pa, d)) / dd))
        expected = a.interpolate(share, b)
        assert expected.translational_distance(tcp) < 1e-5
        assert expected.angular_distance(tcp) < 1e-4


@pytest.fixture
def ur5e():
    return UniversalUR5e()


class TestLinearMotion:
    def test_line_kept_within_limits(self, ur5e):
        planner = Planner(ur5e, DT)
        start = ur5e.default_position
        a = ur5e.calculate_tcp(start)
        b = shifted(a, 0.15, -0.1, 0.08, 0.3)
        result = planner.plan(LinearMotion("line", ur5e, start, CartesianWaypoint(b)))
        assert isinstance(result, Trajectory), result
        assert result.motion == "line"
        assert result.positions[0] == start
        assert ur5e.calculate_tcp(result.positions[-1]).translational_distance(b) < 1e-6
        check_invariants(result, ur5e)
        check_on_line(result, ur5e, a, b)

    def test_randomised_lines_keep_the_invariants(self):
        rng = random.Random(7)
        arm = FrankaPanda()
        planner = Planner(arm, 0.002)
        planned = 0
        for _ in range(40):
            start = arm.default_position
            a = arm.calculate_tcp(start)
            b = shifted(a, *(rng.uniform(-0.15, 0.15) for _ in range(3)), rng.uniform(-0.4, 0.4))
            result = planner.plan(LinearMotion("", arm, start, CartesianWaypoint(b)))
            if isinstance(result, PlanningError):
                assert result == PlanningError.InverseKinematics
                continue
            planned += 1
            assert result.positions[0] == start
            check_invariants(result, arm, 0.002)
            check_on_line(result, arm, a, b)
        assert planned >= 30

    def test_failure_codes(self, ur5e):
        environment = Environment(ur5e)
        planner = Planner(environment, DT)
        start = ur5e.default_position
        a = ur5e.calculate_tcp(start)
        outside = [100.0] + start[1:]
        cases = [
            (LinearMotion("", ur5e, [0.0, 0.0], start), PlanningError.DegreesOfFreedom),
            (LinearMotion("", ur5e, outside, start), PlanningError.JointLimitsExceeded),
            (LinearMotion("", ur5e, start, outside), PlanningError.GoalOutsideLimits),
            (LinearMotion("", ur5e, start, CartesianWaypoint(shifted(a, 3.0, 0, 0))), PlanningError.InverseKinematics),
        ]
        for motion, code in cases:
            result = planner.plan(motion)
            assert result == code and result is not code
        environment.add_obstacle(Box(0.05, 0.05, 0.05), shifted(a, 0.0, 0.0, -0.15))
        through = LinearMotion("", ur5e, start, CartesianWaypoint(shifted(a, 0.0, 0.0, -0.3)))
        assert isinstance(planner.plan(through), Trajectory)
        through.ignore_collisions = False
        assert planner.plan(through) == PlanningError.Collision


class TestPathFollowing:
    def test_constant_tcp_speed_on_the_path(self):
        arm = UniversalUR10e()
        planner = Planner(arm, 0.002)
        a = arm.calculate_tcp(arm.default_position)
        path = Path.from_waypoints([a, shifted(a, 0.2, 0, 0), shifted(a, 0.2, 0.2, 0)], 0.05)
        motion = PathFollowingMotion("weld", arm, path, 0.05)
        motion.soft_failure = False
        result = planner.plan(motion)
        assert isinstance(result, Trajectory), result
        check_invariants(result, arm, 0.002)
        speeds = [arm.calculate_tcp_speed(q, v) for q, v in zip(result.positions, result.velocities)]
        assert max(speeds) <= 0.05 * (1 + 1e-6)
        assert sum(s > 0.05 * 0.99 for s in speeds) > len(speeds) / 2
        assert arm.calculate_tcp(result.positions[-1]).translational_distance(path.position(path.length)) < 1e-6

        motion.velocity = 50.0
        assert planner.plan(motion) == PlanningError.JointLimitsExceeded
        motion.soft_failure = True
        assert isinstance(planner.plan(motion), Trajectory)


class TestBimanual:
    def test_sections_and_joint_motion(self):
        yumi = ABBYuMiIRB14000()
        planner = Planner(yumi, DT)
        whole = yumi.left.default_position + yumi.right.default_position
        free = planner.environment.get_collision_free_joint_position_nearby(whole, yumi)
        left, right = free[:7], free[7:]
        left_goal = [left[0] - 0.3] + left[1:]
        right_goal = [right[0] + 0.3] + right[1:]
        motion = BimanualMotion(
            "both", yumi, {yumi.left: left, yumi.right: right}, {yumi.left: left_goal, yumi.right: right_goal}
        )
        motion.linear_retraction = {yumi.left: LinearSection(Frame.from_translation(0, 0, -0.02))}
        result = planner.plan(motion)
        assert isinstance(result, Trajectory), result
        assert result.positions[0] == left + right and result.positions[-1] == left_goal + right_goal
        check_invariants(result, yumi)
        command = planner.plan_path(motion)
        assert command.start == left + right
        assert command.segments[0].is_cartesian_linear and command.segments[-1].goal == left_goal + right_goal


@pytest.mark.parametrize("kind", [BimanualMotion, LinearMotion, Motion])
def test_a_point_for_a_robot_the_motion_does_not_move_is_refused(kind):
    yumi = ABBYuMiIRB14000()
    planner = Planner(yumi, DT)
    whole = yumi.left.default_position + yumi.right.default_position
    free = planner.environment.get_collision_free_joint_position_nearby(whole, yumi)
    start = {yumi.left: free[:7], yumi.right: free[7:]}
    assert isinstance(planner.plan(kind("", yumi, start, start)), Trajectory)
    stranger = FrankaPanda()
    stranger.name = "stranger"
    with pytest.raises(KestroError, match="stranger"):
        planner.plan(kind("", yumi, start, {**start, stranger: stranger.default_position}))


class TestTransfer:
    def test_round_trip_and_failures(self, ur5e):
        other = UniversalUR10e()
        planner = Planner(ur5e, DT)
        start = ur5e.default_position
        a = ur5e.calculate_tcp(start)
        source = planner.plan(LinearMotion("", ur5e, start, CartesianWaypoint(shifted(a, 0.1, 0.05, 0))))
        offset = Frame.from_translation(0.0, 0.0, 0.02)
        moved = planner.transfer_trajectory(source, ur5e, other, offset)
        assert isinstance(moved, Trajectory) and len(moved.positions) == len(source.positions)
        for q, p in zip(source.positions, moved.positions):
            assert other.calculate_tcp(p).translational_distance(ur5e.calculate_tcp(q) * offset) < 1e-6
        back = planner.transfer_trajectory(moved, other, ur5e, offset.inverse())
        for q, p in zip(source.positions, back.positions):
            assert max(abs(x - y) for x, y in zip(q, p)) < 1e-6
        assert (
            planner.transfer_trajectory(source, ur5e, other, Frame.from_translation(5, 0, 0))
            == PlanningError.InverseKinematics
        )
        assert planner.transfer_trajectory(source, FrankaPanda(), other) == PlanningError.DegreesOfFreedom
