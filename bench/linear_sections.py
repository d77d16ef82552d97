"""Linear sections on the README's quickstart problem, and motions without sections, side by side.

Run after `bash scripts/run-tests.sh`:
    .venv/bin/python bench/linear_sections.py [--baseline OTHER_PYTHON] [--rounds 3]
This interpreter's `kestro` is measured; with --baseline, so is the `kestro` of that interpreter
(the module before a change), the two taking turns round by round, each in a fresh process.
- Sections: the quickstart's start and goal with a 5 cm `linear_retraction` and `linear_approach`
  along the tool's -z: per case the whole duration, each section's duration (from the start to
  the sample at the retraction's end, from the sample at the approach's start to the goal), the
  peak TCP speed within it, whether that sample is at rest, and how far the retraction's TCP
  strays from its line. A YuMi's 3 cm left retraction at three speeds likewise.
- Without sections: bench/planning.py's free-space pairs (150 per arm) and 60 clutter problems,
  and the quickstart with and without a TCP speed cutoff, each seeded by its index: a digest of
  every trajectory (positions, velocities, accelerations) and the plan time (the fastest round).
"""

import argparse
import statistics

from side_by_side import in_turn, interpreters, run_worker

WORKER = r"""
import hashlib, json, math, random, sys, time
sys.path.insert(0, sys.argv[1])
import planning as bench
import kestro
from kestro import BimanualMotion, Box, Environment, Frame, KestroError, LinearSection, Motion, Planner, Trajectory
from kestro.robots import ABBYuMiIRB14000, FrankaPanda, UniversalUR5e

START = [-1.2, -1.8, 1.8, -1.57, -1.57, 0.0]
GOAL = [1.2, -1.8, 1.8, -1.57, -1.57, 0.0]
OFFSET = Frame.from_translation(0.0, 0.0, -0.05)
out = {"sections": {}, "bimanual": {}, "plans": {}}

robot = UniversalUR5e()
environment = Environment(robot)
environment.add_obstacle(Box(1.6, 1.6, 0.04), Frame.from_translation(0.0, 0.0, -0.02))
environment.add_obstacle(Box(0.3, 0.04, 0.3), Frame.from_euler(-0.43, -0.14, 0.5, 0, 0, -2.82))
planner = Planner(environment, 0.004)


def nearest(tcp, pose):
    return min(range(len(tcp)), key=lambda k: tcp[k].translational_distance(pose))


def off_line(tcp, last):
    a = robot.calculate_tcp(START).translation
    d = [y - x for x, y in zip(a, (robot.calculate_tcp(START) * OFFSET).translation)]
    worst = 0.0
    for p in tcp[: last + 1]:
        p = p.translation
        t = min(1.0, max(0.0, sum((x - y) * z for x, y, z in zip(p, a, d)) / sum(z * z for z in d)))
        worst = max(worst, math.dist(p, [y + t * z for y, z in zip(a, d)]))
    return worst


CASES = [("speed 1", 1.0, True, "Never"), ("speed 0.5", 0.5, True, "Never"), ("speed 0.1", 0.1, True, "Never"),
         ("no smooth transition", 1.0, False, "Never"), ("Always", 1.0, True, "Always"), ("speed 0", 0.0, True, "Never")]
for name, speed, smooth, approximation in CASES:
    section = LinearSection(OFFSET, speed, getattr(LinearSection, approximation), smooth)
    motion = Motion("sections", robot, START, GOAL)
    motion.linear_retraction = motion.linear_approach = section
    planner.set_seed(7)
    try:
        t = planner.plan(motion)
    except KestroError as error:
        out["sections"][name] = {"refused": str(error).strip().splitlines()[-1].strip()}
        continue
    tcp = [robot.calculate_tcp(q) for q in t.positions]
    speeds = [robot.calculate_tcp_speed(q, v) for q, v in zip(t.positions, t.velocities)]
    r = nearest(tcp, robot.calculate_tcp(START) * OFFSET)
    a = nearest(tcp, robot.calculate_tcp(GOAL) * OFFSET)
    rest = lambda k: not any(t.velocities[k]) and not any(t.accelerations[k])
    out["sections"][name] = {
        "duration": t.duration, "retraction": t.times[r], "retraction_peak": max(speeds[: r + 1]),
        "approach": t.duration - t.times[a], "approach_peak": max(speeds[a:]),
        "stops": rest(r) and rest(a), "off_line_mm": off_line(tcp, r) * 1e3,
    }

yumi = ABBYuMiIRB14000()
yumi_planner = Planner(yumi, 0.004)
whole = yumi.left.default_position + yumi.right.default_position
free = yumi_planner.environment.get_collision_free_joint_position_nearby(whole, yumi)
points = {yumi.left: free[:7], yumi.right: free[7:]}
for speed in (1.0, 0.5, 0.05):
    motion = BimanualMotion("both", yumi, points, points)
    motion.linear_retraction = {yumi.left: LinearSection(Frame.from_translation(0, 0, -0.03), speed)}
    t = yumi_planner.plan(motion)
    tcp = [yumi.left.calculate_tcp(q[:7]) for q in t.positions]
    k = nearest(tcp, tcp[0] * Frame.from_translation(0, 0, -0.03))
    speeds = [yumi.left.calculate_tcp_speed(q[:7], v[:7]) for q, v in zip(t.positions, t.velocities)]
    out["bimanual"][str(speed)] = {"retraction": t.times[k], "peak": max(speeds[: k + 1])}


def record(key, plan):
    begin = time.perf_counter()
    result = plan()
    elapsed = time.perf_counter() - begin
    if isinstance(result, Trajectory):
        text = repr((result.positions, result.velocities, result.accelerations)).encode()
        digest = hashlib.sha256(text).hexdigest()[:16]
    else:
        digest = "failed: " + str(result)
    out["plans"][key] = [digest, elapsed]


for model in (UniversalUR5e, FrankaPanda):
    arm = model()
    env = Environment(arm)
    free_planner = Planner(env, 0.004)
    rng = random.Random(1)
    for i in range(150):
        a, b = bench.random_free(env, arm, rng), bench.random_free(env, arm, rng)
        free_planner.set_seed(i)
        record(f"free {model.__name__} {i}", lambda: free_planner.plan(a, b))
panda, env = bench.clutter_scene()
clutter_planner = Planner(env, 0.004)
clutter_planner.max_calculation_duration = 1.0
for i, (a, b) in enumerate(bench.clutter_problems(env, panda, 60)):
    clutter_planner.set_seed(i)
    record(f"clutter {i}", lambda: clutter_planner.plan(a, b))
for cutoff in (None, 0.2):
    motion = Motion("quickstart", robot, START, GOAL)
    motion.cartesian_tcp_speed_cutoff = cutoff
    planner.set_seed(0)
    record(f"quickstart cutoff {cutoff}", lambda: planner.plan(motion))
print(json.dumps(out))
"""


def main():
    import pathlib

    parser = argparse.ArgumentParser()
    parser.add_argument("--baseline", help="an interpreter whose kestro is the module before the change")
    parser.add_argument("--rounds", type=int, default=3)
    arguments = parser.parse_args()
    bench_dir = str(pathlib.Path(__file__).resolve().parent)
    sides = interpreters(arguments.baseline)
    runs = {side: [] for side in sides}
    for turn in range(arguments.rounds):
        for side, python in in_turn(sides, turn):
            runs[side].append(run_worker(python, WORKER, bench_dir))

    print("| case | " + " | ".join(f"{s}: total / retraction / approach (s), peaks (m/s), at rest, off line" for s in sides) + " |")
    print("|---|" + "---|" * len(sides))
    for case in runs["after"][0]["sections"]:
        cells = []
        for side in sides:
            r = runs[side][0]["sections"][case]
            if "refused" in r:
                cells.append(f"refused: {r['refused']}")
            else:
                cells.append(
                    f"{r['duration']:.3f} / {r['retraction']:.3f} / {r['approach']:.3f}, "
                    f"{r['retraction_peak']:.4f} / {r['approach_peak']:.4f}, {'yes' if r['stops'] else 'no'}, "
                    f"{r['off_line_mm']:.3f} mm"
                )
        print(f"| {case} | " + " | ".join(cells) + " |")
    print()
    print("| YuMi 3 cm retraction speed | " + " | ".join(f"{s}: section (s), peak (m/s)" for s in sides) + " |")
    print("|---|" + "---|" * len(sides))
    for speed in runs["after"][0]["bimanual"]:
        cells = [f"{runs[s][0]['bimanual'][speed]['retraction']:.3f}, {runs[s][0]['bimanual'][speed]['peak']:.4f}"
                 for s in sides]
        print(f"| {speed} | " + " | ".join(cells) + " |")
    print()
    keys = list(runs["after"][0]["plans"])
    fastest = {side: {k: min(r["plans"][k][1] for r in runs[side]) for k in keys} for side in sides}
    for side in sides:
        digests = {k: {r["plans"][k][0] for r in runs[side]} for k in keys}
        unstable = sum(len(d) > 1 for d in digests.values())
        print(f"{side}: {unstable} of {len(keys)} plans differ between its own rounds")
    if "before" in sides:
        same = sum(runs["before"][0]["plans"][k][0] == runs["after"][0]["plans"][k][0] for k in keys)
        print(f"same trajectory before and after: {same} of {len(keys)}")
    for group in ("free UniversalUR5e", "free FrankaPanda", "clutter", "quickstart"):
        parts = []
        for side in sides:
            times = [fastest[side][k] for k in keys if k.startswith(group)]
            parts.append(f"{side} median {statistics.median(times) * 1e3:.3f} ms, total {sum(times) * 1e3:.1f} ms")
        print(f"{group}: " + "; ".join(parts))


if __name__ == "__main__":
    main()
