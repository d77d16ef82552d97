"""Builds trajectories with given steps through the pickled form, the one way Python can."""

import kestro


def make_trajectory(
    times, positions, velocities=None, accelerations=None, *, dofs=None, duration=None, id="", motion=""
):
    dofs = len(positions[0]) if dofs is None and positions else (dofs or 0)
    zeros = [[0.0] * len(row) for row in positions]
    state = (
        dofs,
        id,
        motion,
        float(times[-1] if times else 0.0) if duration is None else duration,
        list(times),
        positions,
        zeros if velocities is None else velocities,
        zeros if accelerations is None else accelerations,
    )
    trajectory = kestro.Trajectory.__new__(kestro.Trajectory)
    trajectory.__setstate__(state)
    return trajectory


def ramp(steps=5, dofs=2, dt=0.5):
    """Joint j moves at constant speed j + 1 from 0."""
    times = [k * dt for k in range(steps)]
    positions = [[(j + 1) * t for j in range(dofs)] for t in times]
    velocities = [[float(j + 1) for j in range(dofs)] for _ in times]
    return make_trajectory(times, positions, velocities)
