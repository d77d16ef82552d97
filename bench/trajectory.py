"""Times the trajectory's pickled and JSON forms against plain Python on the same data.

Run from the repository's root after building: .venv/bin/python bench/trajectory.py
"""

import json
import math
import pickle
import timeit

import kestro

STEPS = 10_000
DOFS = 7
REPEATS = 25


def make_trajectory():
    """A 10 000-step, 7-DOF trajectory with every float different, through the pickled form."""
    dt = 0.001
    times = [k * dt for k in range(STEPS)]
    positions = [[math.sin(0.001 * k + j) for j in range(DOFS)] for k in range(STEPS)]
    velocities = [[math.cos(0.001 * k + j) for j in range(DOFS)] for k in range(STEPS)]
    accelerations = [[-math.sin(0.001 * k + j) for j in range(DOFS)] for k in range(STEPS)]
    state = (DOFS, "bench", "move", times[-1], times, positions, velocities, accelerations)
    trajectory = kestro.Trajectory.__new__(kestro.Trajectory)
    trajectory.__setstate__(state)
    return trajectory, state


def best(run):
    """The fastest of several runs, in milliseconds, timed as timeit does (the collector paused):
    the least disturbed by whatever else the machine is doing."""
    return min(timeit.repeat(run, number=1, repeat=REPEATS)) * 1000.0


def report(name, ours, theirs, goal):
    ratio = ours / theirs
    verdict = "meets" if goal(ratio) else "MISSES"
    print(f"{name:<44} {ours:8.2f} ms  vs {theirs:8.2f} ms  ratio {ratio:5.2f}  ({verdict} the goal)")


def main():
    trajectory, state = make_trajectory()
    document = trajectory.to_json()
    plain = {
        "id": state[1],
        "motion": state[2],
        "degrees_of_freedom": state[0],
        "duration": state[3],
        "times": state[4],
        "positions": state[5],
        "velocities": state[6],
        "accelerations": state[7],
    }
    plain_document = json.dumps(plain)

    print(f"trajectory of {STEPS} steps and {DOFS} degrees of freedom; fastest of {REPEATS} runs")
    report(
        "pickle round trip: Trajectory / state tuple",
        best(lambda: pickle.loads(pickle.dumps(trajectory, protocol=pickle.HIGHEST_PROTOCOL))),
        best(lambda: pickle.loads(pickle.dumps(state, protocol=pickle.HIGHEST_PROTOCOL))),
        lambda ratio: ratio <= 1.5,
    )
    report(
        "to_json / json.dumps", best(trajectory.to_json), best(lambda: json.dumps(plain)), lambda ratio: ratio <= 0.5
    )
    report(
        "from_json / json.loads",
        best(lambda: kestro.Trajectory.from_json(document)),
        best(lambda: json.loads(plain_document)),
        lambda ratio: ratio <= 0.5,
    )


if __name__ == "__main__":
    main()
