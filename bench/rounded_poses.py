"""How many random rotations, written with 4 or 6 decimals as hand-written project files and
poses copied from CAD tools are, `add_obstacle` and project files take.

Run after `bash scripts/run-tests.sh`:
    .venv/bin/python bench/rounded_poses.py [OTHER_PYTHON]
This interpreter's `kestro` is "after"; OTHER_PYTHON, an interpreter whose `kestro` is the
module before the change, is measured on the same rotations beside it (without it, this side
alone). Every rotation is uniform (a random unit quaternion, seeded), its nine entries rounded,
and given once to `Environment.add_obstacle(Box, Frame.from_matrix(...))` and once as an
obstacle's origin in a project file of its own. For the poses taken, the columns "stray" and
"moved" give the largest entry of R^T R - I of the origin the obstacle reads back, and its largest
entry's distance from the rotation given.
"""

import argparse
import json
import math
import random
import subprocess
import sys
import tempfile

CASES = [
    # (decimals, rotations through add_obstacle, rotations through project files)
    (4, 100, 100),
    (6, 300, 400),
]

COUNT = r"""
import json, pathlib, sys
import kestro
from kestro import Box, Environment, Frame, Planner
from kestro.robots import UniversalUR5e

way, folder, rotations = sys.argv[1], pathlib.Path(sys.argv[2]), json.loads(sys.stdin.read())


def columns(r, t):
    return [r[0][0], r[1][0], r[2][0], 0, r[0][1], r[1][1], r[2][1], 0, r[0][2], r[1][2], r[2][2], 0] + t + [1]


def quality(given, origin):
    m = origin.matrix
    r = [[m[row + 4 * col] for col in range(3)] for row in range(3)]
    stray = max(abs(sum(r[k][i] * r[k][j] for k in range(3)) - (i == j)) for i in range(3) for j in range(3))
    moved = max(abs(r[i][j] - given[i][j]) for i in range(3) for j in range(3))
    return stray, moved


taken, stray, moved = 0, 0.0, 0.0
environment = Environment(UniversalUR5e())
for n, r in enumerate(rotations):
    at = [2.0, 0.0, 0.5]
    try:
        if way == "add_obstacle":
            obstacle = environment.add_obstacle(Box(0.1, 0.1, 0.1), Frame.from_matrix(columns(r, at)))
        else:
            project = {"format": "kestro-project", "version": 1, "robots": [{"name": "arm", "model": "UniversalUR5e"}],
                       "obstacles": [{"name": "box", "shape": {"type": "box", "x": 0.1, "y": 0.1, "z": 0.1},
                                      "origin": columns(r, at)}]}
            file = folder / f"{n}.json"
            file.write_text(json.dumps(project))
            obstacle = Planner.load_from_project_file(str(file)).environment.get_obstacle("box")
    except kestro.KestroError:
        continue
    taken += 1
    s, d = quality(r, obstacle.origin)
    stray, moved = max(stray, s), max(moved, d)
print(json.dumps([taken, stray, moved]))
"""


def random_rotation(generator):
    """A uniform random rotation, from a uniform unit quaternion (Shoemake)."""
    u1, u2, u3 = generator.random(), generator.random(), generator.random()
    a, b = math.sqrt(1.0 - u1), math.sqrt(u1)
    w, x = a * math.sin(2 * math.pi * u2), a * math.cos(2 * math.pi * u2)
    y, z = b * math.sin(2 * math.pi * u3), b * math.cos(2 * math.pi * u3)
    return [
        [1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)],
        [2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)],
        [2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)],
    ]


def count(python, way, rotations):
    with tempfile.TemporaryDirectory() as folder:
        done = subprocess.run(
            [python, "-c", COUNT, way, folder], input=json.dumps(rotations), capture_output=True, text=True, check=True
        )
    return json.loads(done.stdout)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("other", nargs="?", help="an interpreter whose kestro is the module before the change")
    parser.add_argument("--seed", type=int, default=1)
    arguments = parser.parse_args()
    sides = {"after": sys.executable}
    if arguments.other is not None:
        sides = {"before": arguments.other, **sides}
    generator = random.Random(arguments.seed)
    print(f"{'decimals':>8}  {'way':<13} {'side':<6} {'taken':>11}  {'stray':>8}  {'moved':>8}")
    for decimals, through_call, through_file in CASES:
        for way, number in (("add_obstacle", through_call), ("project file", through_file)):
            rotations = [
                [[round(v, decimals) for v in row] for row in random_rotation(generator)] for _ in range(number)
            ]
            for side, python in sides.items():
                taken, stray, moved = count(python, way, rotations)
                figures = f"{stray:8.1e}  {moved:8.1e}" if taken else f"{'-':>8}  {'-':>8}"
                print(f"{decimals:>8}  {way:<13} {side:<6} {taken:>4} of {number:<4}  {figures}")


if __name__ == "__main__":
    main()
