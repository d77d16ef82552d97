"""Share of reachable Cartesian goals that plan, per arm, side by side in one run.

    .venv/bin/python bench/cartesian_goals.py [--baseline OTHER_PYTHON] [--goals 200] [--seed 1]

A goal is reachable when a collision-free position q1 (within the joint limits and +-2.8 rad) plans as
a joint goal from a collision-free start q0: its pose is calculate_tcp(q1), planned as
Motion(robot, q0, CartesianWaypoint(pose)). Arms: the catalogue's UniversalUR5e and FrankaPanda, and
example-robot-data's UR5 (ur5_robot.urdf, base_link to tool0, loaded as a CustomRobot; needs
`pip install -r bench/requirements.txt`, or its folder on PYTHONPATH). With --baseline, that
interpreter's kestro (the module before a change) is measured too, the two taking turns arm by arm,
each in a fresh process, on the same seeded problems. Printed per arm and side: goals planned, the
median and total planning time of the Cartesian plans (all of them, and the failing ones), the first
failure's text, and whether the goals that both sides plan get the same trajectory.
"""

import argparse
import statistics

from side_by_side import in_turn, interpreters, run_worker

ARMS = ["UniversalUR5e", "FrankaPanda", "UR5 (URDF)"]

WORKER = r"""
import hashlib, json, pathlib, random, struct, sys, time
import kestro, kestro.robots
from kestro import CartesianWaypoint, Environment, Motion, Planner, Trajectory

model, count, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
if model == "UR5 (URDF)":
    found = [pathlib.Path(p) / "cmeel.prefix/share/example-robot-data/robots/ur_description/urdf/ur5_robot.urdf"
             for p in sys.path]
    found = [p for p in found if p.exists()]
    if not found:
        sys.exit("example-robot-data is missing: pip install -r bench/requirements.txt")
    robot = kestro.robots.CustomRobot.load_from_urdf_file(str(found[0]), "base_link", "tool0")
else:
    robot = getattr(kestro.robots, model)()
environment = Environment(robot)
planner = Planner(environment)
rng = random.Random(seed)

def free():
    while True:
        q = [rng.uniform(max(lo, -2.8), min(hi, 2.8)) for lo, hi in zip(robot.min_position, robot.max_position)]
        if not environment.check_collision(robot, q):
            return q

def digest(trajectory):
    h = hashlib.sha256()
    for p in trajectory.positions:
        h.update(struct.pack(f"{len(p)}d", *p))
    return h.hexdigest()[:16]

goals = []
while len(goals) < count:
    q0, q1 = free(), free()
    if not isinstance(planner.plan(q0, q1), Trajectory):
        continue
    pose = robot.calculate_tcp(q1)
    began = time.perf_counter()
    result = planner.plan(Motion(robot, q0, CartesianWaypoint(pose)))
    seconds = time.perf_counter() - began
    ok = isinstance(result, Trajectory)
    if ok:
        end = robot.calculate_tcp(result.positions[-1])
        ok = (result.positions[0] == q0 and end.translational_distance(pose) < 1e-6
              and end.angular_distance(pose) < 1e-6 and not environment.check_collision(robot, result.positions[-1]))
    goals.append({"ok": ok, "seconds": seconds, "digest": digest(result) if ok else None,
                  "failure": None if ok else str(result).strip().splitlines()[0][:160]})
print(json.dumps(goals))
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--baseline", help="an interpreter whose kestro is the module before the change")
    parser.add_argument("--goals", type=int, default=200, help="reachable goals per arm (default 200)")
    parser.add_argument("--seed", type=int, default=1)
    arguments = parser.parse_args()
    sides = interpreters(arguments.baseline)
    for turn, arm in enumerate(ARMS):
        results = {
            side: run_worker(python, WORKER, arm, arguments.goals, arguments.seed)
            for side, python in in_turn(sides, turn)
        }
        print(f"{arm}: {arguments.goals} reachable Cartesian goals")
        for side in sides:
            goals = results[side]
            planned = sum(g["ok"] for g in goals)
            times = [g["seconds"] * 1e3 for g in goals]
            failing = [g["seconds"] * 1e3 for g in goals if not g["ok"]]
            first = next((g["failure"] for g in goals if not g["ok"]), "-")
            print(
                f"  {side:6} planned {planned}/{len(goals)} ({100.0 * planned / len(goals):.1f} %), "
                f"median {statistics.median(times):.1f} ms, total {sum(times) / 1e3:.2f} s, "
                f"failing total {sum(failing) / 1e3:.2f} s; first failure: {first}"
            )
        if len(sides) == 2:
            both = [(b, a) for b, a in zip(results["before"], results["after"]) if b["ok"] and a["ok"]]
            same = sum(b["digest"] == a["digest"] for b, a in both)
            lost = sum(b["ok"] and not a["ok"] for b, a in zip(results["before"], results["after"]))
            print(f"  same trajectory for {same} of the {len(both)} goals both plan; planned before, not after: {lost}")


if __name__ == "__main__":
    main()
