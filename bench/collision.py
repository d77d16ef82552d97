"""Times `Environment.check_collision(q)` for a 7-dof arm (FrankaPanda) in three scenes.

Run after `bash scripts/run-tests.sh`, which builds the module and the bench probe:
    .venv/bin/python bench/collision.py
Scenes: 100 random primitives (boxes, spheres, capsules, cylinders), 10 meshes (a 1280-triangle
sphere mesh each), and a 100,000-point cloud (a table top and a heap on it). Each query is one
of 500 seeded random joint positions within the limits; the figure is the median time per
query, over all positions and over the collision-free ones (the costly case, as nothing ends
the search early), with the share in collision and the ratio to the trivial bound call.
Goals (for the collision-free positions): 10 us per query among the primitives, 1 ms against
the point cloud.

Then a dense cloud grazing a link: a 0.6 m x 0.6 m plane of 100,000 points 1.9 mm apart, tilted
45 degrees along the Panda's upper arm (link 2) at its default position and 1 mm clear of it, so
that thousands of points lie inside the link's bounding box and none touches it; goals: 1 ms per
query, 50 ms to refresh 100,000 points (`update_point_cloud`).

`--exact` adds the exactness sweep: random near-contact pairs (within 1 mm of touching, either
side; one in ten touching within 1e-12 m) of every pair kind: 100,000 of a capsule or sphere
against a box, cylinder, capsule or sphere (closed forms), then 10,000 each of box-box,
box-cylinder, cylinder-cylinder, a convex hull against a box, capsule or sphere, and a mesh (a
stretched icosphere of 320 triangles) against a box, capsule or sphere. Their distances from the
collision model (and from plain FCL, for comparison) are set against coal's; where coal and ours
differ by more than 1e-7 m (or in a verdict), an independent computation settles it: minus the
least over unit directions m of h_a(m) + h_b(-m) (support functions; for a mesh, the least over
its triangles), searched over a sphere of directions and refined. Then the cost of one query of
each kind at those poses, ours (distance, and verdict at no margin) next to FCL's. Needs
`pip install -r bench/requirements.txt`. Goals: no verdict disagreement, distance error at most
1e-7 m where apart (beyond the 1e-9 m contact tolerance).

Last, a robot loaded from a URDF file (tests/data's test arm: a cylinder, a box and a sphere, two
mesh links and a fixed camera): the time to load it and to snapshot it (its allowed self-contacts
included), and its queries alone and among the 100 primitives; no goal.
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
    makers = [
        lambda: Box(*(rng.uniform(0.02, 0.1) for _ in range(3))),
        lambda: Sphere(rng.uniform(0.01, 0.06)),
        lambda: Capsule(rng.uniform(0.01, 0.04), rng.uniform(0.02, 0.1)),
        lambda: Cylinder(rng.uniform(0.01, 0.04), rng.uniform(0.02, 0.1)),
    ]
    for _ in range(100):
        env.add_obstacle(rng.choice(makers)(), random_frame(rng))


def icosphere(subdivisions):
    """A unit icosphere: its vertices and 20 * 4**subdivisions triangles."""
    t = (1 + 5**0.5) / 2
    vertices = [
        (-1, t, 0),
        (1, t, 0),
        (-1, -t, 0),
        (1, -t, 0),
        (0, -1, t),
        (0, 1, t),
        (0, -1, -t),
        (0, 1, -t),
        (t, 0, -1),
        (t, 0, 1),
        (-t, 0, -1),
        (-t, 0, 1),
    ]
    faces = [
        (0, 11, 5),
        (0, 5, 1),
        (0, 1, 7),
        (0, 7, 10),
        (0, 10, 11),
        (1, 5, 9),
        (5, 11, 4),
        (11, 10, 2),
        (10, 7, 6),
        (7, 1, 8),
        (3, 9, 4),
        (3, 4, 2),
        (3, 2, 6),
        (3, 6, 8),
        (3, 8, 9),
        (4, 9, 5),
        (2, 4, 11),
        (6, 2, 10),
        (8, 6, 7),
        (9, 8, 1),
    ]
    for _ in range(subdivisions):
        middle = {}

        def mid(a, b):
            key = (min(a, b), max(a, b))
            if key not in middle:
                vertices.append(tuple((p + q) / 2 for p, q in zip(vertices[a], vertices[b])))
                middle[key] = len(vertices) - 1
            return middle[key]

        faces = [
            f
            for a, b, c in faces
            for f in (
                (a, mid(a, b), mid(a, c)),
                (b, mid(b, c), mid(a, b)),
                (c, mid(a, c), mid(b, c)),
                (mid(a, b), mid(b, c), mid(a, c)),
            )
        ]
    return [tuple(c / math.sqrt(sum(x * x for x in v)) for c in v) for v in vertices], faces


def sphere_mesh(path, subdivisions=3, radius=0.06):
    """An icosphere written as OBJ."""
    vertices, faces = icosphere(subdivisions)
    with open(path, "w") as out:
        for v in vertices:
            out.write("v {} {} {}\n".format(*(radius * c for c in v)))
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


def grazing_cloud(arm):
    """The plane along link 2 and the link's box, both from the catalogue row: joint 2 sits 0.333 m
    up; at the default position the upper arm runs from there 0.316 m along (sin q2, 0, cos q2),
    a capsule of radius 0.065."""
    q = arm.default_position
    shoulder = (0.0, 0.0, 0.333)
    along = (math.sin(q[1]), 0.0, math.cos(q[1]))
    # The plane holds `along` and the y axis; its normal points away from the elbow's offset.
    normal = (-along[2], 0.0, along[0])
    normal = tuple(-c for c in normal) if normal[0] > 0 else normal
    spacing, radius = 0.0019, 0.065
    offset = radius + spacing / 2 + 0.001
    centre = tuple(s + 0.158 * a + offset * n for s, a, n in zip(shoulder, along, normal))
    side = 316  # 316 x 316 points, 0.6 m on a side
    points = [
        [
            centre[0] + (i - side / 2) * spacing * along[0],
            (j - side / 2) * spacing,
            centre[2] + (i - side / 2) * spacing * along[2],
        ]
        for i in range(side)
        for j in range(side)
    ]
    end = tuple(s + 0.316 * a for s, a in zip(shoulder, along))
    lo = [min(a, b) - radius for a, b in zip(shoulder, end)]
    hi = [max(a, b) + radius for a, b in zip(shoulder, end)]
    inside = sum(all(l <= c <= h for c, l, h in zip(p, lo, hi)) for p in points)
    return q, points, spacing, inside


def rss():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def dense_cloud(arm):
    q, points, spacing, inside = grazing_cloud(arm)
    env = Environment(arm)
    cloud = PointCloud(points, spacing)
    before = rss()
    obstacle = env.add_obstacle(cloud)
    grown = rss() - before
    assert not env.check_collision(q), "the grazing plane must stay clear of the arm"
    best = math.inf
    for _ in range(ROUNDS):
        start = time.perf_counter()
        for _ in range(20):
            env.check_collision(q)
        best = min(best, (time.perf_counter() - start) / 20)
    refresh = math.inf
    for _ in range(ROUNDS):
        start = time.perf_counter()
        env.update_point_cloud(obstacle)
        refresh = min(refresh, time.perf_counter() - start)
    print(
        f"{'grazing cloud (' + str(len(points)) + ' points)':34} {best * 1e6:7.1f} us per query, "
        f"{inside} points inside the link's box   goal 1000 us: {'met' if best <= 1e-3 else 'not met'}"
    )
    print(
        f"{'update_point_cloud':34} {refresh * 1e3:7.1f} ms, about {grown / len(points):.0f} bytes a point "
        f"(memory grown at add_obstacle)   goal 50 ms: {'met' if refresh <= 0.05 else 'not met'}"
    )


def random_rotation(rng):
    # A uniformly random unit quaternion.
    u1, u2, u3 = rng.random(), rng.random(), rng.random()
    x, y, z, w = (
        math.sqrt(1 - u1) * math.sin(2 * math.pi * u2),
        math.sqrt(1 - u1) * math.cos(2 * math.pi * u2),
        math.sqrt(u1) * math.sin(2 * math.pi * u3),
        math.sqrt(u1) * math.cos(2 * math.pi * u3),
    )
    return [
        [1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
        [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
        [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)],
    ]


# The pair kinds of the sweep: the round shapes (closed forms) against the primitives, then the
# kinds that go through GJK and the mesh search, with how many random pairs of each.
ROUND_PAIRS = [(a, b) for a in ("capsule", "sphere") for b in ("box", "cylinder", "capsule", "sphere")]
GJK_PAIRS = [
    ("box", "box"),
    ("box", "cylinder"),
    ("cylinder", "cylinder"),
    ("convex", "box"),
    ("convex", "capsule"),
    ("convex", "sphere"),
    ("mesh", "box"),
    ("mesh", "capsule"),
    ("mesh", "sphere"),
]


def support_extent(kind, size, rotation, translation, directions, np):
    """The shape's support function h(m) = max over its points x of m.x, for each row m."""
    r, t = np.array(rotation), np.array(translation)
    local = directions @ r  # rows: the directions in the shape's frame
    reach = directions @ t
    if kind == "sphere":
        return reach + size[0]
    if kind == "capsule":
        return reach + size[0] + np.abs(local[:, 2]) * size[1] / 2
    if kind == "cylinder":
        return reach + size[0] * np.hypot(local[:, 0], local[:, 1]) + np.abs(local[:, 2]) * size[1] / 2
    if kind == "box":
        return reach + np.abs(local) @ (np.array(size) / 2)
    vertices = np.array(size).reshape(-1, 3)  # convex, or one triangle of a mesh
    return reach + (local @ vertices.T).max(axis=1)


def dual_distance(a, b, np, rng):
    """The signed distance of two convex shapes (kind, size, rotation, translation) by an independent
    route: it is minus the least over unit m of h_a(m) + h_b(-m), and every m gives a lower bound.
    A sphere of directions, then random search around the best at shrinking radii."""
    def h(m):
        return support_extent(*a, m, np) + support_extent(*b, -m, np)

    golden = np.pi * (3 - 5**0.5)
    k = np.arange(20_000) + 0.5
    z = 1 - 2 * k / len(k)
    m = np.stack([np.sqrt(1 - z * z) * np.cos(golden * k), np.sqrt(1 - z * z) * np.sin(golden * k), z], axis=1)
    values = h(m)
    best, value = m[values.argmin()], values.min()
    radius = 0.05
    while radius > 1e-14:
        trial = best + radius * rng.standard_normal((64, 3))
        trial /= np.linalg.norm(trial, axis=1)[:, None]
        values = h(trial)
        if values.min() < value:
            best, value = trial[values.argmin()], values.min()
        else:
            radius *= 0.6
    return -value


def independent_distance(ka, sa, ra, ta, kb, sb, rb, tb, triangles, np, rng):
    """`dual_distance`, and for a mesh the least over its triangles (a mesh is a surface)."""
    if ka != "mesh":
        return dual_distance((ka, sa, ra, ta), (kb, sb, rb, tb), np, rng)
    vertices = np.array(sa).reshape(-1, 3)
    return min(
        dual_distance(("convex", vertices[list(f)].ravel().tolist(), ra, ta), (kb, sb, rb, tb), np, rng)
        for f in triangles
    )


def exactness_sweep(round_pairs=100_000, gjk_pairs=10_000):
    try:
        import coal
        import numpy as np
        from kestro_distance_probe import distance, fcl_distance, time_per_query
    except ImportError as error:
        sys.exit(f"the sweep needs coal (pip install -r bench/requirements.txt) and the distance probe: {error}")
    rng = random.Random(7)
    nprng = np.random.default_rng(7)
    # A convex hull: an icosahedron stretched along its axes; a mesh: an icosphere of 320 triangles
    # stretched likewise (convex as a solid, but searched triangle by triangle).
    hull_vertices, hull_faces = icosphere(0)
    mesh_vertices, mesh_faces = icosphere(2)
    triangles = {"convex": hull_faces, "mesh": mesh_faces}

    def stretched(vertices):
        scale = [rng.uniform(0.02, 0.15) for _ in range(3)]
        return [c * s for v in vertices for c, s in zip(v, scale)]

    sizes = {
        "sphere": lambda: [rng.uniform(0.005, 0.08)],
        "capsule": lambda: [rng.uniform(0.005, 0.08), rng.uniform(0.0, 0.4)],
        "cylinder": lambda: [rng.uniform(0.005, 0.08), rng.uniform(0.0, 0.4)],
        "box": lambda: [rng.uniform(0.005, 0.3) for _ in range(3)],
        "convex": lambda: stretched(hull_vertices),
        "mesh": lambda: stretched(mesh_vertices),
    }

    def points(flat):
        out = coal.StdVec_Vec3s()
        for i in range(0, len(flat), 3):
            out.append(np.array(flat[i : i + 3]))
        return out

    def faces(kind):
        out = coal.StdVec_Triangle()
        for f in triangles[kind]:
            out.append(coal.Triangle(*f))
        return out

    def mesh(s):
        model = coal.BVHModelOBBRSS()
        model.beginModel(len(mesh_faces), len(s) // 3)
        model.addSubModel(points(s), faces("mesh"))
        model.endModel()
        return model

    makers = {
        "sphere": lambda s: coal.Sphere(*s),
        "capsule": lambda s: coal.Capsule(*s),
        "cylinder": lambda s: coal.Cylinder(*s),
        "box": lambda s: coal.Box(*s),
        "convex": lambda s: coal.Convex(points(s), faces("convex")),
        "mesh": mesh,
    }
    request = coal.DistanceRequest()
    request.gjk_tolerance = 1e-12
    request.epa_tolerance = 1e-12
    request.gjk_max_iterations = 1000

    def coal_distance(ka, sa, ra, ta, kb, sb, rb, tb):
        result = coal.DistanceResult()
        coal.distance(
            makers[ka](sa),
            coal.Transform3s(np.array(ra), np.array(ta)),
            makers[kb](sb),
            coal.Transform3s(np.array(rb), np.array(tb)),
            request,
            result,
        )
        return result.min_distance, np.array(result.normal)

    def matrix(r, t):
        return [
            r[row][col] if row < 3 and col < 3 else (t[row] if row < 3 else float(col == 3))
            for col in range(4)
            for row in range(4)
        ]

    stats, timed = {}, {}
    for ka, kb in ROUND_PAIRS * (round_pairs // 8) + GJK_PAIRS * gjk_pairs:
        while True:
            sa, sb = sizes[ka](), sizes[kb]()
            ra, rb = random_rotation(rng), random_rotation(rng)
            tb = [0.0, 0.0, 0.0]
            ta = [rng.uniform(-0.5, 0.5) for _ in range(3)]
            d, normal = coal_distance(ka, sa, ra, ta, kb, sb, rb, tb)
            if d > 0.0:
                break
        # Move shape a along coal's normal until it lies `gap` from the other (exact for convex
        # shapes while they stay apart), then measure all three at that pose.
        entry = stats.setdefault(
            f"{ka}-{kb}", {"pairs": 0, "ours": 0.0, "fcl": 0.0, "ours_verdicts": 0, "fcl_verdicts": 0, "worst": None}
        )
        n = entry["pairs"] = entry["pairs"] + 1
        gap = rng.uniform(-1e-3, 1e-3) if n % 10 else rng.choice([0.0, 1e-12, -1e-12])
        ta = [c + (d - gap) * nc for c, nc in zip(ta, normal)]  # coal's normal points from a to b
        reference, _ = coal_distance(ka, sa, ra, ta, kb, sb, rb, tb)
        if reference < -1.0 and ka != "mesh":
            # coal's EPA gave up (it reads -DBL_MAX at some exact contacts): the gap built is the truth.
            entry["coal failed"] = entry.get("coal failed", 0) + 1
            reference = gap
        # An overlap reads as its depth, at most the way moved into it. Where coal's answer does
        # not fit the gap built, the independent computation below decides.
        misfit = ka != "mesh" and (abs(reference - gap) > 1e-6 if gap >= -1e-6 else reference >= 0.0)
        tris = (triangles.get(ka, []), triangles.get(kb, []))
        ours = distance(ka, sa, matrix(ra, ta), kb, sb, matrix(rb, tb), *tris)
        plain = fcl_distance(ka, sa, matrix(ra, ta), kb, sb, matrix(rb, tb), *tris)
        indep = fcl_distance(ka, sa, matrix(ra, ta), kb, sb, matrix(rb, tb), *tris, solver="indep")
        timing = timed.setdefault((ka, kb), ([], [], [], []))
        for column, value in zip(timing, (sa, matrix(ra, ta), sb, matrix(rb, tb))):
            column.append(value)
        # Where coal and we differ, an independent computation settles who is right.
        verdict_split = any((ours < max(m, 1e-9)) != (reference < max(m, 1e-9)) for m in (0.0, 1e-4, 1e-3))
        if misfit or (reference > 0.0 or ours > 0.0) and (abs(ours - reference) > 1e-7 or verdict_split):
            truth = independent_distance(ka, sa, ra, ta, kb, sb, rb, tb, triangles.get(ka), np, nprng)
            ours_right = abs(truth - ours) <= 1e-9 or (truth < 1e-9 and ours < 1e-9)
            if ours_right and abs(truth - reference) > 1e-9:
                entry["coal wrong"] = entry.get("coal wrong", 0) + 1
                reference = truth
            elif not ours_right and abs(truth - reference) > 1e-9:
                entry["unsettled"] = entry.get("unsettled", 0) + 1
        # Distances of pairs apart (beyond the contact tolerance: closer, they touch); overlaps
        # count through the verdicts (FCL reads -1 for any).
        if reference >= 1e-9:
            error = abs(ours - reference)
            if error > entry["ours"]:
                entry["ours"], entry["worst"] = error, (ka, sa, ra, ta, kb, sb, rb, tb, ours, reference)
            if plain >= 0.0:
                entry["fcl"] = max(entry["fcl"], abs(plain - reference))
            if indep >= 0.0:
                entry["indep"] = max(entry.get("indep", 0.0), abs(indep - reference))
        for margin in (0.0, 1e-4, 1e-3):
            truth = reference < max(margin, 1e-9)
            entry["ours_verdicts"] += (ours < max(margin, 1e-9)) != truth
            entry["fcl_verdicts"] += (plain < max(margin, 1e-9)) != truth
            entry["indep_verdicts"] = entry.get("indep_verdicts", 0) + ((indep < max(margin, 1e-9)) != truth)
    print(f"\nexactness against coal {coal.__version__} (gjk tolerance 1e-12), verdicts at margins 0, 0.1 mm, 1 mm:")
    print(
        f"{'pair':18} {'pairs':>7} {'max error':>11} {'verdicts off':>13} {'FCL max error*':>14} {'FCL verdicts off':>17}"
        f" {'indep error*':>13} {'indep off':>10}"
    )
    worst, off = 0.0, 0
    for name, e in sorted(stats.items()):
        worst, off = max(worst, e["ours"]), off + e["ours_verdicts"]
        print(
            f"{name:18} {e['pairs']:7d} {e['ours']:11.2e} {e['ours_verdicts']:13d} {e['fcl']:14.2e} {e['fcl_verdicts']:17d}"
            f" {e.get('indep', 0.0):13.2e} {e.get('indep_verdicts', 0):10d}"
        )
    print("* over the pairs FCL finds apart; FCL with libccd (its default) and with its own GJK (indep, 1e-12)")
    print(
        f"largest error {worst:.2e} m (goal 1e-7: {'met' if worst <= 1e-7 else 'not met'}), "
        f"{off} verdicts off (goal 0: {'met' if off == 0 else 'not met'})"
    )
    for name, e in sorted(stats.items()):
        if e.get("coal wrong") or e.get("unsettled"):
            print(
                f"  {name}: coal off by more than 1e-7 (or in its verdict) at {e.get('coal wrong', 0)} pairs, "
                f"where an independent computation agrees with ours; unsettled: {e.get('unsettled', 0)}"
            )
        if e.get("coal failed"):
            print(f"  {name}: coal failed at {e['coal failed']} contacts, taken as the gap built")
        if e["ours"] > 1e-7:
            print(f"  worst {name}: {e['worst']}")
    print("\ncost per query at those poses (us): distance, verdict at no margin, FCL libccd, FCL indep")
    for (ka, kb), (sa, pa, sb, pb) in timed.items():
        tris = (triangles.get(ka, []), triangles.get(kb, []))
        cost = [time_per_query(m, ka, sa, pa, kb, sb, pb, *tris) * 1e6 for m in ("ours", "verdict", "libccd", "indep")]
        print(f"{ka + '-' + kb:18} " + " ".join(f"{c:9.2f}" for c in cost))


def urdf_robot(rng):
    start = time.perf_counter()
    arm = CustomRobot.load_from_urdf_file(URDF_ARM)
    loaded = time.perf_counter() - start
    start = time.perf_counter()
    Environment(arm)
    snapshot = time.perf_counter() - start
    print(f"URDF test arm: loaded in {loaded * 1e3:.2f} ms, snapshot in {snapshot * 1e3:.2f} ms")
    positions = [[rng.uniform(lo, hi) for lo, hi in zip(arm.min_position, arm.max_position)] for _ in range(QUERIES)]
    for name, build in {
        "no obstacles (self-collision only)": lambda env: None,
        "100 primitives": lambda env: primitives(env, rng),
    }.items():
        env = Environment(arm)
        build(env)
        hits = [env.check_collision(q) for q in positions]
        times = query_times(env, positions)
        free = statistics.median([t for t, hit in zip(times, hits) if not hit] or [math.nan])
        print(
            f"  {name:32} {statistics.median(times) * 1e6:7.2f} us, free positions {free * 1e6:7.2f} us "
            f"({sum(hits) / len(hits):4.0%} in collision)"
        )


def main():
    rng = random.Random(2024)
    arm = FrankaPanda()
    lower, upper = arm.min_position, arm.max_position
    positions = [[rng.uniform(lo, hi) for lo, hi in zip(lower, upper)] for _ in range(QUERIES)]
    yardstick = noop_time()
    print(f"{'trivial bound call noop()':34} {yardstick * 1e9:10.1f} ns")
    with tempfile.TemporaryDirectory() as directory:
        scenes = {
            "no obstacles (self-collision only)": lambda env: None,
            "100 primitives": lambda env: primitives(env, rng),
            "10 meshes (1280 triangles each)": lambda env: meshes(env, rng, directory),
            "100,000-point cloud": lambda env: point_cloud(env, rng),
        }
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
            goal = GOALS.get(name)
            verdict = "" if goal is None else f"   goal {goal * 1e6:.0f} us: {'met' if free <= goal else 'not met'}"
            print(
                f"{name:34} {median * 1e6:7.2f} us, free positions {free * 1e6:7.2f} us "
                f"({free / yardstick:5.0f}x noop; {sum(hits) / len(hits):4.0%} in collision; "
                f"built in {built:.2f} s){verdict}"
            )
    dense_cloud(arm)
    if "--exact" in sys.argv[1:]:
        exactness_sweep()
    urdf_robot(rng)


if __name__ == "__main__":
    main()
