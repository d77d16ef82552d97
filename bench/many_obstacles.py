"""Scenes of many obstacles, this checkout's module beside another build's, in one run.

    .venv/bin/python bench/many_obstacles.py [--other PYTHON] [--rounds N]

PYTHON is an interpreter whose `kestro` is a build to compare with (for example a virtual
environment with main's module; without it, only this checkout is measured). Every figure comes
from fresh processes of the interpreters in turn, round after round; the best round counts. A UR5e among boxes of 5 to 15 mm
at seeded random poses in an 8 m x 8 m x 4 m box around it (at 10,000 boxes half of the random
positions collide), and a scene of a few dozen: 30 boxes of 4 to 12 cm within its reach.
Figures: the time of 10,000 and of 16,000 `add_obstacle` calls, one at a time; the median cost
of one change (removing a box and adding another) among 30 and among 10,000 boxes; and
`check_collision` at 500 random positions (the median of each position's best of 3 x 10 calls),
over the free positions and over all. This checkout also adds 100,000 boxes.
Goals: 10,000 adds in under 1 s in all; a change among 10,000 costing at most a few times what it
costs among 30; `check_collision` among 30 as fast as before.
"""

import argparse
import json
import math
import random
import statistics
import subprocess
import sys
import time

POSITIONS = 500


def random_boxes(rng, count, half_width=4.0, sizes=(0.005, 0.015), heights=(-1.0, 3.0)):
    for _ in range(count):
        size = rng.uniform(*sizes)
        x, y = rng.uniform(-half_width, half_width), rng.uniform(-half_width, half_width)
        z = rng.uniform(*heights)
        turn = [rng.uniform(-math.pi, math.pi) for _ in range(3)]
        yield size, (x, y, z, *turn)


def worker(large):
    from kestro import Box, Environment, Frame
    from kestro.robots import UniversalUR5e

    arm = UniversalUR5e()
    figures = {}

    def build(count, rng, **shape):
        env = Environment(arm)
        boxes = [(Box(s, s, s), Frame(*pose[:3], a=pose[3], b=pose[4], c=pose[5]))
                 for s, pose in random_boxes(rng, count, **shape)]
        start = time.perf_counter()
        added = [env.add_obstacle(box, pose) for box, pose in boxes]
        return env, added, time.perf_counter() - start

    def change_cost(env, added, rng, **shape):
        """The median time of removing a random box and adding a new one, over 200 changes."""
        times = []
        for size, (x, y, z, a, b, c) in random_boxes(rng, 200, **shape):
            box, pose = Box(size, size, size), Frame(x, y, z, a=a, b=b, c=c)  # made before the clock starts
            gone = added.pop(rng.randrange(len(added)))
            start = time.perf_counter()
            env.remove_obstacle(gone)
            added.append(env.add_obstacle(box, pose))
            times.append(time.perf_counter() - start)
        return statistics.median(times)

    def check_cost(env, positions):
        hits = [env.check_collision(q) for q in positions]
        best = [math.inf] * len(positions)
        for _ in range(3):
            for i, q in enumerate(positions):
                start = time.perf_counter()
                for _ in range(10):
                    env.check_collision(q)
                best[i] = min(best[i], (time.perf_counter() - start) / 10)
        free = [t for t, hit in zip(best, hits) if not hit]
        return statistics.median(free), statistics.median(best), sum(hits) / len(hits)

    rng = random.Random(7)
    positions = [[rng.uniform(-math.pi, math.pi) for _ in range(6)] for _ in range(POSITIONS)]
    few = dict(half_width=0.9, sizes=(0.04, 0.12), heights=(0.0, 1.2))
    env, added, _ = build(30, random.Random(1), **few)
    figures["check 30"] = check_cost(env, positions)
    figures["change 30"] = change_cost(env, added, random.Random(2), **few)
    env, added, figures["add 10,000"] = build(10_000, random.Random(3))
    figures["check 10,000"] = check_cost(env, positions)
    figures["change 10,000"] = change_cost(env, added, random.Random(4))
    del env, added
    figures["add 16,000"] = build(16_000, random.Random(5))[2]
    if large:
        figures["add 100,000"] = build(100_000, random.Random(6))[2]
    print(json.dumps(figures))


def measure(python, large):
    command = [python, __file__, "--worker"] + (["--large"] if large else [])
    return json.loads(subprocess.run(command, check=True, capture_output=True, text=True).stdout)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--other", help="interpreter of the build to compare with")
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--worker", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--large", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.worker:
        return worker(args.large)
    runs = {"other": [], "this": []}
    for _ in range(args.rounds):
        if args.other:
            runs["other"].append(measure(args.other, large=False))
        runs["this"].append(measure(sys.executable, large=True))

    def best(side, key):
        values = [run[key] for run in runs[side] if key in run]
        if not values:
            return None
        return min(values) if not isinstance(values[0], list) else min(values, key=lambda v: v[0])

    def shown(key, value):
        if value is None:
            return "-"
        if key.startswith("add"):
            return f"{value:.2f} s"
        if key.startswith("change"):
            return f"{value * 1e6:.0f} us"
        free, every, share = value
        return f"{free * 1e6:.1f} / {every * 1e6:.1f} us ({share:.0%} collide)"

    print(f"other: {args.other or '-'}\nthis:  {sys.executable}\nbest of {args.rounds} rounds each, taken in turn\n")
    print(f"{'figure':16} {'other':>36} {'this':>36}")
    for key in ["add 10,000", "add 16,000", "add 100,000", "change 30", "change 10,000", "check 30", "check 10,000"]:
        label = key if not key.startswith("check") else key + " free / all"
        print(f"{label:16} {shown(key, best('other', key)):>36} {shown(key, best('this', key)):>36}")


if __name__ == "__main__":
    main()
