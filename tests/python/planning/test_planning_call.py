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
        planner = slow_planner(UniversalUR5e(), 1.0)
        future = planner.plan_async(UR_HOME, UR_GOAL)
        assert next(future) is None
        gc.collect()  # a full collection in a large test process takes a while: not what is timed
        started = time.perf_counter()
        del future  # the last reference: the handle goes now
        assert time.perf_counter() - started < 0.2

    def test_cancelled_await_leaves_the_event_loop_running(self):
        planner = slow_planner(UniversalUR5e(), 1.0)

        async def main():
            task = asyncio.create_task(_await(planner.plan_async(UR_HOME, UR_GOAL)))
            await asyncio.sleep(0.01)
            started = time.perf_counter()
            task.cancel()
            with pytest.raises(asyncio.CancelledError):
                await task
            del task
            return time.perf_counter() - started

        gc.collect()
        assert asyncio.run(main()) < 0.2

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
