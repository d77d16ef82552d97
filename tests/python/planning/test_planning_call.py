"""One planning call: its budget, its deadline, its record, and plans running beside other threads."""
import asyncio
import gc
import threading
import time

import pytest

from kestro import Box, Environment, Frame, Motion, Planner, Trajectory
from kestro.robots import UniversalUR5e

DT = 0.01
UR_HOME = [0.0, -1.57, 1.57, -1.57, -1.57, 0.0]
UR_GOAL = [0.5, -1.3, 1.4, -1.67, -1.57, 0.2]


def slow_planner(robot_or_env, seconds):
    planner = Planner(robot_or_env, DT)
    planner.min_calculation_duration = seconds
    return planner


class TestFutures:
    def test_dropping_a_pending_future_returns_at_once(self):
        planner = slow_planner(UniversalUR5e(), 0.5)
        future = planner.plan_async(UR_HOME, UR_GOAL)
        assert next(future) is None
        gc.collect()
        started = time.perf_counter()
        del future
        assert time.perf_counter() - started < 0.05

    def test_cancelled_await_leaves_the_event_loop_running(self):
        planner = slow_planner(UniversalUR5e(), 0.5)

        async def main():
            task = asyncio.create_task(_await(planner.plan_async(UR_HOME, UR_GOAL)))
            await asyncio.sleep(0.01)
            gc.collect()
            started = time.perf_counter()
            task.cancel()
            with pytest.raises(asyncio.CancelledError):
                await task
            del task
            return time.perf_counter() - started

        assert asyncio.run(main()) < 0.1

    def test_abandoned_plan_still_finishes_and_records(self):
        planner = slow_planner(UniversalUR5e(), 0.2)
        planner.plan_async(UR_HOME, UR_GOAL)  # dropped at once
        deadline = time.monotonic() + 10.0
        while planner.last_calculation_duration == 0.0 and time.monotonic() < deadline:
            time.sleep(0.01)
        assert planner.last_calculation_duration >= 0.2
        assert planner.last_intermediate_positions[0] == UR_HOME


async def _await(future):
    return await future


class TestEnvironmentDuringPlans:
    def test_changes_do_not_wait_for_running_plans(self):
        robot = UniversalUR5e()
        env = Environment(robot)
        planners = [slow_planner(env, 0.4) for _ in range(8)]
        futures = [p.plan_async(UR_HOME, UR_GOAL) for p in planners]
        time.sleep(0.05)
        assert all(next(f) is None for f in futures)
        # A box over the whole straight motion: plans that began before it must not see it.
        changes = {
            "add_obstacle": lambda: env.add_obstacle(Box(3.0, 3.0, 3.0), Frame.from_translation(0, 0, 0)),
            "safety_margin": lambda: setattr(env, "safety_margin", 0.01),
            "update_robot": lambda: env.update_robot(robot),
        }
        for name, change in changes.items():
            started = time.perf_counter()
            change()
            assert time.perf_counter() - started < 0.01, name
        for future in futures:
            assert isinstance(future.get(), Trajectory)
        # A plan that begins now sees the box.
        assert not isinstance(Planner(env, DT).plan(UR_HOME, UR_GOAL), Trajectory)

    def test_other_threads_run_while_plans_hold_the_environment(self):
        env = Environment(UniversalUR5e())
        planner = slow_planner(env, 0.3)
        worker = threading.Thread(target=planner.plan, args=(UR_HOME, UR_GOAL))
        worker.start()
        time.sleep(0.02)
        started = time.perf_counter()
        for k in range(20):
            env.add_obstacle(Box(0.05, 0.05, 0.05), Frame.from_translation(2.0 + k, 0, 0))
        assert time.perf_counter() - started < 0.1
        worker.join()
