"""What a failed plan says: the code, and a text that names where and what collides and reads true
with the code's description; values that are not finite, refused as misuse; what a path-following
plan reports back."""

import math
import random
import re

import pytest

from kestro import (
    BimanualMotion,
    Box,
    CartesianRegion,
    CartesianRegionBound,
    CartesianWaypoint,
    DynamicRobotTrajectory,
    Environment,
    Frame,
    LinearMotion,
    LinearPath,
    LinearSection,
    LowLevelMotion,
    Motion,
    Obstacle,
    Path,
    PathFollowingMotion,
    Planner,
    PlanningError,
    Sphere,
    Trajectory,
    Waypoint,
)
from kestro.exceptions import KestroError
from kestro.robots import ABBYuMiIRB14000, UniversalUR5e

DT = 0.004
START = [-1.2, -1.8, 1.8, -1.57, -1.57, 0.0]
GOAL = [1.2, -1.8, 1.8, -1.57, -1.57, 0.0]
MID = [0.0, -1.5, 1.5, -1.57, -1.57, 0.0]
BACK = [2.6, -1.8, 1.8, -1.57, -1.57, 0.0]
LINK = r"link \d \('UniversalUR5e link \d'\)"
BALL = "the obstacle 'ball' (sphere)"


def arm(name="arm"):
    robot = UniversalUR5e()
    robot.name = name
    return robot


def tcp(robot, q, x=0.0, y=0.0, z=0.0):
    """The TCP's pose at q, moved by (x, y, z) in the TCP's frame."""
    return robot.calculate_tcp(q) * Frame.from_translation(x, y, z)


def planner_with(robot, *obstacles, delta_time=DT):
    """A planner for the robot among (name, shape, pose) obstacles; an empty name adds an unnamed one."""
    env = Environment(robot)
    for name, shape, pose in obstacles:
        if name:
            env.add_obstacle(name, shape, pose)
        else:
            env.add_obstacle(shape, pose)
    return Planner(env, delta_time)


def ball_at(robot, q, **offset):
    return ("ball", Sphere(0.03), tcp(robot, q, **offset))


def blocking_robots():
    """Robot a, and robot b at a position where it collides with a at START."""
    a, b = arm("a"), arm("b")
    b.base = Frame.from_translation(-0.9, 0.0, 0.0)
    env = Environment({a, b})
    rng = random.Random(1)
    for _ in range(5000):
        q = [rng.uniform(lo, hi) for lo, hi in zip(b.min_position, b.max_position)]
        env.update_joint_position(b, q)
        if env.check_collision(a, START) and not env.check_collision(b, q):
            return a, b, env, q
    pytest.skip("no blocking position found")


def stored_robot_in_the_way():
    a, _, env, _ = blocking_robots()
    return Planner(env, DT).plan(Motion(a, START, GOAL))


def moving_robot_in_the_way():
    a, b, env, q = blocking_robots()
    env.update_joint_position(b, [3.0, -1.57, 0.0, 0.0, 0.0, 0.0])  # parked out of the way
    stay = Trajectory.__new__(Trajectory)
    stay.__setstate__((6, "", "", 1.0, [0.0, 1.0], [q, q], [[0.0] * 6] * 2, [[0.0] * 6] * 2))
    planner = Planner(env, DT)
    planner.dynamic_robot_trajectories = [DynamicRobotTrajectory(stay, b, 0.0)]
    return planner.plan(Motion(a, START, GOAL))


def self_collision_at_the_start():
    robot = arm()
    env = Environment(robot)
    rng = random.Random(3)
    while True:
        q = [rng.uniform(lo, hi) for lo, hi in zip(robot.min_position, robot.max_position)]
        if env.check_collision(robot, q):
            return Planner(env, DT).plan(Motion(robot, q, GOAL))


def tool_in_the_way(field, name):
    """A 20 cm tool beyond the flange, and a ball only the tool reaches."""
    robot = arm()
    setattr(robot, field, Obstacle(name, Box(0.04, 0.04, 0.2), Frame.from_translation(0.0, 0.0, 0.15)))
    return planner_with(robot, ball_at(robot, START, z=0.22)).plan(Motion(robot, START, GOAL))


def linear_section_in_the_way(section):
    robot = arm()
    motion = Motion(robot, START, GOAL) if section == "retraction" else Motion(robot, GOAL, START)
    setattr(motion, f"linear_{section}", LinearSection(Frame.from_translation(0.0, 0.0, 0.2)))
    return planner_with(robot, ball_at(robot, START, z=0.12)).plan(motion)


def line_through_a_ball():
    robot = arm()
    target = Frame.from_translation(0.0, 0.3, 0.0) * robot.calculate_tcp(START)
    ball = ("ball", Sphere(0.05), Frame.from_translation(0.0, 0.15, 0.0) * robot.calculate_tcp(START))
    line = LinearMotion("line", robot, START, CartesianWaypoint(target))
    line.ignore_collisions = False
    return planner_with(robot, ball).plan(line)


def line_through_a_plate_between_samples():
    """A 1 mm sphere at the flange crosses a 0.5 mm plate between two samples 5 cm apart in time."""
    robot = arm()
    robot.link_obstacles = [Obstacle(Box(0, 0, 0)) for _ in range(6)] + [Obstacle("tip", Sphere(0.001))]
    at = robot.calculate_tcp(START)
    plate = ("plate", Box(0.2, 0.0005, 0.2), Frame.from_translation(0.0, 0.0917, 0.0) * at)
    line = LinearMotion("line", robot, START, CartesianWaypoint(Frame.from_translation(0.0, 0.3, 0.0) * at))
    line.ignore_collisions = False
    return planner_with(robot, plate, delta_time=0.05).plan(line)


def bimanual_waypoint_in_collision():
    """The search's own refusal of a waypoint (a bimanual motion checks none before it searches)."""
    robot = ABBYuMiIRB14000()
    home = robot.left.default_position, robot.right.default_position
    via = list(home[0])
    via[0] -= 1.0
    env = Environment(robot)
    env.add_obstacle("post", Sphere(0.02), robot.left.calculate_tcp(via))
    at_home = dict(zip((robot.left, robot.right), home))
    motion = BimanualMotion(robot, at_home, at_home)
    motion.waypoints = [{robot.left: via, robot.right: home[1]}]
    return Planner(env, DT).plan(motion)


def too_fast_along_a_path():
    robot = arm()
    path = Path(LinearPath(tcp(robot, START), tcp(robot, START, z=-0.2)))
    motion = PathFollowingMotion("", robot, path, 5.0)
    motion.soft_failure = False
    return Planner(robot, DT).plan(motion)


def sequence_failing_at(index, names):
    """Three motions of one arm, each from where the last ended; motion `index` ends in a ball."""
    robot = arm()
    goals = [MID, GOAL, START]
    goals[index] = BACK
    motions = [Motion(name, robot, start, goal) for name, start, goal in zip(names, [START, *goals[:2]], goals)]
    return planner_with(robot, ball_at(robot, BACK)).plan(motions)


def low_level_motion_failing_in_a_sequence():
    robot = arm()
    jog = LowLevelMotion("jog", robot)
    jog.start, jog.goal = MID, GOAL
    jog.intermediate_positions = [[0.0, 0.0]]
    return Planner(robot, DT).plan([Motion("reach", robot, START, MID), jog])


FAILURES = {
    # name: (plan, code, pattern of the text after the code's description)
    "start in collision": (
        lambda: planner_with(arm(), ball_at(arm(), START)).plan(Motion(START, GOAL)),
        PlanningError.Collision,
        rf"at the start, {LINK} of the robot 'arm' collides with {re.escape(BALL)}",
    ),
    "goal in collision": (
        lambda: planner_with(arm(), ball_at(arm(), GOAL)).plan(Motion(START, GOAL)),
        PlanningError.Collision,
        rf"at the goal, {LINK} of the robot 'arm' collides with {re.escape(BALL)}",
    ),
    "Cartesian goal in collision at every solution": (
        lambda: planner_with(arm(), ball_at(arm(), GOAL)).plan(Motion(START, CartesianWaypoint(tcp(arm(), GOAL)))),
        PlanningError.Collision,
        r"at the goal, every one of the 8 inverse-kinematics solutions collides; at the nearest, "
        rf"link 6 \('UniversalUR5e link 6'\) of the robot 'arm' collides with {re.escape(BALL)}",
    ),
    "waypoint in collision": (
        lambda: planner_with(arm(), ball_at(arm(), MID)).plan(motion_via(MID)),
        PlanningError.Collision,
        rf"at waypoint 0, {LINK} of the robot 'arm' collides with {re.escape(BALL)}",
    ),
    "unnamed obstacle": (
        lambda: planner_with(arm(), ("", Box(0.05, 0.05, 0.05), tcp(arm(), START))).plan(Motion(START, GOAL)),
        PlanningError.Collision,
        rf"at the start, {LINK} of the robot 'arm' collides with an unnamed obstacle \(box\)",
    ),
    "end effector": (
        lambda: tool_in_the_way("end_effector", "gripper"),
        PlanningError.Collision,
        rf"at the start, the end effector 'gripper' of the robot 'arm' collides with {re.escape(BALL)}",
    ),
    "item": (
        lambda: tool_in_the_way("item", "part"),
        PlanningError.Collision,
        rf"at the start, the item 'part' of the robot 'arm' collides with {re.escape(BALL)}",
    ),
    "itself": (
        self_collision_at_the_start,
        PlanningError.Collision,
        rf"at the start, {LINK} of the robot 'arm' collides with {LINK} of the robot 'arm'",
    ),
    "another robot": (
        stored_robot_in_the_way,
        PlanningError.Collision,
        rf"at the start, {LINK} of the robot 'a' collides with {LINK} of the robot 'b'",
    ),
    "dual-arm waypoint": (
        bimanual_waypoint_in_collision,
        PlanningError.Collision,
        r"at waypoint 0, link \d \('ABBYuMiIRB14000Left link \d'\) of the arm 'left' of the unnamed robot "
        r"\(ABBYuMiIRB14000\) collides with the obstacle 'post' \(sphere\)",
    ),
    "moving robot": (
        moving_robot_in_the_way,
        PlanningError.Collision,
        rf"meeting a moving robot at 0 s, {LINK} of the robot 'a' collides with {LINK} of the robot 'b'",
    ),
    "linear retraction": (
        lambda: linear_section_in_the_way("retraction"),
        PlanningError.Collision,
        rf"on the linear retraction, {LINK} of the robot 'arm' collides with {re.escape(BALL)}",
    ),
    "linear approach": (
        lambda: linear_section_in_the_way("approach"),
        PlanningError.Collision,
        rf"on the linear approach, {LINK} of the robot 'arm' collides with {re.escape(BALL)}",
    ),
    "collision at a time": (
        line_through_a_ball,
        PlanningError.Collision,
        rf"at 0\.\d+ s, {LINK} of the robot 'arm' collides with {re.escape(BALL)}",
    ),
    "collision between samples": (
        line_through_a_plate_between_samples,
        PlanningError.Collision,
        r"between (0\.\d+) s and (0\.\d+) s, link 6 \('tip'\) of the robot 'arm' collides with "
        r"the obstacle 'plate' \(box\)",
    ),
    "first motion of a sequence": (
        lambda: sequence_failing_at(0, ["reach", "pass", "settle"]),
        PlanningError.Collision,
        rf"the motion 'reach' \(1 of 3\): at the goal, {LINK} of the robot 'arm' collides with {re.escape(BALL)}",
    ),
    "later motion of a sequence": (
        lambda: sequence_failing_at(2, ["reach", "pass", "settle"]),
        PlanningError.Collision,
        rf"the motion 'settle' \(3 of 3\): at the goal, {LINK} of the robot 'arm' collides with {re.escape(BALL)}",
    ),
    "first unnamed motion of a sequence": (
        lambda: sequence_failing_at(0, ["", "", ""]),
        PlanningError.Collision,
        rf"motion 1 of 3: at the goal, {LINK} of the robot 'arm' collides with {re.escape(BALL)}",
    ),
    "later unnamed motion of a sequence": (
        lambda: sequence_failing_at(2, ["", "", ""]),
        PlanningError.Collision,
        rf"motion 3 of 3: at the goal, {LINK} of the robot 'arm' collides with {re.escape(BALL)}",
    ),
    "low-level motion of a sequence": (
        low_level_motion_failing_in_a_sequence,
        PlanningError.DegreesOfFreedom,
        r"the motion 'jog' \(2 of 2\): an intermediate position has 2 values where the robots have 6 degrees of "
        r"freedom",
    ),
    "path velocity": (
        too_fast_along_a_path,
        PlanningError.JointLimitsExceeded,
        r"the path velocity 5 m/s breaks the joint limits; at most 0\.\d+ m/s is feasible",
    ),
    "step cap": (
        lambda: Planner(arm(), 1e-8).plan(Motion(START, GOAL)),
        PlanningError.PathNotFound,
        r"the path could not be timed: the trajectory would take (\d+) time steps of 1e-08 s \(([\d.]+) s\); "
        r"a trajectory holds at most 10000000 samples",
    ),
}


def motion_via(waypoint):
    motion = Motion(START, GOAL)
    motion.waypoints = [waypoint]
    return motion


@pytest.mark.parametrize("plan, code, detail", FAILURES.values(), ids=FAILURES.keys())
def test_a_failure_names_where_and_what_under_its_code(plan, code, detail):
    result = plan()
    assert isinstance(result, PlanningError) and result == code, result
    # The code's own description comes first and the detail reads on from it.
    head = code.description + ": "
    assert result.description.startswith(head), result.description
    text = result.description[len(head) :]
    assert re.fullmatch(detail, text), result.description
    # A description that named a place would contradict a detail placed elsewhere.
    for place in ("start", "goal", "waypoint"):
        assert place not in code.description.lower() or place in text, result.description


def limit_failure_of(robot):
    goal = list(GOAL)
    goal[1] = robot.max_position[1] + 0.1
    return Planner(robot, DT).plan(Motion(START, goal)).description


def collision_failure_of(robot):
    return planner_with(robot, ball_at(robot, START)).plan(Motion(START, GOAL)).description


def environment_failure_of(robot):
    with pytest.raises(KestroError) as raised:
        Environment(UniversalUR5e()).update_joint_position(robot, START)
    return str(raised.value)


@pytest.mark.parametrize(
    "failure, text",
    [
        (limit_failure_of, "at the goal, joint 1 of the unnamed robot (UniversalUR5e) is at "),
        (collision_failure_of, " of the unnamed robot (UniversalUR5e) collides with the obstacle 'ball'"),
        (environment_failure_of, "the unnamed robot (UniversalUR5e) does not belong to the environment"),
    ],
    ids=["limit", "collision", "environment"],
)
def test_an_unnamed_robot_is_named_by_its_model_in_every_failure(failure, text):
    assert text in failure(UniversalUR5e())


def test_the_times_of_a_failure_between_samples_are_neighbouring_samples():
    text = line_through_a_plate_between_samples().description
    before, after = map(float, re.search(r"between (\S+) s and (\S+) s", text).groups())
    assert after - before == pytest.approx(0.05)


def test_the_step_cap_shows_the_steps_and_their_duration():
    text = FAILURES["step cap"][0]().description
    steps, seconds = re.search(r"take (\d+) time steps of 1e-08 s \((\S+) s\)", text).groups()
    assert int(steps) >= 10_000_000
    assert float(seconds) == pytest.approx(int(steps) * 1e-8, rel=1e-5)


# --- Values that are not finite ----------------------------------------------------------------

NAN_FRAME = Frame.from_translation(math.nan, 0.0, 0.0)


def yumi_planner():
    robot = ABBYuMiIRB14000()
    return robot, Planner(robot, DT)


def bimanual_with_a_nan_goal():
    robot, planner = yumi_planner()
    home = robot.left.default_position, robot.right.default_position
    goal = {robot.left: CartesianWaypoint(NAN_FRAME), robot.right: home[1]}
    return planner.plan(BimanualMotion(robot, {robot.left: home[0], robot.right: home[1]}, goal))


def nan_region():
    low = CartesianRegionBound(-0.1, -0.1, math.nan, 0.0, 0.0)
    return CartesianRegion(low, CartesianRegionBound(0.1, 0.1, 0.1, 0.0, 0.0))


def path_through(robot, pose):
    """A path built sound whose segment's goal is then changed: a path refuses a NaN when it is built."""
    segment = LinearPath(tcp(robot, START), tcp(robot, START, z=0.1))
    motion = PathFollowingMotion("", robot, Path(segment), 0.1)
    segment.goal = pose
    return motion


def with_section(motion, field, offset):
    setattr(motion, field, LinearSection(offset))
    return motion


def low_level(q, intermediate):
    motion = LowLevelMotion("")
    motion.start, motion.goal = Waypoint(q), Waypoint(q)
    motion.intermediate_positions = [intermediate]
    return motion


ROTATION_NAN = Frame.from_matrix([math.nan] + [0.0] * 4 + [1.0] + [0.0] * 4 + [1.0] + [0.0] * 4 + [1.0])

NOT_FINITE = {
    # name: (call with a UR5e and its planner, message after "plan: " or "plan_path: ")
    "Motion, Cartesian goal": (
        lambda r, p: p.plan(Motion(r, START, CartesianWaypoint(NAN_FRAME))),
        "plan: the pose of the goal holds nan in its translation x",
    ),
    "LinearMotion, Cartesian goal": (
        lambda r, p: p.plan(LinearMotion("", r, START, CartesianWaypoint(Frame.from_translation(0, 0, math.inf)))),
        "plan: the pose of the goal holds inf in its translation z",
    ),
    "PathFollowingMotion, path point": (
        lambda r, p: p.plan(path_through(r, NAN_FRAME)),
        "plan: the goal of segment 0 of the path holds nan in its translation x",
    ),
    "BimanualMotion, Cartesian goal of one arm": (
        lambda r, p: bimanual_with_a_nan_goal(),
        "plan: the pose of the goal for 'left' holds nan in its translation x",
    ),
    "plan_path": (
        lambda r, p: p.plan_path(Motion(r, START, CartesianWaypoint(NAN_FRAME))),
        "plan_path: the pose of the goal holds nan in its translation x",
    ),
    "plan_async": (
        lambda r, p: p.plan_async(Motion(r, START, CartesianWaypoint(NAN_FRAME))).get(),
        "plan: the pose of the goal holds nan in its translation x",
    ),
    "Cartesian region bound": (
        lambda r, p: p.plan(Motion(r, START, nan_region())),
        "plan: the lower bound of the goal holds nan in z",
    ),
    "rotation": (
        lambda r, p: p.plan(Motion(r, START, CartesianWaypoint(ROTATION_NAN))),
        "plan: the pose of the goal holds nan in its rotation (row 0, column 0)",
    ),
    "Cartesian velocity": (
        lambda r, p: p.plan(Motion(r, START, CartesianWaypoint(tcp(r, GOAL), NAN_FRAME))),
        "plan: the velocity of the goal holds nan in its translation x",
    ),
    "reference configuration": (
        lambda r, p: p.plan(Motion(r, START, CartesianWaypoint(tcp(r, GOAL), [math.nan] * 6))),
        "plan: the reference configuration of the goal holds nan at index 0",
    ),
    "joint start": (
        lambda r, p: p.plan([0.1, 0.2, math.nan, 0.0, 0.0, 0.0], GOAL),
        "plan: the joint position of the start holds nan at index 2",
    ),
    "waypoint velocity": (
        lambda r, p: p.plan(Motion(r, START, Waypoint(GOAL, [math.inf] + [0.0] * 5))),
        "plan: the velocity of the goal holds inf at index 0",
    ),
    "Motion waypoint": (
        lambda r, p: p.plan(motion_via([math.nan] * 6)),
        "plan: the joint position of waypoint 0 holds nan at index 0",
    ),
    "linear section offset": (
        lambda r, p: p.plan(with_section(Motion(r, START, GOAL), "linear_approach", NAN_FRAME)),
        "plan: the offset of the linear approach holds nan in its translation x",
    ),
    "LowLevelMotion, intermediate position": (
        lambda r, p: p.plan(low_level(START, [0.0, -math.inf, 0.0, 0.0, 0.0, 0.0])),
        "plan: the joint position of intermediate position 0 holds -inf at index 1",
    ),
    "refused before a collision is found": (
        lambda r, p: planner_with(r, ball_at(r, START)).plan(Motion(r, START, CartesianWaypoint(NAN_FRAME))),
        "plan: the pose of the goal holds nan in its translation x",
    ),
}


@pytest.mark.parametrize("call, message", NOT_FINITE.values(), ids=NOT_FINITE.keys())
def test_values_that_are_not_finite_are_refused_alike_for_every_motion(call, message):
    robot = UniversalUR5e()
    with pytest.raises(KestroError) as raised:
        call(robot, Planner(robot, DT))
    assert str(raised.value) == f"\n[kestro.exception.planner]\n\t{message}\n"


# --- What a path-following plan reports ------------------------------------------------------


def top_tcp_speed(robot, trajectory):
    """The largest TCP speed between samples, from forward kinematics."""
    points = [robot.calculate_tcp(q).translation for q in trajectory.positions]
    return max(
        math.dist(a, b) / (t1 - t0)
        for a, b, t0, t1 in zip(points, points[1:], trajectory.times, trajectory.times[1:])
    )


@pytest.mark.parametrize(
    "length, velocity, soft_failure",
    [
        (0.2, 5.0, True),  # too short to reach the feasible velocity: the top speed is lower
        (0.6, 5.0, True),  # cruises at the feasible velocity
        (0.3, 0.1, False),  # cruises at the velocity asked for
        (0.3, 0.1, True),
    ],
)
def test_feasible_velocity_is_the_speed_the_trajectory_reaches(length, velocity, soft_failure):
    robot = arm()
    path = Path(LinearPath(tcp(robot, START), tcp(robot, START, y=length)))
    motion = PathFollowingMotion("", robot, path, velocity)
    motion.soft_failure = soft_failure
    motion.feasible_velocity = 123.0  # whatever it held before
    trajectory = Planner(robot, DT).plan(motion)
    assert isinstance(trajectory, Trajectory), trajectory
    top = top_tcp_speed(robot, trajectory)
    assert motion.feasible_velocity == pytest.approx(top, rel=0.05)
    assert motion.feasible_velocity <= velocity
    assert motion.velocity == velocity


def test_a_failed_path_following_plan_leaves_feasible_velocity():
    robot = arm()
    path = Path(LinearPath(tcp(robot, START), tcp(robot, START, z=-0.2)))
    motion = PathFollowingMotion("", robot, path, 5.0)
    motion.soft_failure = False
    assert Planner(robot, DT).plan(motion) == PlanningError.JointLimitsExceeded
    assert motion.feasible_velocity == 5.0
