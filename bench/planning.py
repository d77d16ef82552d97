"""The planner's figures, side by side in one run (goals in bench/planning_timing.cpp).

Run after `bash scripts/run-tests.sh`, which builds the module and the timing executable:
    .venv/bin/python bench/planning.py [--sweep N]
From Python: free-space point-to-point through the binding (a UR5e and a Panda, collision-free
random pairs whose straight segment is free), next to a trivial bound call. In C++
(build/cmake/kestro_planning_timing): the same free-space figures with the duration next to
Ruckig's phase-synchronised optimum, the cluttered shelf scene, 8 threads at once and the
validation sweep (10,000 problems unless --sweep says otherwise).
"""

import argparse
import os
import pathlib
import random
import statistics
import subprocess
import sys
import time

import kestro
from kestro import Environment, Planner
from kestro.robots import FrankaPanda, UniversalUR5e

ROOT = pathlib.Path(__file__).resolve().parents[1]
BUILD = pathlib.Path(os.environ.get("KESTRO_PROBE_DIR", str(ROOT / "build" / "cmake")))


def random_free(env, robot, rng):
    while True:
        q = [rng.uniform(max(a, -2.8), min(b, 2.8)) for a, b in zip(robot.min_position, robot.max_position)]
        if not env.check_collision(robot, q):
            return q


def python_free_space():
    for model in (UniversalUR5e, FrankaPanda):
        robot = model()
        env = Environment(robot)
        planner = Planner(env, 0.004)
        rng = random.Random(1)
        times = []
        while len(times) < 200:
            a, b = random_free(env, robot, rng), random_free(env, robot, rng)
            begin = time.perf_counter()
            result = planner.plan(a, b)
            elapsed = time.perf_counter() - begin
            if isinstance(result, kestro.Trajectory) and len(planner.last_intermediate_positions) == 2:
                times.append(elapsed)
        print(f"python  {model.__name__:14s} {robot.degrees_of_freedom} dof, dt 0.004 s: median "
              f"{statistics.median(times) * 1e6:.0f} us per plan through the binding (straight segments)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sweep", type=int, default=10000)
    args = parser.parse_args()
    python_free_space()
    executable = BUILD / "kestro_planning_timing"
    if not executable.exists():
        sys.exit(f"{executable} is not built; run scripts/run-tests.sh")
    subprocess.run([str(executable), "free", "clutter", "threads", "sweep", str(args.sweep)], check=True)


if __name__ == "__main__":
    main()
