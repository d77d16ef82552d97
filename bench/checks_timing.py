"""Times calls whose argument checks run on every call: a path's position and inverse kinematics.

    .venv/bin/python bench/checks_timing.py [--against OTHER_PYTHON ...] [--rounds N]

Each interpreter (this one first, then every --against one) runs the statements in a child
process, round by round in turn, so that a change in the machine's load hits every build alike;
the figure per build is the best of its rounds, in microseconds per call. With --count N (and
--only NAME) this interpreter only runs each statement N times, for an instruction count under
callgrind: the difference of the counts for two N, divided by the difference of the N, is the
count per call, free of the start-up.
"""

import argparse
import json
import subprocess
import sys
import timeit

CHILD = r"""
import json, sys, timeit
import kestro, kestro.robots
from kestro import CircularPath, Frame, LinearPath, Path

start = Frame(0.5, 0.1, 0.4, a=0.1, b=0.2, c=0.3)
line = LinearPath(start, Frame(0.6, -0.2, 0.5, a=0.3, b=0.1, c=0.2))
arc = CircularPath(start, 1.2, [0.4, 0.1, 0.4], [0.0, 0.0, 1.0])
arm = kestro.robots.YaskawaGP12()
pose = arm.calculate_tcp([0.3, 0.2, -0.1, 0.4, 0.5, 0.6])
reference = arm.default_position
namespace = {"line_path": Path(line), "arc_path": Path(arc), "arm": arm, "pose": pose, "reference": reference}
statements = json.loads(sys.argv[1])
count = int(sys.argv[2])
if count:
    for statement in statements.values():
        code = compile(statement, "<bench>", "eval")
        for _ in range(count):
            eval(code, namespace)
else:
    best = {}
    for name, statement in statements.items():
        timer = timeit.Timer(statement, globals=namespace)
        number = 2000 if "inverse" in statement else 20000
        best[name] = min(timer.timeit(number) for _ in range(5)) / number * 1e6
    print(json.dumps(best))
"""

STATEMENTS = {
    "Path.position, LinearPath": "line_path.position(0.1)",
    "Path.position, CircularPath": "arc_path.position(0.1)",
    "inverse_kinematics": "arm.inverse_kinematics(pose, reference)",
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--against", action="append", default=[])
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--count", type=int, default=0)
    parser.add_argument("--only", choices=STATEMENTS, help="with --count: this statement alone")
    args = parser.parse_args()
    interpreters = [sys.executable, *args.against]
    if args.count:
        chosen = {args.only: STATEMENTS[args.only]} if args.only else STATEMENTS
        sys.argv = ["-c", json.dumps(chosen), str(args.count)]
        exec(CHILD, {})  # in this process, which callgrind follows
        return
    best = [dict.fromkeys(STATEMENTS, float("inf")) for _ in interpreters]
    for _ in range(args.rounds):
        for i, python in enumerate(interpreters):
            child = subprocess.run([python, "-c", CHILD, json.dumps(STATEMENTS), "0"], capture_output=True, text=True)
            if child.returncode != 0:
                sys.exit(f"{python}:\n{child.stderr}")
            for name, value in json.loads(child.stdout).items():
                best[i][name] = min(best[i][name], value)
    print(f"{'µs per call':24}" + "".join(f"{'build ' + str(i):>12}" for i in range(len(interpreters))))
    for name in STATEMENTS:
        row = "".join(f"{best[i][name]:12.3f}" for i in range(len(interpreters)))
        ratios = "".join(f"  {best[0][name] / best[i][name] - 1:+.1%} vs {i}" for i in range(1, len(interpreters)))
        print(f"{name:24}{row}{ratios}")
    for i, python in enumerate(interpreters):
        print(f"build {i}: {python}")


if __name__ == "__main__":
    main()
