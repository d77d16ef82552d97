"""Joint values at which a catalogue arm meets itself whatever its other joints do.

For every arm and joint, each value on a grid over the joint's range is held while the other
joints are drawn uniformly within their limits; a value at which every draw collides is part of
a band. Bands are found on a coarse grid, then their edges refined, and printed in degrees.

    .venv/bin/python bench/self_collision_bands.py [--draws 40] [--confirm 400] [--step 2]
"""

import argparse
import math
import random
import sys

sys.path.insert(0, "tests/python/robots")

import kestro.robots  # noqa: E402
from kestro import Environment  # noqa: E402
from robot_catalogue import MODELS  # noqa: E402


def always_collides(env, lo, hi, joint, value, draws, rng):
    for _ in range(draws):
        q = [rng.uniform(a, b) for a, b in zip(lo, hi)]
        q[joint] = value
        if not env.check_collision(q):
            return False
    return True


def bands_of(name, draws, confirm, step_deg, seed):
    arm = getattr(kestro.robots, name)()
    env = Environment(arm)
    lo, hi = arm.min_position, arm.max_position
    found = []
    for joint in range(arm.degrees_of_freedom):
        rng = random.Random(seed * 1000 + joint)
        step = math.radians(step_deg)
        count = int((hi[joint] - lo[joint]) / step) + 1
        grid = [min(lo[joint] + k * step, hi[joint]) for k in range(count)]
        hits = [always_collides(env, lo, hi, joint, v, draws, rng) for v in grid]
        k = 0
        while k < len(grid):
            if not hits[k]:
                k += 1
                continue
            first = k
            while k + 1 < len(grid) and hits[k + 1]:
                k += 1
            last = k
            k += 1
            # Edges to a tenth of a degree, each candidate held against many more draws.
            def refine(inside, outside):
                for _ in range(int(math.log2(step_deg / 0.1)) + 1):
                    middle = (inside + outside) / 2
                    if always_collides(env, lo, hi, joint, middle, draws, rng):
                        inside = middle
                    else:
                        outside = middle
                return inside
            start = refine(grid[first], grid[first - 1]) if first > 0 else grid[first]
            end = refine(grid[last], grid[last + 1]) if last + 1 < len(grid) else grid[last]
            middle = (start + end) / 2
            if always_collides(env, lo, hi, joint, middle, confirm, rng):
                found.append((joint + 1, math.degrees(start), math.degrees(end)))
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--draws", type=int, default=40)
    parser.add_argument("--confirm", type=int, default=400)
    parser.add_argument("--step", type=float, default=2.0)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("models", nargs="*")
    args = parser.parse_args()
    for name in args.models or MODELS:
        bands = bands_of(name, args.draws, args.confirm, args.step, args.seed)
        text = "; ".join(f"joint {j}: {a:.1f} to {b:.1f} deg" for j, a, b in bands) or "none"
        print(f"{name}: {text}", flush=True)


if __name__ == "__main__":
    main()
