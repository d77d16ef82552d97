"""The main job: shows what kestro can do today."""

import json

import kestro


def rest_to_rest(start, goal, duration, steps):
    """A smooth motion from rest to rest (quintic in time), as the planner's trajectories will be.

    Planning arrives later; until then a trajectory is loaded from its JSON document.
    """
    times, positions, velocities, accelerations = [], [], [], []
    for k in range(steps):
        t = duration * k / (steps - 1)
        s = t / duration
        shape = 10 * s**3 - 15 * s**4 + 6 * s**5
        speed = (30 * s**2 - 60 * s**3 + 30 * s**4) / duration
        bend = (60 * s - 180 * s**2 + 120 * s**3) / duration**2
        times.append(t)
        positions.append([a + (b - a) * shape for a, b in zip(start, goal)])
        velocities.append([(b - a) * speed for a, b in zip(start, goal)])
        accelerations.append([(b - a) * bend for a, b in zip(start, goal)])
    document = {"id": "demo", "motion": "reach", "degrees_of_freedom": len(start), "duration": duration,
                "times": times, "positions": positions, "velocities": velocities, "accelerations": accelerations}
    return kestro.Trajectory.from_json(json.dumps(document))


def main():
    print(f"kestro {kestro.__version__}")
    print(kestro.__doc__)
    print()

    trajectory = rest_to_rest([0.0, -0.5, 1.2], [1.0, 0.25, 0.0], duration=2.0, steps=9)
    print(f"{trajectory} ({trajectory.motion}, {len(trajectory)} steps)")
    print("first:", trajectory.front())
    print("last: ", trajectory.back())
    position, velocity, _ = trajectory.at_time(0.7)
    middle = kestro.State()
    middle.time, middle.position, middle.velocity = 0.7, position, velocity
    print("at 0.7 s:", middle)
    print(trajectory.as_table(), end="")
    print("slower, at the same time step:", trajectory.scale(0.5))
    print(kestro.PathCommand.from_trajectory(trajectory, [0.01, 0.01, 0.01]))


if __name__ == "__main__":
    main()
