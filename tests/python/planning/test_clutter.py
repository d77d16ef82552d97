"""Searches through a cluttered workspace: a search that cannot succeed ends in time, and a seed
repeats a searched trajectory."""

import math
import random

from kestro import Box, Environment, Frame, Obstacle, Planner, PlanningError, Sphere, Trajectory
from kestro.robots import FrankaPanda

HAND = (0.206, 0.056, 0.114)


def clutter(wall=False):
    """A Panda carrying a hand box over a table, among 12 boxes and 8 spheres.

    The wall runs through the base, open only around the base column: no link past the shoulder
    can swing from one side of it to the other.
    """
    robot = FrankaPanda()
    robot.end_effector = Obstacle(Box(*HAND), Frame.from_translation(0.0, 0.0, HAND[2] / 2))
    env = Environment(robot)
    env.add_obstacle(Box(1.2, 1.6, 0.04), Frame.from_translation(0.45, 0.0, -0.021))
    rng = random.Random(3)
    for i in range(20):
        radius, angle = rng.uniform(0.4, 0.75), rng.uniform(-3.1, 3.1)
        origin = Frame.from_translation(radius * math.cos(angle), radius * math.sin(angle), rng.uniform(0.05, 0.9))
        shape = Box(*(rng.uniform(0.06, 0.16) for _ in range(3))) if i < 12 else Sphere(rng.uniform(0.04, 0.08))
        env.add_obstacle(shape, origin)
    if wall:
        for x, z, sx, sz in ((0.83, 0.75, 1.4, 1.7), (-0.83, 0.75, 1.4, 1.7), (0.0, 1.025, 0.26, 1.15)):
            env.add_obstacle(Box(sx, 0.02, sz), Frame.from_translation(x, 0.0, z))
    return robot, env


def random_free(env, robot, rng, accept=lambda q: True):
    lo = [max(a, -2.8) for a in robot.min_position]
    hi = [min(b, 2.8) for b in robot.max_position]
    for _ in range(20000):
        q = [rng.uniform(a, b) for a, b in zip(lo, hi)]
        if not env.check_collision(robot, q) and accept(q):
            return q
    raise AssertionError("no free position found")


def test_search_without_a_solution_ends_at_its_step_cap():
    robot, env = clutter(wall=True)
    rng = random.Random(5)
    start = random_free(env, robot, rng, lambda q: robot.calculate_tcp(q).translation[1] > 0.2)
    goal = random_free(env, robot, rng, lambda q: robot.calculate_tcp(q).translation[1] < -0.2)
    planner = Planner(env, 0.004)  # default settings: no time budget, the step cap ends the search
    result = planner.plan(start, goal)
    assert result == PlanningError.PathNotFound
    assert f"no path within {planner.pre_max_steps:.0f} steps" in result.description, result.description


def test_same_seed_same_trajectory_through_clutter():
    robot, env = clutter()
    rng = random.Random(11)
    searched = []
    while len(searched) < 3:  # pairs the straight segment does not solve
        start, goal = random_free(env, robot, rng), random_free(env, robot, rng)
        planner = Planner(env, 0.004)
        planner.set_seed(7)
        first = planner.plan(start, goal)
        assert isinstance(first, Trajectory)
        vertices = planner.last_intermediate_positions
        if len(vertices) > 2:
            searched.append((start, goal, first, vertices))
    paths = set()
    for start, goal, first, vertices in searched:
        for seed in (7, 8):
            other = Planner(env, 0.004)  # a second planner: nothing is carried between them
            other.set_seed(seed)
            again = other.plan(start, goal)
            if seed == 7:
                assert again.positions == first.positions
                assert other.last_intermediate_positions == vertices
            paths.add(tuple(map(tuple, other.last_intermediate_positions)))
    # The seed does steer the search: not every problem comes out the same under another seed.
    assert len(paths) > len(searched)


def test_every_sample_of_searched_and_blended_motions_is_free():
    robot, env = clutter()
    rng = random.Random(23)
    planner = Planner(env, 0.004)
    blended = 0
    for _ in range(12):
        start, goal = random_free(env, robot, rng), random_free(env, robot, rng)
        result = planner.plan(start, goal)
        assert isinstance(result, Trajectory)
        assert not any(env.check_collision(robot, q) for q in result.positions)
        vertices = planner.last_intermediate_positions
        # Blending passes an interior vertex moving: those are the samples that leave the polyline.
        blended += any(
            any(v != 0.0 for v in result.velocities[k]) for k, q in enumerate(result.positions) if q in vertices[1:-1]
        )
    assert blended > 0
