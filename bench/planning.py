"""The planner's figures, side by side in one run (goals in bench/planning_timing.cpp).

Run after `bash scripts/run-tests.sh`, which builds the module and the timing executable:
    .venv/bin/python -m pip install -r bench/requirements.txt   # OMPL, for the comparison only
    .venv/bin/python bench/planning.py [--sweep N] [--clutter N] [--only-clutter] [--save-baseline]
From Python: free-space point-to-point through the binding (a UR5e and a Panda, collision-free
random pairs whose straight segment is free), next to a trivial bound call; the workspace
clutter (a Panda with a hand among a table, boxes and spheres, where most pairs need a search)
planned by `plan` and, on the same problems, by OMPL's RRTConnect with simplifyMax, durations
compared with bench/planning_clutter_baseline.json (saved by --save-baseline). In C++
(build/cmake/kestro_planning_timing): the same free-space figures with the duration next to
Ruckig's phase-synchronised optimum, the cluttered shelf scene, 8 threads at once and the
validation sweep (10,000 problems unless --sweep says otherwise).
"""

import argparse
import gc
import json
import math
import os
import pathlib
import random
import statistics
import subprocess
import sys
import time

import kestro
from kestro import Box, Environment, Frame, Obstacle, Planner, Sphere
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
        print(
            f"python  {model.__name__:14s} {robot.degrees_of_freedom} dof, dt 0.004 s: median "
            f"{statistics.median(times) * 1e6:.0f} us per plan through the binding (straight segments)"
        )


CLUTTER_BASELINE = ROOT / "bench" / "planning_clutter_baseline.json"
CLUTTER_BUDGET = 1.0  # s, max_calculation_duration of every clutter plan
HAND = (0.206, 0.056, 0.114)  # m, a parallel gripper's bounding box on the flange


def clutter_scene():
    """A Panda with a hand, a table under its workspace and 12 boxes and 8 spheres around it."""
    robot = FrankaPanda()
    robot.end_effector = Obstacle(Box(*HAND), Frame.from_translation(0.0, 0.0, HAND[2] / 2))
    env = Environment(robot)
    env.add_obstacle(Box(1.2, 1.6, 0.04), Frame.from_translation(0.45, 0.0, -0.021))
    rng = random.Random(3)

    def spot():
        radius, angle = rng.uniform(0.4, 0.75), rng.uniform(-3.1, 3.1)
        return radius * math.cos(angle), radius * math.sin(angle), rng.uniform(0.05, 0.9)

    for _ in range(12):
        x, y, z = spot()
        env.add_obstacle(Box(*(rng.uniform(0.06, 0.16) for _ in range(3))), Frame.from_translation(x, y, z))
    for _ in range(8):
        x, y, z = spot()
        env.add_obstacle(Sphere(rng.uniform(0.04, 0.08)), Frame.from_translation(x, y, z))
    return robot, env


def clutter_problems(env, robot, count):
    rng = random.Random(103)
    return [[random_free(env, robot, rng), random_free(env, robot, rng)] for _ in range(count)]


def plan_clutter(robot, env, problems, budget=CLUTTER_BUDGET):
    """Our `plan` (time parameterisation included) on every problem, seeded by its index."""
    planner = Planner(env, 0.004)
    planner.max_calculation_duration = budget
    runs = []
    for index, (start, goal) in enumerate(problems):
        planner.set_seed(index)
        begin = time.perf_counter()
        result = planner.plan(start, goal)
        elapsed = time.perf_counter() - begin
        solved = isinstance(result, kestro.Trajectory)
        runs.append(
            {
                "seconds": elapsed,
                "solved": solved,
                "straight": solved and len(planner.last_intermediate_positions) == 2,
                "duration": result.duration if solved else None,
                "positions": result.positions if solved else None,
            }
        )
    return runs


def ompl_clutter(robot, env, problems, budget=CLUTTER_BUDGET):
    """OMPL's RRTConnect and simplifyMax, validity by this environment's check_collision.

    The motion check is OMPL's default: states every 1 % of the space's extent (about 0.13 rad
    for the Panda), sampled, where ours certifies each edge whole.
    """
    from ompl import base as ob, geometric as og, util as ou

    ou.setLogLevel(ou.LogLevel.LOG_WARN)
    ou.RNG.setSeed(1)
    n = robot.degrees_of_freedom
    space = ob.RealVectorStateSpace(n)
    bounds = ob.RealVectorBounds(n)
    for j, (low, high) in enumerate(zip(robot.min_position, robot.max_position)):
        bounds.setLow(j, low)
        bounds.setHigh(j, high)
    space.setBounds(bounds)
    setup = og.SimpleSetup(space)
    setup.setStateValidityChecker(lambda s: not env.check_collision(robot, [s[j] for j in range(n)]))
    info = setup.getSpaceInformation()
    setup.setPlanner(og.RRTConnect(info))
    simplifier = og.PathSimplifier(info)
    runs = []
    for start, goal in problems:
        s, g = space.allocState(), space.allocState()
        for j in range(n):
            s[j], g[j] = start[j], goal[j]
        setup.clear()
        setup.setStartAndGoalStates(s, g)
        begin = time.perf_counter()
        solved = bool(setup.solve(budget)) and setup.haveExactSolutionPath()
        if solved:
            simplifier.simplifyMax(setup.getSolutionPath())
        runs.append({"seconds": time.perf_counter() - begin, "solved": solved})
    return runs


def spread(seconds):
    ordered = sorted(seconds)
    return (
        f"median {statistics.median(ordered) * 1e3:.1f} ms, p90 {ordered[len(ordered) * 9 // 10] * 1e3:.1f} ms,"
        f" worst {ordered[-1] * 1e3:.1f} ms"
    )


def clutter(count, save_baseline):
    robot, env = clutter_scene()
    problems = clutter_problems(env, robot, count)
    baseline = None
    if CLUTTER_BASELINE.exists() and not save_baseline:
        baseline = json.loads(CLUTTER_BASELINE.read_text())
        if baseline["problems"][: len(problems)] != problems:
            sys.exit(f"{CLUTTER_BASELINE} was saved for other problems: save it again")
    ours = plan_clutter(robot, env, problems)
    n = len(problems)
    straight = sum(r["straight"] for r in ours)
    within = sum(r["solved"] and r["seconds"] <= CLUTTER_BUDGET for r in ours)
    overrun = max(0.0, max(r["seconds"] for r in ours) - CLUTTER_BUDGET)
    print(
        f"clutter Panda with hand, table, 12 boxes, 8 spheres: {n} seeded pairs, straight segment solves "
        f"{100 * straight / n:.0f} %"
    )
    print(
        f"clutter ours: {100 * within / n:.0f} % solved within {CLUTTER_BUDGET:g} s, "
        f"{spread([r['seconds'] for r in ours])} (plan with timing); largest overrun of "
        f"max_calculation_duration {overrun * 1e3:.1f} ms"
    )
    tight = plan_clutter(robot, env, problems, budget=0.01)
    print(
        f"clutter ours at max_calculation_duration 10 ms: {100 * sum(r['solved'] for r in tight) / n:.0f} % solved,"
        f" largest overrun {max(0.0, max(r['seconds'] for r in tight) - 0.01) * 1e3:.1f} ms"
    )
    again = plan_clutter(robot, env, problems[:20])
    same = all(a["positions"] == b["positions"] for a, b in zip(ours, again))
    print(f"clutter same seed, same trajectory ({len(again)} problems planned again): {'yes' if same else 'NO'}")
    if save_baseline:
        CLUTTER_BASELINE.write_text(
            json.dumps(
                {
                    "problems": problems,
                    "durations": [r["duration"] for r in ours],
                    "seconds": [r["seconds"] for r in ours],
                }
            )
            + "\n"
        )
        print(f"clutter saved per-problem durations to {CLUTTER_BASELINE.relative_to(ROOT)}")
    elif baseline:
        both = [(r["duration"], d) for r, d in zip(ours, baseline["durations"]) if r["solved"] and d]
        if both:
            ratios = [now / then for now, then in both]
            total = sum(now for now, _ in both) / sum(then for _, then in both) - 1
            print(
                f"clutter durations against the saved baseline ({len(both)} problems solved by both): total "
                f"{total:+.1%}, median ratio {statistics.median(ratios):.3f}, worst {max(ratios):.3f}; "
                f"the baseline's plan took {spread(baseline['seconds'][:n])}"
            )
    try:
        import ompl  # noqa: F401  (bench-only: pip install -r bench/requirements.txt)
    except ImportError:
        print("clutter OMPL not installed: .venv/bin/python -m pip install -r bench/requirements.txt")
        return
    theirs = ompl_clutter(robot, env, problems)
    gc.collect()  # OMPL's objects and the validity callback hold each other: free them before exit
    print(
        f"clutter OMPL RRTConnect + simplifyMax via check_collision: "
        f"{100 * sum(r['solved'] for r in theirs) / n:.0f} % solved within {CLUTTER_BUDGET:g} s, "
        f"{spread([r['seconds'] for r in theirs])}"
    )


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sweep", type=int, default=10000)
    parser.add_argument("--clutter", type=int, default=100, help="clutter problems")
    parser.add_argument("--only-clutter", action="store_true")
    parser.add_argument("--save-baseline", action="store_true", help="store the clutter durations to compare with")
    args = parser.parse_args()
    clutter(args.clutter, args.save_baseline)
    if args.only_clutter:
        return
    python_free_space()
    executable = BUILD / "kestro_planning_timing"
    if not executable.exists():
        sys.exit(f"{executable} is not built; run scripts/run-tests.sh")
    subprocess.run([str(executable), "free", "clutter", "threads", "sweep", str(args.sweep)], check=True)


if __name__ == "__main__":
    main()
