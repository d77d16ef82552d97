"""Which scene a future plans: futures asked, then an obstacle added right after.

    .venv/bin/python bench/plan_async_scene.py [--other PYTHON] [--rounds N] [--futures N]

PYTHON is an interpreter whose `kestro` is a build to compare with (without it, only this
checkout is measured); the two take turns, round after round, each round in a fresh process. A
round asks a UR5e planner for FUTURES plans (default 24) with `plan_async` and then adds a crate
over the arm: every plan was asked before the crate, so every plan should succeed. Figure: the
plans of all rounds that saw the crate. Goal: none. The race shows most on a busy machine (the
futures' threads start late), so run it beside a load of busy processes too.
"""

import argparse
import json
import subprocess
import sys

ROUND = r"""
import json, sys
from kestro import Box, Environment, Frame, Planner, Trajectory
from kestro.robots import UniversalUR5e
futures = int(sys.argv[1])
robot = UniversalUR5e()
environment = Environment(robot)
planner = Planner(environment, 0.01)
start, goal = [0.0, -1.57, 1.57, -1.57, -1.57, 0.0], [0.5, -1.3, 1.4, -1.67, -1.57, 0.2]
asked = [planner.plan_async(start, goal) for _ in range(futures)]
environment.add_obstacle("crate", Box(3.0, 3.0, 3.0), Frame.from_translation(0.0, 0.0, 0.0))
results = [future.get() for future in asked]
saw = [r for r in results if not isinstance(r, Trajectory)]
print(json.dumps([len(saw), len(results), repr(saw[0]) if saw else ""]))
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--other", help="interpreter of the build to compare with")
    parser.add_argument("--rounds", type=int, default=8)
    parser.add_argument("--futures", type=int, default=24)
    args = parser.parse_args()
    builds = {"this checkout": sys.executable}
    if args.other:
        builds = {"other": args.other, **builds}
    totals = {name: [0, 0, ""] for name in builds}
    for _ in range(args.rounds):
        for name, python in builds.items():
            out = subprocess.run([python, "-c", ROUND, str(args.futures)], capture_output=True, text=True, check=True)
            saw, asked, example = json.loads(out.stdout)
            totals[name][0] += saw
            totals[name][1] += asked
            totals[name][2] = totals[name][2] or example
    for name, (saw, asked, example) in totals.items():
        print(f"{name}: {saw} of {asked} plans saw the crate added after they were asked")
        if example:
            print(f"  for example: {example}")


if __name__ == "__main__":
    main()
