"""Times `a * b` on two Frames against yardsticks, as ratios.

Run after `bash scripts/run-tests.sh`, which builds the module and the bench probe:
    .venv/bin/python bench/frame_product.py
The goal is `a * b` within 1.5x of the trivial bound call. Timings are the best of several
repeats, so a busy machine disturbs them less; compare ratios, not nanoseconds, across machines.
"""

import os
import pathlib
import sys
import timeit

import numpy as np

import kestro

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, os.environ.get("KESTRO_PROBE_DIR", str(ROOT / "build" / "cmake")))
try:
    from kestro_bench_probe import noop
except ImportError:
    sys.exit("kestro_bench_probe is not built: run scripts/run-tests.sh first")

GOAL = 1.5


def best_times(statements, namespace, number=100_000, rounds=25):
    """Nanoseconds per run of each statement, the best of `rounds` rounds. The statements take
    turns round by round, so that a change in the machine's load hits all of them alike."""
    timers = [timeit.Timer(statement, globals=namespace) for statement in statements]
    best = [float("inf")] * len(timers)
    for _ in range(rounds):
        for i, timer in enumerate(timers):
            best[i] = min(best[i], timer.timeit(number))
    return [time / number * 1e9 for time in best]


def main():
    a = kestro.Frame(0.1, 0.2, 0.3, a=0.4, b=0.5, c=0.6)
    b = kestro.Frame(-1.0, 2.0, 0.5, a=-0.3, c=1.2)
    namespace = {"a": a, "b": b, "A": a.array, "B": b.array, "noop": noop, "Frame": kestro.Frame}
    yardsticks = {
        "trivial bound call noop()": "noop()",
        "new Frame from Frame.Identity()": "Frame.Identity()",
        "NumPy 4x4 product A @ B": "A @ B",
    }
    product, *times = best_times(["a * b", *yardsticks.values()], namespace)
    print(f"{'Frame product a * b':34} {product:8.1f} ns")
    for name, time in zip(yardsticks, times):
        print(f"{name:34} {time:8.1f} ns   a * b takes {product / time:5.2f}x")
    ratio = product / times[0]
    verdict = "met" if ratio <= GOAL else "not met"
    print(f"goal: a * b within {GOAL}x of the trivial bound call: {verdict} ({ratio:.2f}x)")


if __name__ == "__main__":
    main()
