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


def test_ten_thousand_adds_are_quick_and_answer_as_a_scene_built_at_once():
    rng = random.Random(5)
    arm = UniversalUR5e()
    env = Environment(arm)
    boxes = list(random_boxes(rng, COUNT))
    start = time.perf_counter()
    added = [env.add_obstacle(name, box, pose) for name, box, pose in boxes]
    elapsed = time.perf_counter() - start
    assert elapsed < 5.0, f"{COUNT} add_obstacle calls took {elapsed:.1f} s"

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
    env = Environment(UniversalUR5e())

    def change_cost():
        """The least time, over three rounds, of adding 200 boxes and removing them again."""
        best = math.inf
        for _ in range(3):
            boxes = list(random_boxes(rng, 200))
            start = time.perf_counter()
            added = [env.add_obstacle(name, box, pose) for name, box, pose in boxes]
            for obstacle in added:
                env.remove_obstacle(obstacle)
            best = min(best, time.perf_counter() - start)
        return best

    for name, box, pose in random_boxes(rng, 500):
        env.add_obstacle(name, box, pose)
    few = change_cost()
    for name, box, pose in random_boxes(rng, 15_500, start=500):
        env.add_obstacle(name, box, pose)
    many = change_cost()
    # Each change took time in proportion to what the environment held: 30 times as long here.
    assert many < 5 * few, f"{many * 1e6 / 400:.0f} us a change among 16,000, {few * 1e6 / 400:.0f} us among 500"
