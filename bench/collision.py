"""Times `Environment.check_collision(q)` for a 7-dof arm (FrankaPanda) in three scenes.

Run after `bash scripts/run-tests.sh`, which builds the module and the bench probe:
    .venv/bin/python bench/collision.py
Scenes: 100 random primitives (boxes, spheres, capsules, cylinders), 10 meshes (a 1280-triangle
sphere mesh each), and a 100,000-point cloud (a table top and a heap on it). Each query is one
of 500 seeded random joint positions within the limits; the figure is the median time per
query, over all positions and over the collision-free ones (the costly case, as nothing ends
the search early), with the share in collision and the ratio to the trivial bound call.
Goals (for the collision-free positions): 10 us per query among the primitives, 1 ms against
the point cloud. Then the same queries for a robot loaded from a URDF file (tests/data's test arm:
a cylinder, a box and a sphere, two mesh links and a fixed camera), with the time to load it and
to snapshot it (its allowed self-contacts included); no goal.
"""

import math
import os
import pathlib
import random
import statistics
import sys
import tempfile
import time

import kestro
from kestro import Box, Capsule, Cylinder, Environment, Frame, MeshFile, PointCloud, Sphere
from kestro.robots import CustomRobot, FrankaPanda

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, os.environ.get("KESTRO_PROBE_DIR", str(ROOT / "build" / "cmake")))
try:
    from kestro_bench_probe import noop
except ImportError:
    sys.exit("kestro_bench_probe is not built: run scripts/run-tests.sh first")

URDF_ARM = ROOT / "tests" / "data" / "kestro_test_arm" / "urdf" / "arm.urdf"
GOALS = {"100 primitives": 10e-6, "100,000-point cloud": 1e-3}
QUERIES = 500
ROUNDS = 7


def random_frame(rng, radius=1.0):
    while True:
        x, y, z = (rng.uniform(-radius, radius) for _ in range(3))
        # Keep clear of the arm's base, where every position would collide.
        if math.hypot(x, y) > 0.25 and -0.2 < z < 1.2:
            return Frame(x, y, z, a=rng.uniform(-3, 3), b=rng.uniform(-3, 3), c=rng.uniform(-3, 3))


def primitives(env, rng):
    makers = [lambda: Box(*(rng.uniform(0.02, 0.1) for _ in range(3))), lambda: Sphere(rng.uniform(0.01, 0.06)),
              lambda: Capsule(rng.uniform(0.01, 0.04), rng.uniform(0.02, 0.1)),
              lambda: Cylinder(rng.uniform(0.01, 0.04), rng.uniform(0.02, 0.1))]
    for _ in range(100):
        env.add_obstacle(rng.choice(makers)(), random_frame(rng))


def sphere_mesh(path, subdivisions=3, radius=0.06):
    """An icosphere written as OBJ: 20 * 4**subdivisions triangles."""
    t = (1 + 5 ** 0.5) / 2
    vertices = [(-1, t, 0), (1, t, 0), (-1, -t, 0), (1, -t, 0), (0, -1, t), (0, 1, t), (0, -1, -t), (0, 1, -t),
                (t, 0, -1), (t, 0, 1), (-t, 0, -1), (-t, 0, 1)]
    faces = [(0, 11, 5), (0, 5, 1), (0, 1, 7), (0, 7, 10), (0, 10, 11), (1, 5, 9), (5, 11, 4), (11, 10, 2),
             (10, 7, 6), (7, 1, 8), (3, 9, 4), (3, 4, 2), (3, 2, 6), (3, 6, 8), (3, 8, 9), (4, 9, 5), (2, 4, 11),
             (6, 2, 10), (8, 6, 7), (9, 8, 1)]
    for _ in range(subdivisions):
        middle = {}

        def mid(a, b):
            key = (min(a, b), max(a, b))
            if key not in middle:
                vertices.append(tuple((p + q) / 2 for p, q in zip(vertices[a], vertices[b])))
                middle[key] = len(vertices) - 1
            return middle[key]

        faces = [f for a, b, c in faces for f in ((a, mid(a, b), mid(a, c)), (b, mid(b, c), mid(a, b)),
                                                  (c, mid(a, c), mid(b, c)), (mid(a, b), mid(b, c), mid(a, c)))]
    with open(path, "w") as out:
        for v in vertices:
            n = math.sqrt(sum(c * c for c in v))
            out.write("v {} {} {}\n".format(*(radius * c / n for c in v)))
        for f in faces:
            out.write("f {} {} {}\n".format(*(i + 1 for i in f)))
    return len(faces)


def meshes(env, rng, directory):
    path = pathlib.Path(directory) / "sphere.obj"
    sphere_mesh(path)
    for _ in range(10):
        env.add_obstacle(MeshFile(path), random_frame(rng))


def point_cloud(env, rng):
    # A 1.6 m x 1.6 m table top 5 cm below the base (90,000 points, 5.3 mm apart) and a heap of
    # 10,000 points on it.
    side = 300
    points = [[-0.8 + 1.6 * i / side, -0.8 + 1.6 * j / side, -0.05] for i in range(side) for j in range(side)]
    points += [[rng.gauss(0.5, 0.08), rng.gauss(0.0, 0.08), abs(rng.gauss(0.0, 0.1)) - 0.05] for _ in range(10_000)]
    env.add_obstacle(PointCloud(points, 0.005))


def query_times(env, positions):
    """The best time of each position's query over the rounds."""
    check = env.check_collision
    best = [math.inf] * len(positions)
    for _ in range(ROUNDS):
        for i, q in enumerate(positions):
            start = time.perf_counter()
            for _ in range(10):
                check(q)
            best[i] = min(best[i], (time.perf_counter() - start) / 10)
    return best


def noop_time():
    best = math.inf
    for _ in range(ROUNDS):
        start = time.perf_counter()
        for _ in range(100_000):
            noop()
        best = min(best, (time.perf_counter() - start) / 100_000)
    return best


def run_scenes(arm, scenes, rng, goals):
    lower, upper = arm.min_position, arm.max_position
    positions = [[rng.uniform(lo, hi) for lo, hi in zip(lower, upper)] for _ in range(QUERIES)]
    yardstick = noop_time()
    for name, build in scenes.items():
        env = Environment(arm)
        start = time.perf_counter()
        build(env)
        built = time.perf_counter() - start
        hits = [env.check_collision(q) for q in positions]
        times = query_times(env, positions)
        median = statistics.median(times)
        # A free position is the costly case: nothing ends the search early.
        free = statistics.median([t for t, hit in zip(times, hits) if not hit] or [math.nan])
        goal = goals.get(name)
        verdict = "" if goal is None else f"   goal {goal * 1e6:.0f} us: {'met' if free <= goal else 'not met'}"
        print(f"{name:34} {median * 1e6:7.2f} us, free positions {free * 1e6:7.2f} us "
              f"({free / yardstick:5.0f}x noop; {sum(hits) / len(hits):4.0%} in collision; "
              f"built in {built:.2f} s){verdict}")


def main():
    rng = random.Random(2024)
    print(f"{'trivial bound call noop()':34} {noop_time() * 1e9:10.1f} ns")
    print("FrankaPanda")
    with tempfile.TemporaryDirectory() as directory:
        run_scenes(FrankaPanda(), {"no obstacles (self-collision only)": lambda env: None,
                                   "100 primitives": lambda env: primitives(env, rng),
                                   "10 meshes (1280 triangles each)": lambda env: meshes(env, rng, directory),
                                   "100,000-point cloud": lambda env: point_cloud(env, rng)}, rng, GOALS)
    start = time.perf_counter()
    urdf_arm = CustomRobot.load_from_urdf_file(URDF_ARM)
    loaded = time.perf_counter() - start
    start = time.perf_counter()
    Environment(urdf_arm)
    snapshot = time.perf_counter() - start
    print(f"URDF test arm: loaded in {loaded * 1e3:.2f} ms, snapshot in {snapshot * 1e3:.2f} ms")
    run_scenes(urdf_arm, {"no obstacles (self-collision only)": lambda env: None,
                          "100 primitives": lambda env: primitives(env, rng)}, rng, {})


if __name__ == "__main__":
    main()
