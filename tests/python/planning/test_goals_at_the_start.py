"""Goals a rounding error from the start: every kind of motion reaches them and ends on the exact goal.

A goal within 1e-9 rad of the start in every joint is reached in at most one step; a Cartesian goal
within 1e-9 m and 1e-9 rad of the start's TCP pose is the start's own pose.
"""

import math
import pathlib
import random
import sys

import pytest

import kestro.robots
from kestro import (
    CartesianWaypoint,
    Environment,
    Frame,
    LinearMotion,
    LinearPath,
    LowLevelMotion,
    Motion,
    Path,
    PathFollowingMotion,
    Planner,
    Trajectory,
    Waypoint,
)

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "robots"))
from robot_catalogue import MODELS  # noqa: E402

DT = 0.004
ARMS = ["UniversalUR5e", "FrankaPanda", "ABBIRB1200590", "YaskawaGP12"]
# Offset of one joint of the goal from the start; None: the next float up.
OFFSETS = {"equal": 0.0, "ulp": None, "1e-15": 1e-15, "1e-13": 1e-13, "1e-12": 1e-12}


def setting(model, seed, count=3):
    """The arm alone, its planner and `count` collision-free starts within the limits."""
    robot = getattr(kestro.robots, model)()
    environment = Environment(robot)
    rng = random.Random(seed)
    starts = []
    while len(starts) < count:
        q = [rng.uniform(max(lo, -2.8), min(hi, 2.8)) for lo, hi in zip(robot.min_position, robot.max_position)]
        if not environment.check_collision(robot, q):
            starts.append(q)
    return robot, Planner(environment, DT), starts


def nudged(q, joint, offset):
    goal = list(q)
    goal[joint] = math.nextafter(q[joint], math.inf) if offset is None else q[joint] + offset
    return goal


def low_level(robot, start, goal):
    motion = LowLevelMotion("", robot)
    motion.start, motion.goal = Waypoint(start), Waypoint(goal)
    return motion


def expect_reached(trajectory, start, goal):
    """Starts at the start, ends at rest exactly on the goal, one step later at most."""
    assert isinstance(trajectory, Trajectory), trajectory
    n = len(start)
    assert trajectory.positions[0] == start and trajectory.positions[-1] == goal
    assert trajectory.velocities[-1] == [0.0] * n and trajectory.accelerations[-1] == [0.0] * n
    assert len(trajectory.positions) == (1 if goal == start else 2)
    assert trajectory.duration == pytest.approx(DT * (len(trajectory.positions) - 1), abs=1e-12)


def expect_at_pose(robot, trajectory, pose):
    tcp = robot.calculate_tcp(trajectory.positions[-1])
    assert tcp.translational_distance(pose) <= 1e-9 and tcp.angular_distance(pose) <= 1e-9


JOINT_PLANS = {
    "points": lambda planner, robot, q, goal: planner.plan(q, goal),
    "motion": lambda planner, robot, q, goal: planner.plan(Motion(robot, q, goal)),
    "low-level": lambda planner, robot, q, goal: planner.plan(low_level(robot, q, goal)),
    "linear": lambda planner, robot, q, goal: planner.plan(LinearMotion(robot, q, goal)),
    "sequence": lambda planner, robot, q, goal: planner.plan([Motion(robot, q, goal), low_level(robot, goal, q)])[0],
}


@pytest.mark.parametrize("kind", JOINT_PLANS)
@pytest.mark.parametrize("offset", OFFSETS.values(), ids=OFFSETS.keys())
@pytest.mark.parametrize("model", ARMS)
def test_a_joint_goal_a_rounding_error_away_is_reached_exactly(model, offset, kind):
    robot, planner, starts = setting(model, seed=len(kind))
    for i, q in enumerate(starts):
        goal = nudged(q, i % len(q), offset)
        expect_reached(JOINT_PLANS[kind](planner, robot, q, goal), q, goal)


@pytest.mark.parametrize("offset", OFFSETS.values(), ids=OFFSETS.keys())
@pytest.mark.parametrize("model", ARMS)
def test_a_path_command_to_a_goal_a_rounding_error_away_ends_on_it(model, offset):
    robot, planner, starts = setting(model, seed=7)
    for i, q in enumerate(starts):
        goal = nudged(q, i % len(q), offset)
        command = planner.plan_path(Motion(robot, q, goal))
        assert command.start == q
        assert [segment.goal for segment in command.segments] == ([] if goal == q else [goal])


@pytest.mark.parametrize("model", MODELS)
def test_every_arm_plans_to_its_own_tcp_pose(model):
    robot, planner, starts = setting(model, seed=3, count=2)
    for q in starts:
        pose = robot.calculate_tcp(q)
        moved = planner.plan(Motion(robot, q, CartesianWaypoint(pose)))
        assert isinstance(moved, Trajectory), moved
        assert moved.positions[0] == q and len(moved.positions) <= 2
        expect_at_pose(robot, moved, pose)
        line = planner.plan(LinearMotion(robot, q, CartesianWaypoint(pose)))
        expect_reached(line, q, q)


@pytest.mark.parametrize("model", ARMS)
def test_a_sequence_settles_at_the_pose_it_moved_to(model):
    robot, planner, (q0, q) = setting(model, seed=11, count=2)
    pose = robot.calculate_tcp(q)
    settle = Motion(robot, q0, CartesianWaypoint(pose))  # its start is the previous motion's end
    line = LinearMotion(robot, q0, CartesianWaypoint(pose))
    first, settled, lined = planner.plan([Motion(robot, q0, q), settle, line])
    assert first.positions[-1] == q
    assert settled.positions[0] == q and len(settled.positions) <= 2
    expect_at_pose(robot, settled, pose)
    expect_reached(lined, settled.positions[-1], settled.positions[-1])


@pytest.mark.parametrize("model", ARMS)
def test_following_a_path_shorter_than_the_tolerance_stays_at_its_start(model):
    robot, planner, starts = setting(model, seed=13, count=2)
    for q in starts:
        pose = robot.calculate_tcp(q)
        # A turn of 1e-15 rad: rounding, not a motion.
        path = Path(LinearPath(pose, pose * Frame.from_euler(0, 0, 0, 1e-15, 0, 0)))
        motion = PathFollowingMotion("", robot, path, 0.1)
        motion.reference_config = q
        followed = planner.plan(motion)
        assert isinstance(followed, Trajectory), followed
        assert len(followed.positions) == 1
        expect_at_pose(robot, followed, pose)


def edge_offsets():
    """Joint offsets around the tolerance of 1e-9 rad: a few ulps either side, half and twice it."""
    offsets = {"half": 0.5e-9, "twice": 2e-9, "at": 1e-9}
    up = down = 1e-9
    for ulps in range(1, 4):
        up, down = math.nextafter(up, 1.0), math.nextafter(down, 0.0)
        offsets[f"+{ulps} ulp"], offsets[f"-{ulps} ulp"] = up, down
    return offsets


def within_limits(robot, trajectory):
    return all(
        lo <= value <= hi
        for q in trajectory.positions
        for value, lo, hi in zip(q, robot.min_position, robot.max_position, strict=True)
    )


@pytest.mark.parametrize("model", ["YaskawaGP12", "UniversalUR5e", "FrankaPanda"])
def test_a_linear_motion_and_a_motion_agree_on_goals_at_the_edge_of_the_tolerance(model):
    robot = getattr(kestro.robots, model)()
    planner = Planner(Environment(robot), DT)
    q = robot.default_position
    for joint in range(len(q)):
        for name, offset in edge_offsets().items():
            goal = nudged(q, joint, offset)
            for kind in (Motion, LinearMotion):
                trajectory = planner.plan(kind(robot, q, goal))
                where = f"{kind.__name__}, joint {joint}, {name}"
                assert isinstance(trajectory, Trajectory), f"{where}: {trajectory}"
                assert trajectory.positions[0] == q and trajectory.positions[-1] == goal, where
                assert trajectory.velocities[-1] == [0.0] * len(q), where
                assert within_limits(robot, trajectory), where
                if max(abs(a - b) for a, b in zip(goal, q)) <= 1e-9:
                    expect_reached(trajectory, q, goal)


def test_another_configuration_of_the_start_pose_is_no_linear_motion():
    # A full turn of the wrist leaves the TCP where it is: a joint motion turns it, a line cannot.
    robot = kestro.robots.UniversalUR5e()
    planner = Planner(Environment(robot), DT)
    q = robot.default_position
    goal = q[:5] + [q[5] + 2 * math.pi]
    assert isinstance(planner.plan(Motion(robot, q, goal)), Trajectory)
    refused = planner.plan(LinearMotion(robot, q, goal))
    assert not isinstance(refused, Trajectory)
    assert "the goal pose is the start pose, but the goal's joint configuration is not the start's (6.28319 rad apart)" in str(refused)
