"""URDF robots as their files describe them: this checkout's module (after), and with --before another
interpreter's (main's module, say) side by side in one run. Without --before only this checkout's
module is measured.

    .venv/bin/python bench/urdf.py [--before PYTHON] [--problems 50] [--skip-fingers] [--skip-meshes]
        [--skip-mesh-robot]

Fingers: example-robot-data's panda.urdf from panda_link0 to panda_hand_tcp, whose two fingers hang
off the chain on prismatic joints. 50 seeded random problems among 25 random boxes (start and goal
free for the whole hand, fingers included, by coal) are planned by kestro's Planner under each
interpreter, in alternating batches. Every state of every trajectory is re-checked with coal: each
link's <collision> elements as the file gives them (meshes as coal reads them), placed by forward
kinematics computed here from the file (not by kestro), the fingers at their zero, against every
box. Goal: no finger contact in any problem.

Meshes: a URDF naming one 2 MB STL in 200 <collision> elements, loaded by each interpreter in
turn. Goal: under 1 s.

Mesh robot: example-robot-data's UR5 (ur5_robot.urdf, base_link to tool0, its links the maker's
meshes) beside one box, against the catalogue UniversalUR5e's capsules in the same scene:
`check_collision` at 400 seeded random collision-free positions within the limits (microseconds per
query, the mean of each of five rounds), and ten seeded plans between such positions (milliseconds
per plan found).
The load average of the machine is printed with the figures.

Needs the bench references: .venv/bin/python -m pip install -r bench/requirements.txt
"""

import argparse
import json
import math
import os
import pathlib
import random
import struct
import subprocess
import sys
import sysconfig
import tempfile
import time
import xml.etree.ElementTree as ElementTree

ROOT = pathlib.Path(__file__).resolve().parents[1]
AFTER = ROOT / ".venv" / "bin" / "python"
BASE, END = "panda_link0", "panda_hand_tcp"
FINGERS = ("panda_leftfinger", "panda_rightfinger")
BATCHES = 5

# --- In the interpreter under test: plan, or load -----------------------------------------------


def child_plan(problems_file, out_file):
    import kestro
    from kestro import Box, Environment, Frame
    from kestro.robots import CustomRobot

    job = json.loads(pathlib.Path(problems_file).read_text())
    robot = CustomRobot.load_from_urdf_file(job["urdf"], BASE, END)
    results = []
    for problem in job["problems"]:
        env = Environment(robot)
        for size, (x, y, z, qw, qx, qy, qz) in problem["boxes"]:
            env.add_obstacle(Box(*size), Frame(x, y, z, qw=qw, qx=qx, qy=qy, qz=qz))
        planner = kestro.Planner(env, 0.004)
        planner.set_seed(problem["seed"])
        result = planner.plan(problem["start"], problem["goal"])
        if isinstance(result, kestro.PlanningError):
            results.append({"error": str(result)})
        else:
            results.append({"positions": result.positions})
    pathlib.Path(out_file).write_text(json.dumps(results))


def child_self_collision(urdf, count=4000):
    from kestro import Environment
    from kestro.robots import CustomRobot

    robot = CustomRobot.load_from_urdf_file(urdf, BASE, END)
    env = Environment(robot)
    rng = random.Random(5)
    limits = list(zip(robot.min_position, robot.max_position))
    print(sum(env.check_collision([rng.uniform(a, b) for a, b in limits]) for _ in range(count)) / count)


def child_mesh_robot(urdf, queries=400, rounds=5, plans=10):
    """Per-query microseconds (each round's mean) and per-plan milliseconds, as JSON, for the UR5
    of the file and for the catalogue UR5e, each beside the same box, at free positions."""
    import kestro
    from kestro import Box, Environment, Frame
    from kestro.robots import CustomRobot, UniversalUR5e

    robots = {
        "UR5 meshes": CustomRobot.load_from_urdf_file(urdf, "base_link", "tool0"),
        "UR5e capsules": UniversalUR5e(),
    }
    figures = {}
    for label, robot in robots.items():
        env = Environment(robot)
        env.add_obstacle(Box(0.2, 0.2, 0.2), Frame.from_translation(0.45, 0.0, 0.3))
        rng = random.Random(3)
        limits = list(zip(robot.min_position, robot.max_position))
        free = []  # a colliding position may end its query at the first contact: free ones cost the most
        while len(free) < queries:
            q = [rng.uniform(a, b) for a, b in limits]
            if not env.check_collision(q):
                free.append(q)
        per_query = []
        for _ in range(rounds):
            start = time.perf_counter()
            for q in free:
                env.check_collision(q)
            per_query.append(1e6 * (time.perf_counter() - start) / queries)
        per_plan = []
        for k in range(plans):
            planner = kestro.Planner(env, 0.004)
            planner.set_seed(k + 1)
            start = time.perf_counter()
            result = planner.plan(free[2 * k], free[2 * k + 1])
            if not isinstance(result, kestro.PlanningError):
                per_plan.append(1e3 * (time.perf_counter() - start))
        figures[label] = {"query_us": per_query, "plan_ms": per_plan, "plans": plans}
    print(json.dumps(figures))


def child_load(urdf):
    from kestro.robots import CustomRobot

    start = time.perf_counter()
    CustomRobot.load_from_urdf_file(urdf)
    print(time.perf_counter() - start)


# --- The file, read here: kinematics and coal geometry ------------------------------------------


def numbers(text, default):
    return [float(v) for v in text.split()] if text is not None else default


def pose_of(element):
    """The 4x4 transform of an <origin> (identity when there is none)."""
    import numpy as np

    xyz = numbers(element.get("xyz"), [0.0] * 3) if element is not None else [0.0] * 3
    r, p, y = numbers(element.get("rpy"), [0.0] * 3) if element is not None else [0.0] * 3
    cr, sr, cp, sp, cy, sy = math.cos(r), math.sin(r), math.cos(p), math.sin(p), math.cos(y), math.sin(y)
    t = np.eye(4)
    t[:3, :3] = [
        [cy * cp, cy * sp * sr - sy * cr, cy * sp * cr + sy * sr],
        [sy * cp, sy * sp * sr + cy * cr, sy * sp * cr - cy * sr],
        [-sp, cp * sr, cp * cr],
    ]
    t[:3, 3] = xyz
    return t


def motion(kind, axis, q):
    """Transforms (n x 4 x 4) of a joint at the values q (n)."""
    import numpy as np

    t = np.tile(np.eye(4), (len(q), 1, 1))
    if kind == "prismatic":
        t[:, :3, 3] = np.outer(q, axis)
    elif kind in ("revolute", "continuous"):
        k = np.array([[0, -axis[2], axis[1]], [axis[2], 0, -axis[0]], [-axis[1], axis[0], 0]])
        s, c = np.sin(q)[:, None, None], np.cos(q)[:, None, None]
        t[:, :3, :3] = np.eye(3) + s * k + (1 - c) * (k @ k)
    return t


class Model:
    """The Panda's links, joints and collision pieces, as the URDF file gives them."""

    def __init__(self, urdf):
        import coal
        import numpy as np

        root = ElementTree.parse(urdf).getroot()
        share = urdf.parents[3]  # .../example-robot-data
        self.joints = []  # (name, kind, parent, child, origin, axis, lower, upper), parents first
        by_child = {}
        for joint in root.iter("joint"):
            limit = joint.find("limit")
            by_child[joint.find("child").get("link")] = (
                joint.get("name"),
                joint.get("type"),
                joint.find("parent").get("link"),
                joint.find("child").get("link"),
                pose_of(joint.find("origin")),
                np.array(numbers(joint.find("axis").get("xyz") if joint.find("axis") is not None else None, [1, 0, 0])),
                float(limit.get("lower", 0)) if limit is not None else 0.0,
                float(limit.get("upper", 0)) if limit is not None else 0.0,
            )
        placed = {BASE}
        while len(placed) < len(by_child) + 1:
            for child, joint in by_child.items():
                if child not in placed and joint[2] in placed:
                    self.joints.append(joint)
                    placed.add(child)
        self.arm = [j for j in self.joints if j[1] != "fixed" and j[3] not in FINGERS]
        loader = coal.MeshLoader()
        self.pieces = []  # (link, offset 4x4, coal geometry, is a primitive, bounding radius about the offset)
        for link in root.iter("link"):
            for collision in link.findall("collision"):
                shape = collision.find("geometry")[0]
                offset = pose_of(collision.find("origin"))
                if shape.tag == "box":
                    size = numbers(shape.get("size"), None)
                    geometry, radius = coal.Box(*size), 0.5 * math.dist(size, [0, 0, 0])
                elif shape.tag == "sphere":
                    radius = float(shape.get("radius"))
                    geometry = coal.Sphere(radius)
                elif shape.tag == "cylinder":
                    r, length = float(shape.get("radius")), float(shape.get("length"))
                    geometry, radius = coal.Cylinder(r, length), math.hypot(r, length / 2)
                else:
                    path = share / shape.get("filename").split("example-robot-data/", 1)[1]
                    scale = np.array(numbers(shape.get("scale"), [1.0] * 3))
                    geometry = loader.load(str(path), scale)
                    geometry.computeLocalAABB()
                    radius = geometry.aabb_radius + np.linalg.norm(geometry.aabb_center)
                self.pieces.append((link.get("name"), offset, geometry, shape.tag != "mesh", radius))

    def link_poses(self, positions, fingers=0.0):
        """Each link's world transforms along a trajectory: {link: n x 4 x 4}."""
        import numpy as np

        q = np.asarray(positions, dtype=float)
        poses = {BASE: np.tile(np.eye(4), (len(q), 1, 1))}
        for name, kind, parent, child, origin, axis, lower, upper in self.joints:
            if child in FINGERS:
                value = np.full(len(q), min(max(fingers, lower), upper))
            elif kind == "fixed":
                value = np.zeros(len(q))
            else:
                value = q[:, [j[0] for j in self.arm].index(name)]
            poses[child] = poses[parent] @ origin @ motion(kind, axis, value)
        return poses


class Boxes:
    """The problem's boxes as coal objects, with bounding spheres for a first sift."""

    def __init__(self, boxes):
        import coal
        import numpy as np

        self.objects, self.centres, self.radii = [], [], []
        for size, (x, y, z, qw, qx, qy, qz) in boxes:
            rotation = np.array(
                [
                    [1 - 2 * (qy * qy + qz * qz), 2 * (qx * qy - qz * qw), 2 * (qx * qz + qy * qw)],
                    [2 * (qx * qy + qz * qw), 1 - 2 * (qx * qx + qz * qz), 2 * (qy * qz - qx * qw)],
                    [2 * (qx * qz - qy * qw), 2 * (qy * qz + qx * qw), 1 - 2 * (qx * qx + qy * qy)],
                ]
            )
            self.objects.append((coal.Box(*size), coal.Transform3s(rotation, np.array([x, y, z]))))
            self.centres.append([x, y, z])
            self.radii.append(0.5 * math.dist(size, [0, 0, 0]))
        self.centres, self.radii = np.array(self.centres), np.array(self.radii)


def contacts(model, boxes, positions, fingers=0.0):
    """{link: deepest penetration [m]} over the trajectory's states; meshes count as 0 when touching."""
    import coal
    import numpy as np

    poses = model.link_poses(positions, fingers)
    deepest = {}
    for link, offset, geometry, primitive, radius in model.pieces:
        world = poses[link] @ offset
        gaps = np.linalg.norm(world[:, None, :3, 3] - boxes.centres[None], axis=2) - boxes.radii[None] - radius
        for state, box in zip(*np.nonzero(gaps <= 0)):
            shape, placed = boxes.objects[box]
            here = coal.Transform3s(world[state, :3, :3].copy(), world[state, :3, 3].copy())
            if primitive:
                result = coal.DistanceResult()
                depth = -coal.distance(geometry, here, shape, placed, coal.DistanceRequest(), result)
                if depth < 0:
                    continue
            else:
                if not coal.collide(geometry, here, shape, placed, coal.CollisionRequest(), coal.CollisionResult()):
                    continue
                depth = 0.0
            deepest[link] = max(deepest.get(link, 0.0), depth)
    return deepest


# --- The run ------------------------------------------------------------------------------------


def panda_urdf():
    path = pathlib.Path(sysconfig.get_paths()["purelib"]) / "cmeel.prefix" / "share" / "example-robot-data"
    path = path / "robots" / "panda_description" / "urdf" / "panda.urdf"
    if not path.exists():
        sys.exit(f"{path} is missing: pip install -r bench/requirements.txt")
    return path


def make_problems(model, count, seed=1):
    """Boxes around the arm, and start and goal where coal finds the whole arm and hand free."""
    rng = random.Random(seed)
    lower = [j[6] for j in model.arm]
    upper = [j[7] for j in model.arm]
    problems = []
    while len(problems) < count:
        boxes = []
        while len(boxes) < 25:
            x, y, z = rng.uniform(-0.8, 0.8), rng.uniform(-0.8, 0.8), rng.uniform(0.0, 1.1)
            if math.hypot(x, y) < 0.25:
                continue  # clear of the base
            u = [rng.gauss(0, 1) for _ in range(4)]
            n = math.sqrt(sum(c * c for c in u))
            boxes.append(([rng.uniform(0.04, 0.15) for _ in range(3)], [x, y, z] + [c / n for c in u]))
        sifted = Boxes(boxes)
        ends = []
        for _ in range(200):
            q = [rng.uniform(a, b) for a, b in zip(lower, upper)]
            if not contacts(model, sifted, [q]):
                ends.append(q)
            if len(ends) == 2:
                break
        if len(ends) == 2:
            problems.append({"boxes": boxes, "start": ends[0], "goal": ends[1], "seed": len(problems) + 1})
    return problems


def turns(before, turn):
    """Each interpreter, the one that goes first changing every turn; only this checkout's without
    `before`."""
    sides = [("before", before), ("after", AFTER)] if before else [("after", AFTER)]
    return sides if turn % 2 == 0 else sides[::-1]


def run(python, *args):
    process = subprocess.run([str(python), __file__, *map(str, args)], capture_output=True, text=True)
    if process.returncode != 0:
        sys.exit(f"{python} failed:\n{process.stderr[-3000:]}")
    return process.stdout


def fingers(before, count):
    import numpy as np

    urdf = panda_urdf()
    model = Model(urdf)
    problems = make_problems(model, count)
    trajectories = {side: [] for side, _ in turns(before, 0)}
    with tempfile.TemporaryDirectory() as folder:
        for batch in range(BATCHES):
            part = problems[batch::BATCHES]
            job = pathlib.Path(folder, "problems.json")
            job.write_text(json.dumps({"urdf": str(urdf), "problems": part}))
            for side, python in turns(before, batch):
                out = pathlib.Path(folder, f"{side}.json")
                run(python, "--child-plan", job, out)
                trajectories[side].append(json.loads(out.read_text()))
    for side in trajectories:
        # Back into problem order: batch b holds problems b, b + BATCHES, ...
        merged = [None] * count
        for batch, results in enumerate(trajectories[side]):
            merged[batch::BATCHES] = results
        trajectories[side] = merged
    print(f"{count} problems among 25 boxes, {BASE} to {END}; coal re-checks every state, fingers at 0")
    print(f"{'':8} {'planned':>8} {'states':>8} {'finger contact':>15} {'deepest [mm]':>13} {'other link contact':>19}")
    for side in trajectories:
        planned = [(p, r) for p, r in zip(problems, trajectories[side]) if "positions" in r]
        finger_hits, other_hits, deepest = 0, 0, 0.0
        for problem, result in planned:
            found = contacts(model, Boxes(problem["boxes"]), result["positions"])
            finger = [d for link, d in found.items() if link in FINGERS]
            finger_hits += bool(finger)
            other_hits += any(link not in FINGERS for link in found)
            deepest = max([deepest] + finger)
        states = sum(len(r["positions"]) for _, r in planned)
        print(f"{side:8} {len(planned):>8} {states:>8} {finger_hits:>15} {1000 * deepest:>13.1f} {other_hits:>19}")
    errors = np.unique([r["error"] for r in trajectories["after"] if "error" in r])
    if len(errors):
        print("after, not planned:", "; ".join(errors))
    share = {side: float(run(python, "--child-self-collision", urdf).split()[-1]) for side, python in turns(before, 0)}
    print(
        ", ".join(f"{side} {100 * share[side]:.2f} %" for side in share), "of 4000 random positions in self-collision"
    )


def meshes(before, rounds=2):
    with tempfile.TemporaryDirectory() as folder:
        triangles = 40_000  # 2 MB
        facet = struct.Struct("<12fH")
        body = b"".join(
            facet.pack(0, 0, 1, i * 1e-4, 0, 0, i * 1e-4 + 1e-4, 0, 0, i * 1e-4, 1e-4, 0, 0) for i in range(triangles)
        )
        pathlib.Path(folder, "part.stl").write_bytes(struct.pack("<80sI", b"bench", triangles) + body)
        element = '<collision><geometry><mesh filename="part.stl"/></geometry></collision>'
        urdf = pathlib.Path(folder, "robot.urdf")
        urdf.write_text(
            f"<robot name='r'><link name='base_link'>{element * 200}</link><link name='flange'/>"
            "<joint name='j' type='fixed'><parent link='base_link'/><child link='flange'/></joint></robot>"
        )
        seconds = {side: [] for side, _ in turns(before, 0)}
        for turn in range(rounds):
            for side, python in turns(before, turn):
                seconds[side].append(float(run(python, "--child-load", urdf).split()[-1]))
        print("\nA URDF naming one 2 MB STL in 200 <collision> elements, load [s]:")
        for side in seconds:
            print(f"{side:8} " + ", ".join(f"{s:.3f}" for s in seconds[side]))


def mesh_robot(before):
    path = pathlib.Path(sysconfig.get_paths()["purelib"]) / "cmeel.prefix" / "share" / "example-robot-data"
    urdf = path / "robots" / "ur_description" / "urdf" / "ur5_robot.urdf"
    if not urdf.exists():
        sys.exit(f"{urdf} is missing: pip install -r bench/requirements.txt")
    loads = [os.getloadavg()[0]]
    figures = {}
    for side, python in turns(before, 0):
        figures[side] = json.loads(run(python, "--child-mesh-robot", urdf).splitlines()[-1])
        loads.append(os.getloadavg()[0])
    load = f"load average {min(loads):.1f}-{max(loads):.1f}"
    print(f"\n{urdf.name} (meshes) and the catalogue UR5e beside one box; {load}")
    print(f"{'':8} {'robot':14} {'us per query, 5 rounds':>32} {'plans: found, ms min, median, max':>36}")
    for side, robots in figures.items():
        for label, f in robots.items():
            plans = sorted(f["plan_ms"])
            spread = f"{plans[0]:.1f}, {plans[len(plans) // 2]:.1f}, {plans[-1]:.1f}" if plans else "-"
            planned = f"{len(plans)}/{f['plans']}, {spread}"
            print(f"{side:8} {label:14} {', '.join(f'{v:.1f}' for v in f['query_us']):>32} {planned:>36}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--before", type=pathlib.Path, help="interpreter of the module to compare with")
    parser.add_argument("--problems", type=int, default=50)
    parser.add_argument("--skip-fingers", action="store_true")
    parser.add_argument("--skip-meshes", action="store_true")
    parser.add_argument("--skip-mesh-robot", action="store_true")
    parser.add_argument("--child-mesh-robot", help=argparse.SUPPRESS)
    parser.add_argument("--child-plan", nargs=2, help=argparse.SUPPRESS)
    parser.add_argument("--child-load", help=argparse.SUPPRESS)
    parser.add_argument("--child-self-collision", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child_plan:
        return child_plan(*args.child_plan)
    if args.child_load:
        return child_load(args.child_load)
    if args.child_self_collision:
        return child_self_collision(args.child_self_collision)
    if args.child_mesh_robot:
        return child_mesh_robot(args.child_mesh_robot)
    if not args.skip_fingers:
        fingers(args.before, args.problems)
    if not args.skip_meshes:
        meshes(args.before)
    if not args.skip_mesh_robot:
        mesh_robot(args.before)


if __name__ == "__main__":
    main()
