"""Forward and inverse kinematics of every catalogue arm, from Python and in C++.

Run after `bash scripts/run-tests.sh`, which builds the module, the bench probe and the C++ timing:
    .venv/bin/python bench/kinematics.py [--poses 1000]
Per arm: `calculate_tcp` against the trivial bound call measured in the same run (a ratio), and
inverse kinematics of random reachable poses (the TCP of random joint positions within the
limits) with the default position as reference: success rate and median time per solve.
A solution counts only if it lies within the limits and reproduces the pose within 1e-6 m and
1e-6 rad. Forward kinematics in C++ comes from the native timing program, since from Python
the binding's own cost would swamp it. Compare ratios, not microseconds, across machines.

Goals: success >= 99.5 % over all models; median <= 50 us per solve; forward kinematics of a
7-dof arm <= 0.5 us in C++.
"""

import argparse
import os
import pathlib
import random
import statistics
import subprocess
import sys
import time
import timeit

import kestro

ROOT = pathlib.Path(__file__).resolve().parents[1]
BUILD = pathlib.Path(os.environ.get("KESTRO_PROBE_DIR", str(ROOT / "build" / "cmake")))
sys.path.insert(0, str(BUILD))
# The catalogue's model names, kept once for the tests and this bench.
sys.path.insert(0, str(ROOT / "tests" / "python" / "robots"))
from robot_catalogue import MODELS  # noqa: E402

try:
    from kestro_bench_probe import noop
except ImportError:
    sys.exit("kestro_bench_probe is not built: run scripts/run-tests.sh first")

SUCCESS_GOAL = 0.995
MEDIAN_GOAL_US = 50.0
FORWARD_7DOF_GOAL_NS = 500.0
TOLERANCE = 1e-6


def arms():
    """Every catalogue arm with its name: the forty models, then the YuMi's two arms."""
    for name in MODELS:
        try:
            arm = getattr(kestro.robots, name)()
        except kestro.KestroError:
            print(f"{name:24} no catalogue data: skipped")
            continue
        yield name, arm
    try:
        yumi = kestro.robots.ABBYuMiIRB14000()
    except kestro.KestroError:
        print(f"{'ABBYuMiIRB14000':24} no catalogue data: skipped")
        return
    yield "ABBYuMiIRB14000 left", yumi.left
    yield "ABBYuMiIRB14000 right", yumi.right


def best_time_ns(statement, namespace, number=20_000, rounds=7):
    timer = timeit.Timer(statement, globals=namespace)
    return min(timer.timeit(number) for _ in range(rounds)) / number * 1e9


def solves(arm, pose, solution):
    if solution is None:
        return False
    low, high = arm.min_position, arm.max_position
    if not all(lo <= q <= hi for q, lo, hi in zip(solution, low, high)):
        return False
    reached = arm.calculate_tcp(solution)
    return reached.translational_distance(pose) <= TOLERANCE and reached.angular_distance(pose) <= TOLERANCE


def inverse(arm, poses):
    """Success count and median microseconds per solve, the default position as reference."""
    reference = arm.default_position
    times, solved = [], 0
    for pose in poses:
        start = time.perf_counter()
        solution = arm.inverse_kinematics(pose, reference)
        times.append((time.perf_counter() - start) * 1e6)
        solved += solves(arm, pose, solution)
    return solved, statistics.median(times)


def native_times(poses):
    """Per arm from the native timing program: degrees of freedom, nanoseconds per C++
    `calculate_tcp`, and the median microseconds and success count of C++ inverse kinematics."""
    program = BUILD / "kestro_kinematics_timing"
    if not program.exists():
        return {}
    out = subprocess.run([str(program), str(poses)], check=True, capture_output=True, text=True).stdout
    times = {}
    for line in out.splitlines():
        name, dof, forward_ns, ik_us, solved, count = line.split("\t")
        times[
            name.replace("ABBYuMiIRB14000Left", "ABBYuMiIRB14000 left").replace(
                "ABBYuMiIRB14000Right", "ABBYuMiIRB14000 right"
            )
        ] = (int(dof), float(forward_ns), float(ik_us), int(solved) / int(count))
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--poses", type=int, default=1000, help="random poses per arm")
    args = parser.parse_args()

    rng = random.Random(2024)
    noop_ns = best_time_ns("noop()", {"noop": noop})
    native = native_times(args.poses)
    print(f"trivial bound call noop(): {noop_ns:.1f} ns")
    print(
        f"{'arm':24} {'dof':>3} {'FK py ns':>9} {'x noop':>7} {'FK C++ ns':>10} {'IK ok %':>8} {'IK med us':>10}"
        f" {'C++ IK us':>10}"
    )
    total_solved = total_poses = 0
    medians, native_medians = [], []
    for name, arm in arms():
        dof = arm.degrees_of_freedom
        low, high = arm.min_position, arm.max_position
        positions = [[rng.uniform(lo, hi) for lo, hi in zip(low, high)] for _ in range(args.poses)]
        poses = [arm.calculate_tcp(q) for q in positions]
        forward_ns = best_time_ns("arm.calculate_tcp(q)", {"arm": arm, "q": positions[0]})
        solved, median_us = inverse(arm, poses)
        total_solved += solved
        total_poses += len(poses)
        medians.append(median_us)
        _, cpp_forward, cpp_ik, _ = native.get(name, (dof, float("nan"), float("nan"), 0.0))
        if cpp_ik == cpp_ik:
            native_medians.append(cpp_ik)
        print(
            f"{name:24} {dof:3d} {forward_ns:9.0f} {forward_ns / noop_ns:7.1f} {cpp_forward:10.0f} "
            f"{100 * solved / len(poses):8.2f} {median_us:10.1f} {cpp_ik:10.1f}"
        )

    success = total_solved / total_poses
    median_of_medians = statistics.median(medians)
    worst_median = max(medians)
    seven = [ns for dof, ns, _, _ in native.values() if dof == 7]
    print()
    print(
        f"goal: success >= {100 * SUCCESS_GOAL:.1f} % over all models: "
        f"{'met' if success >= SUCCESS_GOAL else 'not met'} ({100 * success:.2f} %)"
    )
    print(
        f"goal: median <= {MEDIAN_GOAL_US:.0f} us per solve: "
        f"{'met' if worst_median <= MEDIAN_GOAL_US else 'not met'} "
        f"(slowest model's median {worst_median:.1f} us, median over models {median_of_medians:.1f} us)"
    )
    if native_medians:
        print(
            f"      in C++, without the binding: slowest model's median {max(native_medians):.1f} us, "
            f"median over models {statistics.median(native_medians):.1f} us"
        )
    if seven:
        print(
            f"goal: forward kinematics of a 7-dof arm <= {FORWARD_7DOF_GOAL_NS:.0f} ns in C++: "
            f"{'met' if max(seven) <= FORWARD_7DOF_GOAL_NS else 'not met'} (slowest 7-dof arm {max(seven):.0f} ns)"
        )
    else:
        reason = "no 7-dof arm in the catalogue" if native else "kestro_kinematics_timing not built"
        print(f"goal: forward kinematics of a 7-dof arm in C++: not measured ({reason})")


if __name__ == "__main__":
    main()
