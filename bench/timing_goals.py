"""Timing goals the test suite checks only by what happens, not by the clock: on a busy machine
a bound on wall time fails for want of a processor, so the times are measured here.

    .venv/bin/python bench/timing_goals.py [--rounds N]

Each figure is the worst of N rounds (default 3), in this interpreter, against its goal:
- a planning call returns within its max_calculation_duration plus 30 ms (plan and plan_path at
  caps of 0, 2 and 10 ms on a cluttered Panda scene, three seeds; a sequence of three motions
  sharing one cap of 10 ms; a Cartesian line at a cap of 0);
- a call waits out min_calculation_duration once: every failing member at 0.25 s returns by
  0.45 s, and a sequence of three motions at 0.3 s by 0.6 s;
- a trajectory too long to hold (10 million samples) is refused within 2 s;
- a search without a solution ends at its step cap (default settings) within 5 s;
- a URDF file nested 50,000 elements deep is refused within 1 s;
- dropping a pending future, or cancelling a task that awaits one, returns within 0.2 s;
- changes to an environment while plans run on it take under 10 ms each (20 adds under 0.1 s);
- the live link: a refused connection returns within 1 s (not after its time-out of 3 s), a
  request that gets no reply fails 0.5 to 3 s after it was sent with a time-out of 0.5 s, and
  releasing a connected client takes under 2.5 s (0.25 s for the answer to its close, 1 s more
  should its thread stall); against the tests' stand-in for the Lumeno application.
"""

import argparse
import asyncio
import gc
import os
import pathlib
import random
import socket
import subprocess
import sys
import tempfile
import threading
import time

from kestro import (
    Box,
    CartesianWaypoint,
    Environment,
    Frame,
    LinearMotion,
    LowLevelMotion,
    Motion,
    Planner,
)
from kestro.robots import FrankaPanda, UniversalUR5e

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "python" / "planning"))
from test_planning_call import clutter  # noqa: E402  (the scene the suite plans in)

UR_HOME = [0.0, -1.57, 1.57, -1.57, -1.57, 0.0]
UR_GOAL = [0.5, -1.3, 1.4, -1.67, -1.57, 0.2]
SLACK = 0.03


def timed(call):
    started = time.perf_counter()
    call()
    return time.perf_counter() - started


def slow_planner(robot_or_env, seconds):
    planner = Planner(robot_or_env, 0.01)
    planner.min_calculation_duration = seconds
    return planner


def capped_calls():
    """(label, seconds, goal in seconds) of calls under max_calculation_duration."""
    robot, env, start, goal = clutter()
    out = []
    for member in ("plan", "plan_path"):
        for cap in (0.0, 0.002, 0.01):
            worst = 0.0
            for seed in range(3):
                planner = Planner(env, 0.004)
                planner.set_seed(seed)
                planner.max_calculation_duration = cap
                worst = max(worst, timed(lambda: getattr(planner, member)(Motion(robot, start, goal))))
            out.append((f"{member} at a cap of {cap * 1e3:g} ms", worst, cap + SLACK))
    planner = Planner(env, 0.004)
    planner.max_calculation_duration = 0.01
    motions = [Motion(robot, start, goal), Motion(robot, goal, start), Motion(robot, start, goal)]
    out.append(("a sequence of three at one cap of 10 ms", timed(lambda: planner.plan(motions)), 0.01 + SLACK))
    arm = UniversalUR5e()
    line = LinearMotion("", arm, UR_HOME, CartesianWaypoint(arm.calculate_tcp(UR_GOAL)))
    planner = Planner(arm, 0.001)
    planner.max_calculation_duration = 0.0
    out.append(("a Cartesian line at a cap of 0", timed(lambda: planner.plan(line)), SLACK))
    return out


def waits_once():
    robot = UniversalUR5e()
    out = []
    failing = {
        "plan": lambda p: p.plan(UR_HOME, [9.0] * 6),
        "plan_path": lambda p: p.plan_path(Motion(robot, UR_HOME, [9.0] * 6)),
        "sequence": lambda p: p.plan([Motion(robot, UR_HOME, UR_GOAL), Motion(robot, UR_GOAL, [9.0] * 6)]),
    }
    for name, fail in failing.items():
        planner = slow_planner(robot, 0.25)
        out.append((f"a failing {name} at min_calculation_duration 0.25 s", timed(lambda: fail(planner)), 0.45))
    planner = slow_planner(robot, 0.3)
    middle = [0.2, -1.4, 1.5, -1.6, -1.57, 0.1]
    motions = [Motion(robot, UR_HOME, middle), Motion(robot, middle, UR_GOAL), Motion(robot, UR_GOAL, UR_HOME)]
    out.append(("a sequence of three at min_calculation_duration 0.3 s", timed(lambda: planner.plan(motions)), 0.6))
    return out


def refusals():
    robot = UniversalUR5e()
    low_level = LowLevelMotion("", robot)
    low_level.start, low_level.goal = UR_HOME, UR_GOAL
    tiny = UniversalUR5e()
    tiny.max_velocity = [1e-4] * 6
    long = {
        "Motion": lambda: Planner(robot, 1e-8).plan(Motion(robot, UR_HOME, UR_GOAL)),
        "LinearMotion": lambda: Planner(robot, 1e-8).plan(
            LinearMotion("", robot, UR_HOME, CartesianWaypoint(robot.calculate_tcp(UR_GOAL)))
        ),
        "LowLevelMotion": lambda: Planner(robot, 1e-8).plan(low_level),
        "tiny velocity limits": lambda: Planner(tiny, 0.0004).plan(UR_HOME, UR_GOAL),
    }
    out = [(f"a trajectory too long to hold ({name})", timed(call), 2.0) for name, call in long.items()]
    out.append(("a search without a solution, to the step cap", timed(unsolvable_search()), 5.0))
    out.append(("a URDF file nested 50,000 deep", deep_urdf(), 1.0))
    return out


def unsolvable_search():
    """A Panda on one side of a wall, to reach the other side of it."""
    robot = FrankaPanda()
    env = Environment(robot)
    env.add_obstacle(Box(0.8, 1.4, 0.04), Frame.from_translation(0.65, 0.0, -0.02))
    for x, z, sx, sz in ((0.83, 0.75, 1.4, 1.7), (-0.83, 0.75, 1.4, 1.7), (0.0, 1.025, 0.26, 1.15)):
        env.add_obstacle(Box(sx, 0.02, sz), Frame.from_translation(x, 0.0, z))
    rng = random.Random(5)

    def free(side):
        while True:
            q = [rng.uniform(max(a, -2.8), min(b, 2.8)) for a, b in zip(robot.min_position, robot.max_position)]
            if not env.check_collision(robot, q) and side * robot.calculate_tcp(q).translation[1] > 0.2:
                return q

    start, goal = free(1), free(-1)
    return lambda: Planner(env, 0.004).plan(start, goal)


def deep_urdf():
    depth = 50_000
    body = (
        "<robot name='r'><link name='base'>" + "<e>" * depth + "</e>" * depth + "</link><link name='tip'/>"
        "<joint name='j' type='revolute'><parent link='base'/><child link='tip'/><axis xyz='0 0 1'/>"
        "<limit lower='-1' upper='1' effort='1' velocity='1'/></joint></robot>"
    )
    with tempfile.TemporaryDirectory() as folder:
        path = pathlib.Path(folder) / "deep.urdf"
        path.write_text(body)
        code = (
            "import sys, time, kestro.robots\nstart = time.monotonic()\n"
            "try:\n    kestro.robots.CustomRobot.load_from_urdf_file(sys.argv[1])\n"
            "except kestro.KestroError:\n    print(time.monotonic() - start)\n"
        )
        out = subprocess.run([sys.executable, "-c", code, str(path)], capture_output=True, text=True, check=True)
        return float(out.stdout)


def futures():
    out = []
    planner = slow_planner(UniversalUR5e(), 1.0)
    future = planner.plan_async(UR_HOME, UR_GOAL)
    gc.collect()
    started = time.perf_counter()
    del future
    out.append(("dropping a pending future", time.perf_counter() - started, 0.2))

    async def main():
        task = asyncio.create_task(awaiting(planner.plan_async(UR_HOME, UR_GOAL)))
        await asyncio.sleep(0.01)
        gc.collect()
        started = time.perf_counter()
        task.cancel()
        try:
            await task
        except asyncio.CancelledError:
            pass
        del task
        return time.perf_counter() - started

    out.append(("cancelling a task that awaits a future", asyncio.run(main()), 0.2))

    robot = UniversalUR5e()
    env = Environment(robot)
    running = [slow_planner(env, 0.4).plan_async(UR_HOME, UR_GOAL) for _ in range(8)]
    time.sleep(0.05)
    changes = {
        "add_obstacle": lambda: env.add_obstacle(Box(3.0, 3.0, 3.0), Frame.from_translation(0, 0, 0)),
        "safety_margin": lambda: setattr(env, "safety_margin", 0.01),
        "update_robot": lambda: env.update_robot(robot),
    }
    for name, change in changes.items():
        out.append((f"{name} while 8 plans run", timed(change), 0.01))
    worker = threading.Thread(target=slow_planner(env, 0.3).plan, args=(UR_HOME, UR_GOAL))
    worker.start()
    time.sleep(0.02)

    def adds():
        for k in range(20):
            env.add_obstacle(Box(0.05, 0.05, 0.05), Frame.from_translation(2.0 + k, 0, 0))

    out.append(("20 adds while a plan runs on another thread", timed(adds), 0.1))
    worker.join()
    for future in running:
        future.wait()
    return out


def live_link():
    sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python" / "lumeno"))
    from lumeno_app import App

    import kestro

    out = []
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        os.environ["KESTRO_LUMENO_PORT"] = str(s.getsockname()[1])  # nobody listens there
    out.append(("a refused connection (time-out 3 s)", timed(lambda: kestro.Lumeno(timeout=3.0)), 1.0))
    app = App("serve")
    try:
        os.environ["KESTRO_LUMENO_PORT"] = str(app.port)
        asking = kestro.Lumeno(timeout=0.5)
        app.next("open")
        app.answer(silent=True)

        def unanswered():
            try:
                asking.get_joint_position()
            except kestro.KestroError:
                pass

        out.append(("a request without a reply (time-out 0.5 s)", timed(unanswered), 3.0))
        app.next("message")
        connected = kestro.Lumeno(timeout=10.0)
        app.next("open")
        gc.collect()
        started = time.perf_counter()
        del connected
        out.append(("releasing a connected client", time.perf_counter() - started, 2.5))
    finally:
        app.stop()
        os.environ.pop("KESTRO_LUMENO_PORT", None)
    return out


async def awaiting(future):
    return await future


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    worst = {}
    for _ in range(args.rounds):
        for measure in (capped_calls, waits_once, refusals, futures, live_link):
            for label, seconds, goal in measure():
                worst[label] = (max(seconds, worst.get(label, (0.0,))[0]), goal)
    for label, (seconds, goal) in worst.items():
        verdict = "met" if seconds <= goal else "NOT MET"
        print(f"{label}: {seconds * 1e3:.1f} ms (goal {goal * 1e3:g} ms: {verdict})")


if __name__ == "__main__":
    main()
