"""One planning call: its budget, its deadline, its record, and plans running beside other threads."""

import asyncio
import gc
import math
import random
import threading
import time

import pytest

import kestro
from kestro import (
    BimanualMotion,
    Box,
    CartesianWaypoint,
    DynamicRobotTrajectory,
    Environment,
    Frame,
    LinearMotion,
    LowLevelMotion,
    Motion,
    Path,
    PathCommand,
    PathFollowingMotion,
    Planner,
    PlanningError,
    Sphere,
    Trajectory,
)
from kestro.exceptions import KestroError
from kestro.robots import ABBYuMiIRB14000, FrankaPanda, UniversalUR5e

DT = 0.01
UR_HOME = [0.0, -1.57, 1.57, -1.57, -1.57, 0.0]
UR_GOAL = [0.5, -1.3, 1.4, -1.67, -1.57, 0.2]


def clutter():
    """A Panda among boxes and spheres, where a search takes tens of milliseconds."""
    robot = FrankaPanda()
    env = Environment(robot)
    env.add_obstacle(Box(0.8, 1.4, 0.04), Frame.from_translation(0.65, 0.0, -0.02))
    env.add_obstacle(Box(0.1, 0.1, 0.1), Frame.from_translation(0.5, 0.2, 0.4))
    env.add_obstacle(Box(0.1, 0.1, 0.1), Frame.from_translation(0.5, -0.2, 0.4))
    env.add_obstacle(Sphere(0.08), Frame.from_translation(0.0, 0.5, 0.5))
    env.add_obstacle(Sphere(0.08), Frame.from_translation(-0.4, -0.3, 0.6))
    start = [-1.524, -0.844, -0.626, -0.901, -1.768, 1.174, -2.51]
    goal = [0.781, -0.495, 2.763, -2.401, 2.664, 2.744, 1.025]
    return robot, env, start, goal


def slow_planner(robot_or_env, seconds):
    planner = Planner(robot_or_env, DT)
    planner.min_calculation_duration = seconds
    return planner


class TestFutures:
    # A plan that waits out min_calculation_duration has not recorded anything until it ends: a
    # duration of 0 shows that nothing waited for it.

    def test_dropping_a_pending_future_returns_at_once(self):
        planner = slow_planner(UniversalUR5e(), 2.0)
        future = planner.plan_async(UR_HOME, UR_GOAL)
        assert next(future) is None
        del future  # the last reference: the handle goes now, without waiting for the plan
        assert planner.last_calculation_duration == 0.0

    def test_cancelled_await_leaves_the_event_loop_running(self):
        planner = slow_planner(UniversalUR5e(), 2.0)

        async def main():
            task = asyncio.create_task(_await(planner.plan_async(UR_HOME, UR_GOAL)))
            await asyncio.sleep(0)
            task.cancel()
            with pytest.raises(asyncio.CancelledError):
                await task
            del task
            gc.collect()
            return "ran on"

        assert asyncio.run(main()) == "ran on"
        assert planner.last_calculation_duration == 0.0

    def test_abandoned_plan_still_finishes_and_records(self):
        planner = slow_planner(UniversalUR5e(), 0.2)
        planner.plan_async(UR_HOME, UR_GOAL)  # dropped at once
        deadline = time.monotonic() + 60.0  # only against a plan that never ends
        while planner.last_calculation_duration == 0.0 and time.monotonic() < deadline:
            time.sleep(0.01)
        assert planner.last_calculation_duration >= 0.2
        assert planner.last_intermediate_positions[0] == UR_HOME


async def _await(future):
    return await future


def crate(env):
    """A crate over the whole arm: every plan of the arm that sees it fails."""
    return env.add_obstacle("crate", Box(3.0, 3.0, 3.0), Frame.from_translation(0, 0, 0))


class TestEnvironmentDuringPlans:
    def test_changes_do_not_wait_for_running_plans(self):
        robot = UniversalUR5e()
        env = Environment(robot)
        planners = [slow_planner(env, 2.0) for _ in range(8)]
        futures = [p.plan_async(UR_HOME, UR_GOAL) for p in planners]
        crate(env)
        env.safety_margin = 0.01
        env.update_robot(robot)
        # A change that waited for a plan would have let it end and record its duration.
        assert all(next(f) is None for f in futures)
        assert [p.last_calculation_duration for p in planners] == [0.0] * 8
        # Asked before the crate, they plan without it; a plan asked now sees it.
        assert all(isinstance(f.get(), Trajectory) for f in futures)
        now = Planner(env, DT).plan(UR_HOME, UR_GOAL)
        assert now == PlanningError.Collision and "'crate'" in now.description

    def test_futures_plan_the_scene_they_were_asked_in(self):
        # Their threads start late on a busy machine: what they plan must not depend on it.
        for _ in range(8):
            env = Environment(UniversalUR5e())
            planner = Planner(env, DT)
            futures = [planner.plan_async(UR_HOME, UR_GOAL) for _ in range(24)]
            crate(env)
            failed = [r for r in (f.get() for f in futures) if not isinstance(r, Trajectory)]
            assert failed == []

    def test_other_threads_run_while_plans_hold_the_environment(self):
        env = Environment(UniversalUR5e())
        planner = slow_planner(env, 2.0)
        entered = threading.Event()

        def work():
            entered.set()
            planner.plan(UR_HOME, UR_GOAL)

        worker = threading.Thread(target=work)
        worker.start()
        entered.wait()
        time.sleep(0.05)  # most likely into the plan by now; the check below holds either way
        for k in range(20):
            env.add_obstacle(Box(0.05, 0.05, 0.05), Frame.from_translation(2.0 + k, 0, 0))
        assert worker.is_alive() and planner.last_calculation_duration == 0.0
        worker.join()


class TestSettingsWhenAsked:
    def test_settings_changed_right_after_asking_do_not_apply(self):
        robot, env, start, goal = clutter()
        reference = Planner(env, 0.004)
        reference.set_seed(3)
        expected = reference.plan(start, goal)
        planner = Planner(env, 0.004)
        planner.set_seed(3)
        future = planner.plan_async(Motion(robot, start, goal))
        planner.set_seed(4)
        planner.pre_eps_steering = 0.01
        planner.pre_max_steps = 1
        planner.max_calculation_duration = 0.0  # each of these would fail the plan or change it
        result = future.get()
        assert isinstance(result, Trajectory), result
        assert result.positions == expected.positions

    def test_futures_repeat_with_the_seed_in_the_order_they_were_asked(self):
        robot, env, start, goal = clutter()
        planner = Planner(env, 0.004)
        planner.set_seed(5)
        futures = [planner.plan_async(start, goal) for _ in range(6)]
        planner.set_seed(5)
        expected = [planner.plan(start, goal).positions for _ in range(6)]
        assert len({str(positions) for positions in expected}) > 1  # each call draws a seed of its own
        assert [future.get().positions for future in futures] == expected


class TestRobotsDuringPlans:
    def test_a_plan_keeps_the_limits_it_began_with(self):
        robot = UniversalUR5e()
        env = Environment(robot)
        reference = Planner(env, DT)
        reference.set_seed(3)
        expected = reference.plan(UR_HOME, UR_GOAL)

        planner = slow_planner(env, 0.3)
        planner.set_seed(3)
        future = planner.plan_async(UR_HOME, UR_GOAL)
        robot.max_velocity = [v / 4 for v in robot.max_velocity]
        robot.min_position = [-0.1] * 6  # the start leaves the limits
        robot.base = Frame.from_translation(0.3, 0.0, 0.0)
        result = future.get()
        assert isinstance(result, Trajectory)
        assert result.positions == expected.positions
        assert isinstance(Planner(env, DT).plan(UR_HOME, UR_GOAL), kestro.PlanningError)

    def test_robot_fields_can_change_while_plans_run(self):
        # Many changes against many plans: under the sanitizers a torn read shows as a memory error.
        robot = UniversalUR5e()
        env = Environment(robot)
        lower = list(robot.min_position)
        planner = Planner(env, DT)
        goal = CartesianWaypoint(robot.calculate_tcp(UR_GOAL))
        futures = [planner.plan_async(Motion(robot, UR_HOME, goal)) for _ in range(4)]
        for k in range(400):
            robot.min_position = [v - 0.01 * (k % 3) for v in lower]
            robot.flange_to_tcp = Frame.from_translation(0.0, 0.0, 0.001 * (k % 5))
            robot.name = "arm%d" % k
        for future in futures:
            assert isinstance(future.get(), (Trajectory, kestro.PlanningError))


class TestDeadline:
    # How soon after its cap a call returns is bench/timing_goals.py's goal; here, what a cap does.

    @pytest.mark.parametrize("cap", [0.0, 0.002, 0.01])
    @pytest.mark.parametrize("member", ["plan", "plan_path"])
    def test_a_capped_call_fails_only_for_want_of_time(self, cap, member):
        robot, env, start, goal = clutter()
        for seed in range(3):
            planner = Planner(env, 0.004)
            planner.set_seed(seed)
            planner.max_calculation_duration = cap
            result = getattr(planner, member)(Motion(robot, start, goal))
            assert isinstance(result, (Trajectory, PathCommand, PlanningError))
            if isinstance(result, PlanningError) or cap == 0.0:
                assert result == PlanningError.PathNotFound and "deadline" in result.description, result

    def test_a_sequence_is_capped_as_a_whole(self):
        robot, env, start, goal = clutter()
        planner = Planner(env, 0.004)
        planner.max_calculation_duration = 0.0
        result = planner.plan([Motion(robot, start, goal), Motion(robot, goal, start)])
        assert result == PlanningError.PathNotFound and "deadline" in result.description, result

    def test_a_cartesian_line_stops_sampling_at_its_cap(self):
        robot = UniversalUR5e()
        line = LinearMotion("", robot, UR_HOME, CartesianWaypoint(robot.calculate_tcp(UR_GOAL)))
        planner = Planner(robot, 0.001)
        assert isinstance(planner.plan(line), Trajectory)
        planner.max_calculation_duration = 0.0
        result = planner.plan(line)
        assert result == PlanningError.PathNotFound
        assert "budget" in result.description

    @pytest.mark.parametrize("bad", [-0.001, -1.0, math.nan, math.inf, -math.inf])
    def test_bad_caps_are_refused(self, bad):
        planner = Planner(UniversalUR5e(), DT)
        planner.max_calculation_duration = 0.5
        with pytest.raises(KestroError, match="max_calculation_duration"):
            planner.max_calculation_duration = bad
        assert planner.max_calculation_duration == 0.5
        planner.max_calculation_duration = 0.0
        assert planner.max_calculation_duration == 0.0


def low_level(robot, start, goal):
    motion = LowLevelMotion("", robot)
    motion.start, motion.goal = start, goal
    return motion


def failing_motions(robot):
    outside = [9.0] * 6
    far_away = CartesianWaypoint(Frame.from_translation(5.0, 0.0, 0.5))
    return {
        "Motion": Motion(robot, UR_HOME, outside),
        "LinearMotion": LinearMotion("", robot, UR_HOME, far_away),
        "LowLevelMotion": low_level(robot, UR_HOME, outside),
    }


def failing_call(member):
    """A planner whose last call succeeded, and a call of `member` that fails."""
    if member in ("BimanualMotion", "plan_path Bimanual"):
        yumi = ABBYuMiIRB14000()
        planner = Planner(yumi, DT)
        whole = yumi.left.default_position + yumi.right.default_position
        free = planner.environment.get_collision_free_joint_position_nearby(whole, yumi)
        assert isinstance(planner.plan(free, free), Trajectory)
        start = {yumi.left: free[:7], yumi.right: free[7:]}
        motion = BimanualMotion(yumi, start, {yumi.left: free[:7], yumi.right: [9.0] * 7})
        plan = planner.plan if member == "BimanualMotion" else planner.plan_path
        return planner, lambda: plan(motion)
    robot = UniversalUR5e()
    planner = Planner(robot, DT)
    assert isinstance(planner.plan(UR_HOME, UR_GOAL), Trajectory)
    outside = [9.0] * 6
    far = Frame.from_translation(5.0, 0.0, 0.5)
    far_path = Path.from_waypoints([far, far * Frame.from_translation(0, 0.1, 0)], 0.0)
    calls = {
        "plan": lambda: planner.plan(UR_HOME, outside),
        "plan_path": lambda: planner.plan_path(Motion(robot, UR_HOME, outside)),
        "LinearMotion": lambda: planner.plan(LinearMotion("", robot, UR_HOME, CartesianWaypoint(far))),
        "PathFollowingMotion": lambda: planner.plan(PathFollowingMotion("", robot, far_path, 0.1)),
        "sequence": lambda: planner.plan([Motion(robot, UR_HOME, UR_GOAL), Motion(robot, UR_GOAL, outside)]),
    }
    return planner, calls[member]


class TestRecord:
    @pytest.mark.parametrize("kind", ["Motion", "LinearMotion", "LowLevelMotion"])
    def test_a_failed_call_records_and_spends_its_budget(self, kind):
        robot = UniversalUR5e()
        planner = Planner(robot, DT)
        assert isinstance(planner.plan(UR_HOME, UR_GOAL), Trajectory)
        assert planner.last_intermediate_positions
        planner.min_calculation_duration = 0.2
        started = time.perf_counter()
        result = planner.plan(failing_motions(robot)[kind])
        elapsed = time.perf_counter() - started
        assert isinstance(result, PlanningError)
        assert planner.last_intermediate_positions == []
        assert elapsed >= 0.2 and planner.last_calculation_duration >= 0.2

    def test_a_sequence_spends_one_budget_and_records_its_whole_path(self):
        robot = UniversalUR5e()
        planner = Planner(robot, DT)
        planner.min_calculation_duration = 0.3
        middle = [0.2, -1.4, 1.5, -1.6, -1.57, 0.1]
        started = time.perf_counter()
        result = planner.plan(
            [Motion(robot, UR_HOME, middle), Motion(robot, middle, UR_GOAL), Motion(robot, UR_GOAL, UR_HOME)]
        )
        elapsed = time.perf_counter() - started
        assert [type(t) for t in result] == [Trajectory] * 3
        assert elapsed >= 0.3  # that it waits once, not per motion, is bench/timing_goals.py's
        # One record of the whole path: the call's, not the last motion's.
        vertices = planner.last_intermediate_positions
        assert vertices[0] == UR_HOME and vertices[-1] == UR_HOME
        assert middle in vertices and UR_GOAL in vertices
        assert vertices.count(middle) == 1  # joined, not repeated

    MEMBERS = ["plan", "plan_path", "LinearMotion", "PathFollowingMotion", "BimanualMotion", "plan_path Bimanual"]

    @pytest.mark.parametrize("member", [*MEMBERS, "sequence"])
    def test_every_member_records_a_failure_and_waits(self, member):
        planner, fail = failing_call(member)
        assert planner.last_intermediate_positions
        # Longer than the successful call took, so that the duration recorded is the failure's.
        wait = planner.last_calculation_duration + 0.25
        planner.min_calculation_duration = wait
        started = time.perf_counter()
        result = fail()
        elapsed = time.perf_counter() - started
        assert isinstance(result, PlanningError), result
        assert planner.last_intermediate_positions == []
        assert planner.last_calculation_duration >= wait and elapsed >= wait

    def test_a_failing_sequence_records_nothing(self):
        robot = UniversalUR5e()
        planner = Planner(robot, DT)
        planner.plan(UR_HOME, UR_GOAL)
        result = planner.plan([Motion(robot, UR_HOME, UR_GOAL), failing_motions(robot)["Motion"]])
        assert result == PlanningError.GoalOutsideLimits
        assert planner.last_intermediate_positions == []


def blocked_by_a_moving_robot():
    """Robot a at UR_HOME, and robot b standing still (as a trajectory) where it hits a there."""
    a, b = UniversalUR5e(), UniversalUR5e()
    a.name, b.name = "a", "b"
    b.base = Frame.from_translation(-0.9, 0.0, 0.0)
    env = Environment({a, b})
    parked = [3.0, -1.57, 0.0, 0.0, 0.0, 0.0]
    rng = random.Random(1)
    for _ in range(5000):
        q = [rng.uniform(lo, hi) for lo, hi in zip(b.min_position, b.max_position)]
        env.update_joint_position(b, q)
        if env.check_collision(a, UR_HOME) and not env.check_collision(b, q):
            break
    else:
        pytest.skip("no blocking position found")
    env.update_joint_position(b, parked)
    stay = Trajectory.__new__(Trajectory)
    stay.__setstate__((6, "", "", 1.0, [0.0, 1.0], [q, q], [[0.0] * 6] * 2, [[0.0] * 6] * 2))
    planner = Planner(env, DT)
    planner.dynamic_robot_trajectories = [DynamicRobotTrajectory(stay, b, 0.0)]
    return a, planner


def test_one_failure_for_a_moving_robot_whatever_the_motion():
    a, planner = blocked_by_a_moving_robot()
    linear = LinearMotion("l", a, UR_HOME, CartesianWaypoint(a.calculate_tcp(UR_GOAL)))
    linear.ignore_collisions = False
    results = [planner.plan(Motion("m", a, UR_HOME, UR_GOAL)), planner.plan(linear)]
    assert all(r == PlanningError.Collision for r in results), results
    assert results[0].description == results[1].description
    assert "meeting a moving robot at 0 s" in results[0].description


@pytest.mark.parametrize("kind", [Motion, LinearMotion])
def test_a_motion_that_ignores_collisions_ignores_moving_robots_too(kind):
    a, planner = blocked_by_a_moving_robot()
    goal = UR_GOAL if kind is Motion else CartesianWaypoint(a.calculate_tcp(UR_GOAL))
    motion = kind("", a, UR_HOME, goal)
    motion.ignore_collisions = True
    assert isinstance(planner.plan(motion), Trajectory)
    motion.ignore_collisions = False
    assert planner.plan(motion) == PlanningError.Collision


class TestSampleCap:
    @pytest.mark.parametrize(
        "make",
        [
            lambda robot: (Planner(robot, 1e-8), Motion(robot, UR_HOME, UR_GOAL)),
            lambda robot: (
                Planner(robot, 1e-8),
                LinearMotion("", robot, UR_HOME, CartesianWaypoint(robot.calculate_tcp(UR_GOAL))),
            ),
            lambda robot: (Planner(robot, 1e-8), low_level(robot, UR_HOME, UR_GOAL)),
        ],
        ids=["Motion", "LinearMotion", "LowLevelMotion"],
    )
    def test_a_trajectory_too_long_to_hold_fails(self, make):
        # Before any sample is laid: how soon is bench/timing_goals.py's goal.
        planner, motion = make(UniversalUR5e())
        result = planner.plan(motion)
        assert result == PlanningError.PathNotFound
        assert "10000000 samples" in result.description

    def test_tiny_velocity_limits_fail_the_same_way(self):
        robot = UniversalUR5e()
        robot.max_velocity = [1e-4] * 6  # about 5000 s of motion
        result = Planner(robot, 0.0004).plan(UR_HOME, UR_GOAL)
        assert result == PlanningError.PathNotFound and "10000000 samples" in result.description
