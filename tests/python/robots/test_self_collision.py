"""A robot against itself: catalogue arms free at home, limits that widen, the YuMi's two arms."""

import math
import random

import pytest

import kestro
import kestro.robots
from kestro import Environment, Planner, PlanningError
from robot_catalogue import MODELS, home


@pytest.mark.parametrize("margin", [0.0, 0.05])
@pytest.mark.parametrize("name", [*MODELS, "ABBYuMiIRB14000"])
def test_every_model_is_free_at_home_in_an_empty_environment(name, margin):
    robot = getattr(kestro.robots, name)()
    assert not Environment(robot, margin).check_collision(home(robot))


@pytest.mark.parametrize("margin", [0.0, 0.05])
def test_the_yumi_plans_from_home(margin):
    yumi = kestro.robots.ABBYuMiIRB14000()
    env = Environment(yumi, margin)
    start = home(yumi)
    goal = list(start)
    goal[0] -= 0.3
    goal[7] += 0.3
    result = Planner(env, 0.004).plan(start, goal)
    assert not isinstance(result, PlanningError), result
    # Each arm still meets the other where they really touch: both hands at the centre.
    meet = list(start)
    meet[0], meet[7] = -1.2, 1.2
    assert any(env.check_collision(q) for q in _sweep(start, meet))


def _sweep(a, b, steps=40):
    return [[x + (y - x) * k / steps for x, y in zip(a, b)] for k in range(steps + 1)]


@pytest.mark.parametrize("name", ["FrankaPanda", "UniversalUR5e", "ABBIRB1200590", "KukaIiwa7"])
def test_widening_limits_keeps_free_positions_free(name):
    arm = getattr(kestro.robots, name)()
    rng = random.Random(3)
    positions = [[rng.uniform(lo, hi) for lo, hi in zip(arm.min_position, arm.max_position)] for _ in range(300)]
    free = [q for q in positions if not Environment(arm).check_collision(q)]
    assert len(free) > 100
    arm.max_position = [v + 0.01 for v in arm.max_position]
    env = Environment(arm)
    assert [q for q in free if env.check_collision(q)] == []


def test_two_arms_overlapping_at_home_collide_there():
    # Moving links of two arms touching at home are a home to fix, not a contact to allow.
    left, right = kestro.robots.UniversalUR5e(), kestro.robots.UniversalUR5e()
    right.base = kestro.Frame(0.05, 0.0, 0.0)
    pair = kestro.robots.DualArm(left, right)
    assert Environment(pair).check_collision(home(pair))
    right.base = kestro.Frame(2.0, 0.0, 0.0)
    assert not Environment(kestro.robots.DualArm(left, right)).check_collision(home(pair))


@pytest.mark.parametrize(
    "name, joint, inside, outside",
    [("FlexivRizon4", 5, 207.0, 190.0), ("FlexivRizon4S", 5, 207.0, 225.0), ("UniversalUR5e", 2, 180.0, 150.0)],
)
def test_a_band_the_readme_names_collides_whatever_the_other_joints(name, joint, inside, outside):
    arm = getattr(kestro.robots, name)()
    env = Environment(arm)
    rng = random.Random(5)

    def draws(value):
        for _ in range(200):
            q = [rng.uniform(lo, hi) for lo, hi in zip(arm.min_position, arm.max_position)]
            q[joint] = math.radians(value)
            yield q

    assert all(env.check_collision(q) for q in draws(inside))
    assert not all(env.check_collision(q) for q in draws(outside))
