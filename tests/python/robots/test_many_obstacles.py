import math
import random
import time

from kestro import Box, Environment, Frame
from kestro.robots import UniversalUR5e

COUNT = 10_000


def random_boxes(rng, count, start=0):
    """Boxes of 5 to 15 mm at random poses around the arm, fifty names among them."""
    for i in range(start, start + count):
        size = rng.uniform(0.005, 0.015)
        x, y, z = rng.uniform(-4.0, 4.0), rng.uniform(-4.0, 4.0), rng.uniform(-1.0, 3.0)
        turn = [rng.uniform(-math.pi, math.pi) for _ in range(3)]
        yield f"box {i % 50}", Box(size, size, size), Frame(x, y, z, a=turn[0], b=turn[1], c=turn[2])


def test_ten_thousand_adds_answer_as_a_scene_built_at_once():
    # How quick the adds are is bench/many_obstacles.py's goal; what each change costs, below.
    rng = random.Random(5)
    arm = UniversalUR5e()
    env = Environment(arm)
    boxes = list(random_boxes(rng, COUNT))
    added = [env.add_obstacle(name, box, pose) for name, box, pose in boxes]

    for obstacle in rng.sample(added, 1000):
        env.remove_obstacle(obstacle)
    env.remove_obstacle("box 7")
    held = set(map(id, env.get_obstacles()))
    survivors = [o for o in added if id(o) in held]
    assert env.get_obstacles() == survivors  # in the order they were added
    assert len(survivors) < COUNT - 1000 and all(o.name != "box 7" for o in survivors)
    assert env.get_obstacle("box 3") is next(o for o in survivors if o.name == "box 3")

    fresh = Environment(arm)
    for obstacle in rng.sample(survivors, len(survivors)):
        fresh.add_obstacle(obstacle)
    positions = [[rng.uniform(-math.pi, math.pi) for _ in range(6)] for _ in range(300)]
    verdicts = [env.check_collision(q) for q in positions]
    assert verdicts == [fresh.check_collision(q) for q in positions]
    assert 30 < sum(verdicts) < 270


def test_a_change_costs_about_the_same_among_many_obstacles():
    rng = random.Random(9)
    few, many = Environment(UniversalUR5e()), Environment(UniversalUR5e())
    for name, box, pose in random_boxes(rng, 500):
        few.add_obstacle(name, box, pose)
    for name, box, pose in random_boxes(rng, 16_000):
        many.add_obstacle(name, box, pose)

    def change_cost(env):
        """The time of adding 200 boxes and removing them again."""
        boxes = list(random_boxes(rng, 200))
        start = time.perf_counter()
        added = [env.add_obstacle(name, box, pose) for name, box, pose in boxes]
        for obstacle in added:
            env.remove_obstacle(obstacle)
        return time.perf_counter() - start

    # The two in turn, the least of five each, so that a busy spell of the machine slows both.
    few_cost = many_cost = math.inf
    for _ in range(5):
        few_cost = min(few_cost, change_cost(few))
        many_cost = min(many_cost, change_cost(many))
    # Each change took time in proportion to what the environment held: 30 times as long here.
    few_us, many_us = few_cost * 1e6 / 400, many_cost * 1e6 / 400
    assert many_cost < 5 * few_cost, f"{many_us:.0f} us a change among 16,000, {few_us:.0f} us among 500"
