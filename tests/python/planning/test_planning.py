import asyncio
import random
import threading
import time

import pytest

import kestro
from kestro import (
    Box,
    CartesianRegion,
    CartesianRegionBound,
    CartesianWaypoint,
    Environment,
    Frame,
    LinearMotion,
    LinearSection,
    LowLevelMotion,
    Motion,
    Planner,
    PlanningError,
    Region,
    Trajectory,
    Waypoint,
)
from kestro.robots import FrankaPanda, KukaIiwa7, UniversalUR5e

DT = 0.01
UR_HOME = [0.0, -1.57, 1.57, -1.57, -1.57, 0.0]


def random_free(env, robot, rng):
    """A collision-free joint position drawn uniformly within the limits and within +-2.8 rad.

    Beyond half a turn an elbow folds through its own arm: positions there lie in pockets of the
    free space that no motion reaches from the others.
    """
    lo = [max(a, -2.8) for a in robot.min_position]
    hi = [min(b, 2.8) for b in robot.max_position]
    for _ in range(20000):
        q = [rng.uniform(a, b) for a, b in zip(lo, hi)]
        if not env.check_collision(robot, q):
            return q
    raise AssertionError("no free position found")


def check_invariants(trajectory, robot, env, start, goal, *, ignore_collisions=False, dt=DT, v0=None, v1=None):
    assert isinstance(trajectory, Trajectory), trajectory
    n = robot.degrees_of_freedom
    pos, vel, acc, times = trajectory.positions, trajectory.velocities, trajectory.accelerations, trajectory.times
    assert pos[0] == list(start) and pos[-1] == list(goal)
    assert vel[0] == (list(v0) if v0 else [0.0] * n) and vel[-1] == (list(v1) if v1 else [0.0] * n)
    if not v0 and not v1:
        assert acc[0] == [0.0] * n and acc[-1] == [0.0] * n
    for k, t in enumerate(times):
        assert t == pytest.approx(k * dt, abs=1e-9)
    assert trajectory.duration == pytest.approx(times[-1], abs=1e-12)
    assert round(trajectory.duration / dt) == pytest.approx(trajectory.duration / dt, abs=1e-6)
    vmax, amax, jmax = robot.max_velocity, robot.max_acceleration, robot.max_jerk
    lo, hi = robot.min_position, robot.max_position
    for k in range(len(times)):
        for j in range(n):
            assert abs(vel[k][j]) <= vmax[j] * (1 + 1e-9), (k, j)
            assert abs(acc[k][j]) <= amax[j] * (1 + 1e-9), (k, j)
            assert lo[j] - 1e-9 <= pos[k][j] <= hi[j] + 1e-9
            if k:
                assert abs(acc[k][j] - acc[k - 1][j]) / dt <= jmax[j] * (1 + 1e-6), (k, j)
        if not ignore_collisions:
            assert not env.check_collision(robot, pos[k]), k


def scene(robot, rng, boxes=4):
    """The robot among a few boxes that leave its base free."""
    env = Environment(robot)
    for _ in range(boxes):
        while True:
            x, y = rng.uniform(-0.8, 0.8), rng.uniform(-0.8, 0.8)
            if x * x + y * y > 0.35**2:
                break
        env.add_obstacle(Box(0.15, 0.15, 0.15), Frame.from_translation(x, y, rng.uniform(0.1, 0.7)))
    return env


def wall_problem():
    """A UR5e whose straight joint-space motion is blocked by a wall."""
    robot = UniversalUR5e()
    env = Environment(robot)
    # Upright, radial, where the tool passes halfway between start and goal.
    env.add_obstacle(Box(0.3, 0.04, 0.3), Frame.from_euler(-0.4264, -0.1439, 0.5, 0.0, 0.0, -2.816))
    start = [-1.2, -1.8, 1.8, -1.57, -1.57, 0.0]
    goal = [1.2, -1.8, 1.8, -1.57, -1.57, 0.0]
    assert not env.check_collision(robot, start) and not env.check_collision(robot, goal)
    return robot, env, start, goal


@pytest.mark.parametrize("model", [UniversalUR5e, FrankaPanda, KukaIiwa7])
def test_random_problems_keep_every_invariant(model):
    rng = random.Random(model.__name__)
    checked = 0
    for index in range(80):
        robot = model()
        env = scene(robot, rng)
        planner = Planner(env, DT)
        planner.set_seed(index)
        planner.max_calculation_duration = 2.0
        start, goal = random_free(env, robot, rng), random_free(env, robot, rng)
        result = planner.plan(Motion("reach", start, goal))
        if result == PlanningError.PathNotFound:
            continue  # a goal enclosed by boxes and its own links; counted below
        check_invariants(result, robot, env, start, goal)
        assert result.motion == "reach"
        assert planner.last_intermediate_positions[0] == start
        assert planner.last_intermediate_positions[-1] == goal
        checked += 1
    assert checked >= 76


def test_searched_path_goes_around_the_wall():
    robot, env, start, goal = wall_problem()
    planner = Planner(env, DT)
    trajectory = planner.plan(start, goal)
    check_invariants(trajectory, robot, env, start, goal)
    assert len(planner.last_intermediate_positions) > 2  # not the straight segment
    assert planner.last_calculation_duration > 0.0


def test_same_seed_same_trajectory_and_threads_share_nothing():
    robot, env, start, goal = wall_problem()

    def solve(seed):
        planner = Planner(env, DT)
        planner.set_seed(seed)
        return planner.plan(start, goal).positions

    reference = solve(3)
    assert solve(3) == reference
    results = [None] * 6
    threads = [threading.Thread(target=lambda i=i: results.__setitem__(i, solve(3))) for i in range(6)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(r == reference for r in results)


@pytest.mark.parametrize("scaled", [[1e200, 1e200, 0.0], [1e-300, 1e-300, 0.0]], ids=["huge", "tiny"])
def test_an_orientation_target_of_any_length_keeps_its_direction(scaled):
    robot, env, start, goal = wall_problem()

    def solve(target):
        planner = Planner(env, DT)
        planner.set_seed(5)
        motion = Motion("turned", start, goal)
        motion.orientation_loss_weight = 1.0
        motion.orientation_target = target
        return planner.plan(motion).positions

    assert solve(scaled) == solve([1.0, 1.0, 0.0])


def test_boundary_velocity_of_waypoints():
    robot = UniversalUR5e()
    env = Environment(robot)
    start = Waypoint(UR_HOME, [0.2, 0.0, 0.0, 0.0, 0.0, 0.0])
    goal_q = [0.8, -1.2, 1.2, -1.57, -1.57, 0.3]
    goal = Waypoint(goal_q, [0.0, 0.1, 0.0, 0.0, 0.0, 0.0])
    trajectory = Planner(env, DT).plan(start, goal)
    check_invariants(trajectory, robot, env, UR_HOME, goal_q, v0=start.velocity, v1=goal.velocity)


def test_cartesian_and_region_goals():
    robot = UniversalUR5e()
    env = Environment(robot)
    planner = Planner(env, DT)
    target_q = [0.5, -1.3, 1.4, -1.67, -1.57, 0.2]
    pose = robot.calculate_tcp(target_q)
    trajectory = planner.plan(UR_HOME, CartesianWaypoint(pose))
    reached = robot.calculate_tcp(trajectory.positions[-1])
    assert reached.translational_distance(pose) < 1e-6 and reached.angular_distance(pose) < 1e-6
    # A Frame converts to a Cartesian waypoint.
    assert isinstance(planner.plan(UR_HOME, pose), Trajectory)

    low, high = [q - 0.1 for q in target_q], [q + 0.1 for q in target_q]
    trajectory = planner.plan(UR_HOME, Region(low, high))
    check_invariants(trajectory, robot, env, UR_HOME, trajectory.positions[-1])
    assert all(a <= q <= b for a, q, b in zip(low, trajectory.positions[-1], high))

    region = CartesianRegion(CartesianRegionBound(-0.02, -0.02, -0.02), CartesianRegionBound(0.02, 0.02, 0.02))
    region.origin = pose
    trajectory = planner.plan(UR_HOME, region)
    end = robot.calculate_tcp(trajectory.positions[-1])
    offset = [a - b for a, b in zip(end.translation, pose.translation)]
    assert all(abs(d) <= 0.02 + 1e-6 for d in offset)


def test_multi_robot_point_plans_both_robots():
    a, b = UniversalUR5e(), UniversalUR5e()
    a.name, b.name = "a", "b"
    b.base = Frame.from_translation(1.5, 0.0, 0.0)
    env = Environment({a, b})
    planner = Planner(env, DT)
    goal_a = [0.5, -1.3, 1.4, -1.67, -1.57, 0.2]
    trajectory = planner.plan({a: UR_HOME, b: UR_HOME}, {a: goal_a, b: [-0.5, -1.4, 1.5, -1.6, -1.57, 0.0]})
    assert len(trajectory.positions[0]) == 12
    assert trajectory.positions[-1] == goal_a + [-0.5, -1.4, 1.5, -1.6, -1.57, 0.0]
    # A joint list covers every robot of the environment, in name order.
    assert planner.plan(UR_HOME, UR_HOME) == PlanningError.DegreesOfFreedom


def failure_cases():
    def wrong_dof(planner, env, robot):
        return planner.plan([0.0] * 5, UR_HOME)

    def start_outside(planner, env, robot):
        return planner.plan([7.0] + UR_HOME[1:], UR_HOME)

    def goal_outside(planner, env, robot):
        return planner.plan(UR_HOME, [7.0] + UR_HOME[1:])

    def unreachable(planner, env, robot):
        return planner.plan(UR_HOME, CartesianWaypoint(Frame.from_translation(5.0, 0.0, 0.0)))

    def goal_in_collision(planner, env, robot):
        env.add_obstacle(Box(0.2, 0.2, 0.2), robot.calculate_tcp([0.5, -1.3, 1.4, -1.67, -1.57, 0.2]))
        return planner.plan(UR_HOME, [0.5, -1.3, 1.4, -1.67, -1.57, 0.2])

    def unknown_motion(planner, env, robot):
        return planner.plan("nowhere")

    def region_start(planner, env, robot):
        return planner.plan(Region([q - 0.1 for q in UR_HOME], [q + 0.1 for q in UR_HOME]), UR_HOME)

    def no_path(planner, env, robot):
        robot, env, start, goal = wall_problem()
        planner = Planner(env, DT)
        planner.pre_max_steps = 2
        return planner.plan(start, goal)

    return [
        (wrong_dof, PlanningError.DegreesOfFreedom),
        (start_outside, PlanningError.JointLimitsExceeded),
        (goal_outside, PlanningError.GoalOutsideLimits),
        (unreachable, PlanningError.InverseKinematics),
        (goal_in_collision, PlanningError.Collision),
        (unknown_motion, PlanningError.MotionNotFound),
        (region_start, PlanningError.WaypointRegionMismatch),
        (no_path, PlanningError.PathNotFound),
    ]


def limit_cases():
    """Motions that leave the joint limits: (motion maker, joint, how far past which bound, expected start of repr)."""
    return [
        (lambda robot, q: Motion(q, UR_HOME), 0, "lower", "[-8] The joint limits would be exceeded: at the start, "),
        (
            lambda robot, q: Motion(UR_HOME, q),
            2,
            "upper",
            "[-9] The goal or a waypoint lies outside the joint limits: at the goal, ",
        ),
        (
            lambda robot, q: LinearMotion("", robot, UR_HOME, q),
            4,
            "upper",
            "[-9] The goal or a waypoint lies outside the joint limits: at the goal, ",
        ),
        (
            lambda robot, q: LinearMotion("", robot, q, UR_HOME),
            1,
            "lower",
            "[-8] The joint limits would be exceeded: at the start, ",
        ),
    ]


@pytest.mark.parametrize("make, joint, bound, head", limit_cases())
def test_joint_limit_failures_name_the_joint_its_value_and_the_limit(make, joint, bound, head):
    robot = UniversalUR5e()
    robot.name = "arm"
    planner = Planner(Environment(robot), DT)
    limit = (robot.min_position if bound == "lower" else robot.max_position)[joint]
    value = limit - 1e-9 if bound == "lower" else limit + 1e-9  # just past: the texts must tell them apart
    q = list(UR_HOME)
    q[joint] = value
    result = planner.plan(make(robot, q))
    assert repr(result) == (
        f"{head}joint {joint} of the robot 'arm' is at {value!r}, "
        f"{'below its lower' if bound == 'lower' else 'above its upper'} limit {limit!r}"
    )


@pytest.mark.parametrize("make, expected", failure_cases(), ids=lambda v: getattr(v, "__name__", None))
def test_failures_are_returned_with_their_code(make, expected):
    robot = UniversalUR5e()
    env = Environment(robot)
    result = make(Planner(env, DT), env, robot)
    assert isinstance(result, PlanningError) and result == expected and result is not expected
    assert result.description.startswith(expected.description)


def test_robot_outside_the_environment_is_misuse():
    planner = Planner(UniversalUR5e(), DT)
    with pytest.raises(kestro.KestroError):
        planner.plan(Motion("m", UniversalUR5e(), UR_HOME, UR_HOME))


def test_motion_waypoints_sections_and_ignored_collisions():
    robot = UniversalUR5e()
    env = Environment(robot)
    planner = Planner(env, DT)
    waypoint = [0.4, -1.4, 1.2, -1.57, -1.57, 0.0]
    goal = [0.8, -1.2, 1.2, -1.57, -1.57, 0.3]
    motion = Motion("via", robot, UR_HOME, goal)
    motion.waypoints = [waypoint]
    trajectory = planner.plan(motion)
    check_invariants(trajectory, robot, env, UR_HOME, goal)
    assert waypoint in trajectory.positions

    motion = Motion("sections", robot, UR_HOME, goal)
    motion.linear_retraction = LinearSection(Frame.from_translation(0.0, 0.0, -0.05))
    motion.linear_approach = LinearSection(Frame.from_translation(0.0, 0.0, -0.05))
    trajectory = planner.plan(motion)
    check_invariants(trajectory, robot, env, UR_HOME, goal)
    vertices = planner.last_intermediate_positions
    # The retraction moves the tool along its z-axis: every vertex up to the section's end lies on that line.
    start_pose = robot.calculate_tcp(UR_HOME)
    line = [start_pose * Frame.from_translation(0.0, 0.0, -0.05 * k / 100) for k in range(101)]
    ends = [k for k, v in enumerate(vertices) if robot.calculate_tcp(v).translational_distance(line[-1]) < 1e-6]
    assert ends, "the retraction's end is a vertex"
    for v in vertices[: ends[0] + 1]:
        assert min(robot.calculate_tcp(v).translational_distance(p) for p in line) < 1e-3

    # Inside an obstacle: refused unless collisions are ignored.
    env.add_obstacle(Box(0.3, 0.3, 0.3), robot.calculate_tcp(UR_HOME))
    assert planner.plan(Motion("blocked", robot, UR_HOME, goal)) == PlanningError.Collision
    free = Motion("free", robot, UR_HOME, goal)
    free.ignore_collisions = True
    check_invariants(planner.plan(free), robot, env, UR_HOME, goal, ignore_collisions=True)


def test_stored_motions_by_name():
    robot = UniversalUR5e()
    planner = Planner(robot, DT)
    goal = [0.8, -1.2, 1.2, -1.57, -1.57, 0.3]
    planner.add_motion(Motion("stored", Region([q - 0.1 for q in UR_HOME], [q + 0.1 for q in UR_HOME]), goal))
    assert planner.plan("stored") == PlanningError.WaypointRegionMismatch
    trajectory = planner.plan("stored", start=UR_HOME)
    assert trajectory.motion == "stored" and trajectory.positions[0] == UR_HOME


def test_low_level_motion_through_intermediate_positions():
    robot = UniversalUR5e()
    env = Environment(robot)
    env.add_obstacle(Box(0.3, 0.3, 0.3), robot.calculate_tcp(UR_HOME))  # not checked
    motion = LowLevelMotion("low", robot)
    goal = [0.8, -1.2, 1.2, -1.57, -1.57, 0.3]
    middle = [0.4, -1.4, 1.3, -1.57, -1.57, 0.1]
    motion.start, motion.goal = UR_HOME, goal
    motion.intermediate_positions = [middle]
    motion.minimum_duration = 3.0
    trajectory = Planner(env, DT).plan(motion)
    check_invariants(trajectory, robot, env, UR_HOME, goal, ignore_collisions=True)
    assert trajectory.duration >= 3.0 and middle in trajectory.positions and trajectory.motion == "low"
    motion.intermediate_positions = [[0.0] * 5]
    assert Planner(env, DT).plan(motion) == PlanningError.DegreesOfFreedom


def test_sequence_starts_each_motion_where_the_last_ended():
    robot = UniversalUR5e()
    planner = Planner(robot, DT)
    first, second = [0.8, -1.2, 1.2, -1.57, -1.57, 0.3], [-0.5, -1.4, 1.5, -1.6, -1.57, 0.0]
    low = LowLevelMotion("back", robot)
    low.goal = UR_HOME
    result = planner.plan([Motion("one", robot, UR_HOME, first), Motion("two", robot, [0.0] * 6, second), low])
    assert [t.motion for t in result] == ["one", "two", "back"]
    assert result[1].positions[0] == first and result[2].positions[0] == second and result[2].positions[-1] == UR_HOME
    assert planner.plan([]) == []
    failing = planner.plan([Motion("one", robot, UR_HOME, first), Motion("bad", robot, UR_HOME, [9.0] * 6)])
    assert failing == PlanningError.GoalOutsideLimits


def test_plan_path_gives_the_checked_vertices():
    robot, env, start, goal = wall_problem()
    planner = Planner(env, DT)
    command = planner.plan_path(Motion(start, goal))
    assert isinstance(command, kestro.PathCommand)
    assert command.start == start and command.segments[-1].goal == goal
    assert [s.goal for s in command.segments] == planner.last_intermediate_positions[1:]
    assert all(s.blending == 0.0 for s in command.segments)
    assert planner.plan_path(Motion(start, [9.0] * 6)) == PlanningError.GoalOutsideLimits


def test_futures_with_a_real_planner():
    robot, env, start, goal = wall_problem()
    planner = Planner(env, DT)
    future = planner.plan_async(start, goal)
    future.wait()
    first, second = future.get(), future.get()
    assert first is not second and first.positions == second.positions
    with pytest.raises(StopIteration) as stop:
        next(future)
    assert stop.value.value.positions == first.positions

    failing = planner.plan_async(Motion(start, [9.0] * 6))
    assert failing.get() == PlanningError.GoalOutsideLimits

    async def main():
        return await planner.plan_async(Motion("async", start, goal))

    assert asyncio.run(main()).motion == "async"

    # The planner lives on while its future is pending, even when Python drops it.
    slow = Planner(env, DT)
    slow.min_calculation_duration = 1.0  # pending for that long after it was asked
    pending = slow.plan_async(start, goal)
    del slow
    assert next(pending) is None
    assert isinstance(pending.get(), Trajectory)


def test_plan_releases_the_interpreter_lock():
    robot = UniversalUR5e()
    planner = Planner(robot, DT)
    planner.min_calculation_duration = 1.0
    entered, done = threading.Event(), threading.Event()

    def worker():
        entered.set()
        planner.plan(UR_HOME, [0.5, -1.3, 1.4, -1.67, -1.57, 0.2])
        done.set()

    thread = threading.Thread(target=worker)
    thread.start()
    entered.wait()
    # Each tick needs the interpreter lock back after a sleep: a plan that held the lock would
    # let one or two through before it ended, not a second's worth.
    ticks = 0
    while not done.is_set():
        ticks += 1
        time.sleep(0.001)
    thread.join()
    assert planner.last_calculation_duration >= 1.0
    assert ticks > 10


def test_moving_robots_are_checked_at_matching_times():
    a, b = UniversalUR5e(), UniversalUR5e()
    a.name, b.name = "a", "b"
    b.base = Frame.from_translation(-0.9, 0.0, 0.0)
    env = Environment({a, b})
    # Find where b, reaching over, would hit a at its start.
    rng = random.Random(1)
    parked = [3.0, -1.57, 0.0, 0.0, 0.0, 0.0]
    env.update_joint_position(b, parked)
    start = UR_HOME
    assert not env.check_collision(a, start)
    for _ in range(5000):
        q = [rng.uniform(lo, hi) for lo, hi in zip(b.min_position, b.max_position)]
        env.update_joint_position(b, q)
        if env.check_collision(a, start) and not env.check_collision(b, q):
            break
    else:
        pytest.skip("no blocking position found")
    blocking = q
    env.update_joint_position(b, parked)

    stay = Trajectory.__new__(Trajectory)
    stay.__setstate__((6, "", "", 1.0, [0.0, 1.0], [blocking, blocking], [[0.0] * 6] * 2, [[0.0] * 6] * 2))
    planner = Planner(env, DT)
    goal = [0.5, -1.3, 1.4, -1.67, -1.57, 0.2]
    motion = Motion("m", a, start, goal)
    assert isinstance(planner.plan(motion), Trajectory)
    planner.dynamic_robot_trajectories = [kestro.DynamicRobotTrajectory(stay, b, 0.0)]
    assert planner.plan(motion) == PlanningError.Collision


def test_overloads_and_signatures():
    lines = [line for line in Planner.plan.__doc__.splitlines() if line[:1].isdigit() and ". plan(" in line]
    assert [line.split("(self: kestro.Planner, ")[1].split(":")[0] for line in lines] == [
        "start",
        "name",
        "motion",
        "motion",
        "motion",
        "motion",
        "motion",
        "motions",
    ]
    assert "-> Expected[list[kestro.Trajectory], kestro.PlanningError]" in lines[-1]
    assert "offset: kestro.Frame = Frame()" in Planner.transfer_trajectory.__doc__
    planner = Planner(UniversalUR5e(), DT)
    with pytest.raises(TypeError):
        planner.plan(Motion(UR_HOME, UR_HOME), start=Region(UR_HOME, UR_HOME))
    with pytest.raises(TypeError):
        planner.plan("abc".encode(), None, None, None)
    # Lists of ints convert in the second pass.
    assert isinstance(planner.plan([0, -1, 1, -1, -1, 0], [0, -1, 1, -1, -1, 0]), Trajectory)
