"""Share of goals a rounding error from the start that plan, per arm and kind of goal.

Run after `bash scripts/run-tests.sh`:
    .venv/bin/python bench/reached_goals.py [--baseline OTHER_PYTHON] [--starts 100]
This interpreter's `kestro` is measured; with --baseline, so is the `kestro` of that interpreter
(the module before a change), the two taking turns arm by arm, each in a fresh process, on the
same seeded random starts (collision-free, within the joint limits and +-2.8 rad). Kinds of goal:
- joint: `plan(q, goal)`, one random joint of the goal the next float up from q's;
- low-level: a LowLevelMotion from q to that goal;
- Cartesian: a Motion from q to CartesianWaypoint(tcp(q)), the start's own TCP pose;
- linear: a LinearMotion from q to the same pose.
A goal counts as planned when the result is a Trajectory that starts at q and, for the joint
kinds, ends exactly on the goal.
"""

import argparse

from side_by_side import in_turn, interpreters, run_worker

ARMS = ["UniversalUR5e", "FrankaPanda", "ABBIRB1200590", "YaskawaGP12"]
KINDS = ["joint", "low-level", "Cartesian", "linear"]

WORKER = r"""
import json, math, random, sys
import kestro, kestro.robots
from kestro import CartesianWaypoint, Environment, LinearMotion, LowLevelMotion, Motion, Planner, Trajectory, Waypoint

model, count, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
robot = getattr(kestro.robots, model)()
environment = Environment(robot)
planner = Planner(environment, 0.004)
rng = random.Random(seed)
planned = {"joint": 0, "low-level": 0, "Cartesian": 0, "linear": 0}
first_failure = {}
done = 0
while done < count:
    q = [rng.uniform(max(lo, -2.8), min(hi, 2.8)) for lo, hi in zip(robot.min_position, robot.max_position)]
    if environment.check_collision(robot, q):
        continue
    done += 1
    goal = list(q)
    joint = rng.randrange(len(q))
    goal[joint] = math.nextafter(q[joint], math.inf)
    low = LowLevelMotion("", robot)
    low.start, low.goal = Waypoint(q), Waypoint(goal)
    pose = robot.calculate_tcp(q)
    results = {
        "joint": (planner.plan(q, goal), goal),
        "low-level": (planner.plan(low), goal),
        "Cartesian": (planner.plan(Motion(robot, q, CartesianWaypoint(pose))), None),
        "linear": (planner.plan(LinearMotion(robot, q, CartesianWaypoint(pose))), None),
    }
    for kind, (result, end) in results.items():
        ok = isinstance(result, Trajectory) and result.positions[0] == q
        ok = ok and (end is None or result.positions[-1] == end)
        planned[kind] += ok
        if not ok and kind not in first_failure:
            first_failure[kind] = str(result).strip().splitlines()[0][:100]
print(json.dumps({"planned": planned, "first_failure": first_failure}))
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--baseline", help="an interpreter whose kestro is the module before the change")
    parser.add_argument("--starts", type=int, default=100, help="random starts per arm (default 100)")
    parser.add_argument("--seed", type=int, default=1)
    arguments = parser.parse_args()
    sides = interpreters(arguments.baseline)
    results = {side: {} for side in sides}
    failures = {side: {} for side in sides}
    for i, model in enumerate(ARMS):
        for side, python in in_turn(sides, i):
            measured = run_worker(python, WORKER, model, arguments.starts, arguments.seed)
            results[side][model] = measured["planned"]
            for kind, text in measured["first_failure"].items():
                failures[side].setdefault(kind, f"{model}: {text}")

    header = "| arm | " + " | ".join(f"{kind} {side}" for kind in KINDS for side in sides) + " |"
    print(f"Goals planned, of {arguments.starts} random starts per arm:\n")
    print(header)
    print("|---|" + "---:|" * (len(KINDS) * len(sides)))
    for model in ARMS:
        cells = [f"{results[side][model][kind]}" for kind in KINDS for side in sides]
        print(f"| {model} | " + " | ".join(cells) + " |")
    for side in sides:
        for kind, text in failures[side].items():
            print(f"\nfirst {kind} failure {side}: {text}")


if __name__ == "__main__":
    main()
