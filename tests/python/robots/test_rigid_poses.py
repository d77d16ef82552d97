"""Poses that place geometry in the collision model must be finite, within the scene's extent and
rigid (a rounded rotation is made rigid), sizes between 0 and 10 km and coordinates within 10 km of
their origin; the rest is refused at the call that brings it in, naming the obstacle and the value,
and the environment stays as it was."""

import json
import math
import pathlib
import re

import numpy
import pytest

import kestro
from kestro import (
    Box,
    Capsule,
    Cylinder,
    DepthMap,
    Environment,
    Frame,
    MeshFile,
    Obstacle,
    Planner,
    PlanningError,
    PointCloud,
    Sphere,
)
from kestro.exceptions import KestroLoadProjectError
from kestro.robots import CustomRobot, FrankaPanda, UniversalUR5e

NAN, INF = float("nan"), float("inf")
GRIPPER = pathlib.Path(__file__).resolve().parents[2] / "data" / "gripper_arm.urdf"


def matrix(rows):
    """A Frame from its 4x4 matrix written row by row."""
    return Frame.from_matrix([rows[r][c] for c in range(4) for r in range(4)])


def scaled(s):
    return matrix([[s, 0, 0, 0.1], [0, s, 0, 0.2], [0, 0, s, 0.3], [0, 0, 0, 1]])


# (id, pose, what the message says of it)
BAD_POSES = [
    ("nan translation", Frame(NAN, 0.2, 0.3), "its translation [nan, 0.2, 0.3] is not finite"),
    ("inf translation", Frame(0.1, -INF, 0.3), "its translation [0.1, -inf, 0.3] is not finite"),
    ("nan rotation", Frame.from_quaternion(0.1, 0.2, 0.3, NAN, 0, 0, 0), "its rotation [[nan, nan, nan], "),
    ("scale 2", scaled(2.0), "[[2, 0, 0], [0, 2, 0], [0, 0, 2]] is scaled or sheared: R^T R - I reaches 3, more"),
    ("scale 0", scaled(0.0), "[[0, 0, 0], [0, 0, 0], [0, 0, 0]] is scaled or sheared: R^T R - I reaches 1,"),
    ("shear", matrix([[1, 0.5, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]]), "reaches 0.5, more than 0.001"),
    ("scale 1.01", scaled(1.01), "[0, 0, 1.01]] is scaled or sheared: R^T R - I reaches 0.0201, more than 0.001"),
    ("shear 0.01", matrix([[1, 0.01, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]]), "R^T R - I reaches 0.01, more"),
    ("far translation", Frame(1e308, 0, 0), "its translation [1e+308, 0, 0] lies beyond 10000 m"),
    ("reflection", matrix([[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, -1, 0], [0, 0, 0, 1]]), "a reflection (determinant -1)"),
    ("last row", matrix([[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0.5, 1]]), "its last row [0, 0, 0.5, 1] is"),
]


@pytest.fixture
def arm():
    robot = FrankaPanda()
    robot.name = "arm"
    return robot


def turned(arm, by):
    q = arm.default_position
    return [q[0] + by] + q[1:]


@pytest.fixture
def scene(arm):
    """A sphere, a point cloud and a depth map, each around the hand at its own turn of the
    first joint, so that each collision answer depends on one obstacle's snapshot."""
    environment = Environment(arm)
    for name, geometry, by in (
        ("hand", Sphere(0.05), 0.0),
        ("cloud", PointCloud([[0.0, 0.0, 0.0]], 0.05), 1.0),
        ("depth", DepthMap([[0.0]], 0.05, 0.05), -1.0),
    ):
        environment.add_obstacle(name, geometry, Frame(*arm.calculate_tcp(turned(arm, by)).translation))
    assert state(environment, arm) == (["hand", "cloud", "depth"], [True, True, True, False])
    return environment


def state(environment, arm):
    """What a failed call must leave as it was: the obstacles and the collision answers."""
    answers = [environment.check_collision(arm, turned(arm, by)) for by in (0.0, 1.0, -1.0, 2.5)]
    return [o.name for o in environment.get_obstacles()], answers


def obstacle_with(pose):
    return Obstacle("probe", Box(0.1, 0.1, 0.1), pose)


def moved(name, update):
    def bring(environment, arm, pose):
        obstacle = environment.get_obstacle(name)
        obstacle.origin = pose
        getattr(environment, update)(*([obstacle] if update != "update_fixed_obstacles" else []))

    return bring


def robot_part(setter):
    def bring(environment, arm, pose):
        setter(arm, pose)
        environment.update_robot(arm)

    return bring


def set_link_obstacle(arm, pose):
    obstacles = arm.link_obstacles
    obstacles[2] = obstacles[2].with_name("probe").with_origin(pose)
    arm.link_obstacles = obstacles


def set_base(arm, pose):
    arm.origin = pose  # the base itself: the `base` setter would compose it with the arm's mount


def set_item(arm, pose):
    arm.item = obstacle_with(pose)


def set_item_tcp(arm, pose):
    arm.flange_to_tcp = pose  # refused here, before the item comes
    arm.item = Sphere(0.01)


# (id, call bringing the pose in, start of the message)
ENTRIES = [
    ("add ready obstacle", lambda env, arm, pose: env.add_obstacle(obstacle_with(pose)),
     "add_obstacle: the origin of the obstacle 'probe'"),
    ("add shape", lambda env, arm, pose: env.add_obstacle(Capsule(0.1, 0.2), pose),
     "add_obstacle: the origin of an unnamed obstacle"),
    ("add named shape", lambda env, arm, pose: env.add_obstacle("probe", Cylinder(0.1, 0.2), pose, "ff0000", 1),
     "add_obstacle: the origin of the obstacle 'probe'"),
    ("update_fixed_obstacles", moved("hand", "update_fixed_obstacles"),
     "update_fixed_obstacles: the origin of the obstacle 'hand'"),
    ("update_point_cloud", moved("cloud", "update_point_cloud"),
     "update_point_cloud: the origin of the obstacle 'cloud'"),
    ("update_depth_map", moved("depth", "update_depth_map"), "update_depth_map: the origin of the obstacle 'depth'"),
    ("robot base", robot_part(set_base), "update_robot: the base of the robot 'arm'"),
    ("link obstacle", robot_part(set_link_obstacle),
     "update_robot: the origin of the obstacle 'probe' (link 2 of the robot 'arm')"),
    ("end effector", robot_part(lambda arm, pose: setattr(arm, "end_effector", obstacle_with(pose))),
     "update_robot: the origin of the obstacle 'probe' (the end effector of the robot 'arm')"),
    ("item", robot_part(set_item), "update_robot: the origin of the obstacle 'probe' (the item of the robot 'arm')"),
    ("item's tcp", robot_part(set_item_tcp),
     "flange_to_tcp: the tool frame of the robot 'arm'"),
]


@pytest.mark.parametrize("entry, expected", [pytest.param(e, m, id=i) for i, e, m in ENTRIES])
@pytest.mark.parametrize("pose, fault", [pytest.param(p, f, id=i) for i, p, f in BAD_POSES])
def test_a_bad_pose_is_refused_by_name_and_changes_nothing(arm, scene, entry, expected, pose, fault):
    before = state(scene, arm)
    with pytest.raises(kestro.KestroError) as raised:
        entry(scene, arm, pose)
    message = str(raised.value)
    assert expected + " is not a rigid pose: " in message and fault in message
    assert state(scene, arm) == before


SHAPES = [
    Box(0.1, 0.1, 0.1),
    Capsule(0.1, 0.2),
    Cylinder(0.1, 0.2),
    DepthMap([[0.0]], 0.1, 0.1),
    "mesh",
    PointCloud([[0.0, 0.0, 0.0]], 0.01),
    Sphere(0.1),
]


@pytest.mark.parametrize("shape", SHAPES, ids=lambda shape: shape if isinstance(shape, str) else type(shape).__name__)
@pytest.mark.parametrize("named", [False, True])
def test_every_shape_overload_refuses_a_nan_pose(arm, scene, tmp_path, shape, named):
    if shape == "mesh":
        path = tmp_path / "triangle.obj"
        path.write_text("v -1 -1 0\nv 1 -1 0\nv 0 1 0\nf 1 2 3\n")
        shape = MeshFile(path)
    before = state(scene, arm)
    arguments = (["probe"] if named else []) + [shape, Frame(0.0, NAN, 0.0)]
    named_so = r"(the obstacle 'probe'|an unnamed obstacle)"
    fault = r" is not a rigid pose: its translation \[0, nan, 0\] is not finite"
    with pytest.raises(kestro.KestroError, match=r"add_obstacle: the origin of " + named_so + fault):
        scene.add_obstacle(*arguments)
    assert state(scene, arm) == before


@pytest.mark.parametrize("pose, fault", [pytest.param(p, f, id=i) for i, p, f in BAD_POSES])
def test_the_constructor_refuses_a_bad_base(arm, pose, fault):
    set_base(arm, pose)
    with pytest.raises(kestro.KestroError, match="environment: the base of the robot 'arm' is not a rigid pose: ") as e:
        Environment({arm}, 0.01)
    assert fault in str(e.value)
    with pytest.raises(kestro.KestroError, match="environment: the base of the robot 'arm'"):
        Planner(arm)  # an environment of its own


def test_a_custom_robot_chain_and_a_dual_arm_are_checked_link_by_link():
    robot = CustomRobot([kestro.Revolute, kestro.Revolute])
    robot.link_obstacles = [Obstacle(Sphere(0.05))] * 3
    environment = Environment(robot)
    frames = robot.link_translations
    frames[1] = scaled(2.0)
    robot.link_translations = frames
    unnamed = r"the unnamed robot \(CustomRobot\)"
    joint = r"update_robot: the origin of joint 1 of " + unnamed + r" is not a rigid pose: its rotation"
    with pytest.raises(kestro.KestroError, match=joint + r" .* reaches 3"):
        environment.update_robot()
    frames[1], frames[2] = Frame(), Frame(0, 0, NAN)
    robot.link_translations = frames
    with pytest.raises(kestro.KestroError, match=r"the flange of " + unnamed + r" is not a rigid pose"):
        environment.update_robot()
    dual = kestro.robots.ABBYuMiIRB14000()
    dual.name = "yumi"
    dual.right.base = Frame(0.0, INF, 0.0)
    arm = r"environment: the base of the robot 'right' \(an arm of the robot 'yumi'\)"
    with pytest.raises(kestro.KestroError, match=arm + r" is not a rigid pose: its translation \[0, inf, 0\]"):
        Environment(dual)


def test_carving_refuses_a_bad_pose_of_either_obstacle():
    points = [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0]]
    cloud = Obstacle("cloud", PointCloud(points, 0.01), scaled(2.0))
    with pytest.raises(kestro.KestroError, match="carve_point_cloud: the origin of the obstacle 'cloud' is not a rig"):
        Environment.carve_point_cloud(cloud, Obstacle(Sphere(0.5)))
    cloud.origin = Frame()
    with pytest.raises(kestro.KestroError, match="carve_point_cloud: the origin of an unnamed obstacle is not a rigid"):
        Environment.carve_point_cloud(cloud, Obstacle(Sphere(0.5), Frame(NAN, 0, 0)))
    assert cloud.collision.points == points


@pytest.mark.parametrize(
    "x, y, max_depth, fault",
    [
        (NAN, 0.1, 1.0, "a depth map's x is nan"),
        (0.1, -0.1, 1.0, "a depth map's y is -0.1"),
        (0.1, INF, 1.0, "a depth map's y is inf"),
        (0.1, 0.1, NAN, "a depth map's max_depth is nan"),
        (1e5, 0.1, 1.0, r"a depth map's x is 100000, not between 0 and 10000 m"),
    ],
)
def test_a_depth_map_needs_finite_sides(arm, scene, x, y, max_depth, fault):
    before = state(scene, arm)
    hand = arm.calculate_tcp(turned(arm, 2.5)).translation  # where only a wrong verdict would be free
    depth = DepthMap.__new__(DepthMap)
    depth.__setstate__(([[0.0] * 4] * 4, x, y, max_depth))  # the one way to set max_depth
    with pytest.raises(kestro.KestroError, match=f"add_obstacle: the obstacle 'wide': {fault}"):
        scene.add_obstacle("wide", depth, Frame(*hand))
    assert state(scene, arm) == before


def obstacle_of(geometry):
    obstacle = Obstacle("probe", Sphere(0.1))
    obstacle.collision = geometry  # the one way to give an obstacle a convex
    return obstacle


def resized(environment, arm, geometry):
    environment.get_obstacle("hand").collision = geometry
    environment.update_fixed_obstacles()


def resized_link(environment, arm, geometry):
    obstacles = arm.link_obstacles
    obstacles[3] = obstacle_of(geometry)
    arm.link_obstacles = obstacles
    environment.update_robot(arm)


# (id, geometry, what the message says of it). Sizes lie between 0 and 10 km, coordinates within
# 10 km of their origin (the extent of a scene).
BAD_SIZES = [
    ("box nan", Box(NAN, 0.1, 0.1), "a box's x is nan, not between 0 and 10000 m"),
    ("box negative", Box(0.1, 0.1, -0.1), "a box's z is -0.1, not between"),
    ("box past", Box(0.1, 10001.0, 0.1), "a box's y is 10001, not between"),
    ("box 1e39", Box(0.1, 0.1, 1e39), "a box's z is inf, not between"),  # a 32-bit float of 1e39
    ("capsule inf", Capsule(INF, 0.1), "a capsule's radius is inf"),
    ("capsule past", Capsule(0.1, 2e4), "a capsule's length is 20000, not between"),
    ("cylinder nan", Cylinder(0.1, NAN), "a cylinder's length is nan"),
    ("cylinder past", Cylinder(1e30, 0.1), r"a cylinder's radius is 1e\+30, not between"),
    ("sphere negative", Sphere(-1.0), "a sphere's radius is -1"),
    ("sphere past", Sphere(10000.001), "a sphere's radius is 10000.001, not between"),  # 10000.0009765625
    ("box a hair past", Box(10000.01, 1, 1), "a box's x is 10000.01, not between 0 and 10000 m"),
    ("depth map nan", DepthMap([[0.0]], NAN, 0.1), "a depth map's x is nan"),
    ("depth map past", DepthMap([[0.0]], 0.1, 1e6), r"a depth map's y is 1e\+06, not between"),
    ("depth past", DepthMap([[0.0, -2e4]], 0.1, 0.1), r"a depth map's depths\[0\]\[1\] is -20000, not between -10000 and 10000 m"),
    ("depth a hair past", DepthMap([[-10000.0000001]], 0.1, 0.1), r"a depth map's depths\[0\]\[0\] is -10000.0000001, not between"),
]
SIZE_ENTRIES = [
    ("add_obstacle", "the obstacle 'probe'", lambda env, arm, geometry: env.add_obstacle(obstacle_of(geometry))),
    ("update_fixed_obstacles", "the obstacle 'hand'", resized),
    ("update_robot", "link 3 \\('probe'\\) of the robot 'arm'", resized_link),
    ("carve_point_cloud", "the obstacle 'probe'", lambda env, arm, geometry: Environment.carve_point_cloud(
        Obstacle(PointCloud([[0.0, 0.0, 0.0]], 0.01)), obstacle_of(geometry))),
]


@pytest.mark.parametrize("operation, owner, entry", [pytest.param(o, w, e, id=o) for o, w, e in SIZE_ENTRIES])
@pytest.mark.parametrize("geometry, fault", [pytest.param(g, f, id=i) for i, g, f in BAD_SIZES])
def test_a_size_or_coordinate_out_of_range_is_refused_everywhere(arm, scene, operation, owner, entry, geometry, fault):
    before = state(scene, arm)
    with pytest.raises(kestro.KestroError, match=f"{operation}: {owner}: {fault}"):
        entry(scene, arm, geometry)
    assert state(scene, arm) == before


# Every size and coordinate at the limit, each shape around the whole arm at the identity pose.
TETRAHEDRON = [[1e4, 1e4, 1e4], [-1e4, -1e4, 1e4], [-1e4, 1e4, -1e4], [1e4, -1e4, -1e4]]
AT_THE_LIMIT = [
    Box(1e4, 1e4, 1e4),
    Capsule(1e4, 1e4),
    Cylinder(1e4, 1e4),
    Sphere(1e4),
    kestro.Convex(TETRAHEDRON, [[0, 1, 2], [0, 3, 1], [0, 2, 3], [1, 3, 2]]),
    DepthMap([[-1e4, 0.0]], 1e4, 1e4),  # 5 km spheres, one 10 km down, one at the origin
    PointCloud([[1e4, -1e4, 1e4], [0.0, 0.0, 0.0]], 1e4),
]


@pytest.mark.parametrize("geometry", AT_THE_LIMIT, ids=lambda g: type(g).__name__)
def test_sizes_and_coordinates_at_the_limit_are_taken(arm, scene, geometry):
    scene.add_obstacle(obstacle_of(geometry))
    assert scene.check_collision(arm, turned(arm, 2.5))


# (id, cloud, what the message says of it): a resolution is a size, a point a coordinate. Zero
# makes points plain points; NaN and infinite points are a sensor's misses, skipped.
BAD_CLOUDS = [
    ("resolution nan", PointCloud([[0.0, 0.0, 0.0]], NAN), "a point cloud's resolution is nan, not between 0 and"),
    ("resolution inf", PointCloud([[0.0, 0.0, 0.0]], INF), "a point cloud's resolution is inf"),
    ("resolution negative", PointCloud([[0.0, 0.0, 0.0]], -0.01), "a point cloud's resolution is -0.01"),
    ("resolution 1e39", PointCloud([[0.0, 0.0, 0.0]], 1e39), r"a point cloud's resolution is 1e\+39, not between"),
    ("point past", PointCloud([[NAN, 0, 0], [0, 1e5, 0]], 0.01), r"a point cloud's point 1 is \[0, 100000, 0\], not"),
    ("point a hair past", PointCloud([[0.5, -10000.001, 0]], 0.01), r"a point cloud's point 0 is \[0.5, -10000.001, 0\], not"),  # -10000.0009765625
]


def recloud(environment, geometry):
    cloud = environment.get_obstacle("cloud")
    cloud.collision = geometry
    environment.update_point_cloud(cloud)


@pytest.mark.parametrize("operation", ["add_obstacle", "update_point_cloud"])
@pytest.mark.parametrize("geometry, fault", [pytest.param(g, f, id=i) for i, g, f in BAD_CLOUDS])
def test_a_point_cloud_out_of_range_is_refused(arm, scene, operation, geometry, fault):
    before = state(scene, arm)
    with pytest.raises(kestro.KestroError, match=f"{operation}: the obstacle '(far|cloud)': {fault}"):
        if operation == "add_obstacle":
            scene.add_obstacle("far", geometry, Frame(3.0, 0.0, 0.0))
        else:
            recloud(scene, geometry)
    assert state(scene, arm) == before


@pytest.mark.parametrize(
    "x, resolution, hits",
    [(0.029, 0.0, True), (0.031, 0.0, False), (0.031, 0.004, True), (0.031, 0.001, False)],
)
def test_a_resolution_of_zero_makes_plain_points(x, resolution, hits):
    # The gripper arm's link 1 is a box reaching 0.03 m from its axis between 0.1 and 0.4 m up.
    robot = CustomRobot.load_from_urdf_file(GRIPPER)
    env = Environment(robot)
    env.add_obstacle(PointCloud([[x, 0.0, 0.25], [NAN, 0.0, 0.0]], resolution))
    assert env.check_collision([0.0]) is hits


def test_poses_within_the_tolerance_are_taken(arm, scene):
    # A rotation composed a thousand times has drifted by rounding, far less than the tolerance.
    step = Frame.from_euler(0.001, 0.002, 0.0, 0.3, -0.2, 0.7)
    pose = Frame()
    for _ in range(1000):
        pose = pose * step
    rotation = pose.array[:3, :3]
    assert 0.0 < abs(rotation.T @ rotation - numpy.eye(3)).max() < 1e-12
    scene.add_obstacle("composed", Box(0.1, 0.1, 0.1), pose)
    # A rotation rounded to seven decimals, as people write them by hand.
    c, s = round(math.cos(0.4), 7), round(math.sin(0.4), 7)
    written = matrix([[c, -s, 0, 3.0], [s, c, 0, 0.0], [0, 0, 1, 0.0], [0, 0, 0, 1]])
    scene.add_obstacle("written", Sphere(0.1), written)
    arm.base = pose
    arm.end_effector = Obstacle(Sphere(0.01), written)
    scene.update_robot()
    assert [o.name for o in scene.get_obstacles()] == ["hand", "cloud", "depth", "composed", "written"]


def stray(rotation):
    return abs(rotation.T @ rotation - numpy.eye(3)).max()


def nearest_rotation(rotation):
    u, _, vt = numpy.linalg.svd(rotation)
    return u @ vt


@pytest.mark.parametrize(
    "scale, fault",
    [
        (1 + 1e-4, None),
        (1 - 4e-4, None),
        (1 + 6e-4, "reaches 0.00120036"),
        (1 - 6e-4, "reaches 0.00119964"),
        (math.sqrt(1.0010000004), "reaches 0.0010000004"),  # six digits would show the bound, 0.001
    ],
)
def test_the_tolerance_is_a_thousandth_on_r_transposed_r(scene, scale, fault):
    # (1 + e)^2 - 1 is about 2e: 4e-4 stays below 1e-3, 6e-4 passes it.
    if fault is None:
        stored = scene.add_obstacle("edge", Box(0.1, 0.1, 0.1), scaled(scale)).origin.array
        assert stray(stored[:3, :3]) < 1e-12 and stored[:3, :3] == pytest.approx(numpy.eye(3), abs=1e-15)
        assert list(stored[:3, 3]) == [0.1, 0.2, 0.3]
    else:
        with pytest.raises(kestro.KestroError, match=r"scaled or sheared: R\^T R - I " + fault + ", more than 0.001"):
            scene.add_obstacle("edge", Box(0.1, 0.1, 0.1), scaled(scale))


def random_rotations(count, seed):
    """Uniform random rotations, from normalised quaternions of normal draws."""
    rotations = []
    for w, x, y, z in numpy.random.default_rng(seed).normal(size=(count, 4)):
        w, x, y, z = numpy.array([w, x, y, z]) / math.sqrt(w * w + x * x + y * y + z * z)
        rotations.append(
            numpy.array([
                [1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)],
                [2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)],
                [2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)],
            ])
        )
    return rotations


def posed(rotation, translation):
    return matrix([list(rotation[0]) + [translation[0]], list(rotation[1]) + [translation[1]],
                   list(rotation[2]) + [translation[2]], [0, 0, 0, 1]])


def load_obstacle(folder, pose):
    """The obstacle 'probe' of a project file that places it at `pose`."""
    file = folder / "project.json"
    file.write_text(json.dumps({
        "format": "kestro-project",
        "version": 1,
        "robots": [{"name": "arm", "model": "UniversalUR5e"}],
        "obstacles": [{"name": "probe", "shape": {"type": "box", "x": 0.1, "y": 0.1, "z": 0.1}, "origin": pose.matrix}],
    }))
    return Planner.load_from_project_file(str(file)).environment.get_obstacle("probe")


def moved_through_its_handle(environment, pose):
    obstacle = environment.add_obstacle("probe", Box(0.1, 0.1, 0.1))
    obstacle.origin = pose
    environment.update_fixed_obstacles()
    return obstacle


# (id, call that brings the pose in and returns the obstacle that the environment holds)
ROUNDED_ENTRIES = [
    ("add ready obstacle", lambda env, folder, pose: env.add_obstacle(obstacle_with(pose))),
    ("add shape", lambda env, folder, pose: env.add_obstacle("probe", Box(0.1, 0.1, 0.1), pose)),
    ("update_fixed_obstacles", lambda env, folder, pose: moved_through_its_handle(env, pose)),
    ("project file", lambda env, folder, pose: load_obstacle(folder, pose)),
]


@pytest.mark.parametrize("entry", [pytest.param(e, id=i) for i, e in ROUNDED_ENTRIES])
@pytest.mark.parametrize("decimals", [4, 6])
def test_a_rounded_rotation_is_taken_and_made_rigid(arm, tmp_path, entry, decimals):
    environment = Environment(arm)
    for n, exact in enumerate(random_rotations(20, seed=decimals)):
        written = numpy.round(exact, decimals)
        assert stray(written) > 1e-9  # not orthonormal as written: 1e-6 refused them all
        translation = [0.1 * n, -2.0, 9999.5]
        stored = entry(environment, tmp_path, posed(written, translation)).origin.array
        rotation = stored[:3, :3]
        assert stray(rotation) < 1e-12 and numpy.linalg.det(rotation) > 0
        assert abs(rotation - nearest_rotation(written)).max() < 1e-12
        # No farther from what was written than the exact rotation it was rounded from.
        assert abs(rotation - written).max() <= 1.5 * 10.0**-decimals
        assert list(stored[:3, 3]) == translation and list(stored[3]) == [0, 0, 0, 1]
        environment.remove_obstacle("probe")


# A turn about z by 0.8539 rad written with four decimals: c^2 + s^2 = 0.99986, so a point 8 km
# along x lies 0.55 m from where the nearest rotation puts it.
WRITTEN_TURN = matrix([[0.657, -0.7538, 0, 0], [0.7538, 0.657, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]])
FAR = 8000.0
RIGID_END = [FAR * 0.657 / math.hypot(0.657, 0.7538), FAR * 0.7538 / math.hypot(0.657, 0.7538), 0.0]
WRITTEN_END = [FAR * 0.657, FAR * 0.7538, 0.0]


def probe_robot():
    """One joint, a 5 cm ball on either link, the second link as far from the first as asked."""
    robot = CustomRobot([kestro.Revolute])
    robot.link_obstacles = [Obstacle(Sphere(0.05))] * 2
    return robot


def far_cloud(at):
    """A ball at the far end of a point cloud turned by WRITTEN_TURN; `at` where it is probed."""
    robot = probe_robot()
    environment = Environment(robot)
    environment.add_obstacle(PointCloud([[FAR, 0.0, 0.0]], 0.02), WRITTEN_TURN)
    robot.origin = Frame(*at)
    environment.update_robot(robot)
    return environment.check_collision(robot, [0.0])


def far_link(at):
    """A robot turned by WRITTEN_TURN with its second link FAR along x; a ball at `at`."""
    robot = probe_robot()
    frames = robot.link_translations
    frames[0] = Frame(FAR, 0.0, 0.0)
    robot.link_translations = frames
    robot.origin = WRITTEN_TURN
    environment = Environment(robot)
    environment.add_obstacle(Sphere(0.05), Frame(*at))
    return environment.check_collision(robot, [0.0])


def far_carve(at):
    """Whether a ball at `at` carves the far end of a point cloud turned by WRITTEN_TURN."""
    cloud = Obstacle(PointCloud([[FAR, 0.0, 0.0]], 0.02), WRITTEN_TURN)
    Environment.carve_point_cloud(cloud, Obstacle(Sphere(0.05), Frame(*at)))
    assert cloud.origin.matrix == WRITTEN_TURN.matrix  # made rigid for carving only
    return cloud.collision.points == []


@pytest.mark.parametrize("probe", [far_cloud, far_link, far_carve], ids=["obstacle", "robot base", "carving"])
def test_geometry_stands_where_the_nearest_rotation_puts_it(probe):
    assert probe(RIGID_END) is True
    assert probe(WRITTEN_END) is False


def test_a_refused_update_writes_no_origin(scene):
    written = posed(numpy.round(random_rotations(1, seed=7)[0], 4), [0.5, 0.5, 0.5])
    rounded = scene.get_obstacle("hand")  # refreshed before the refused one
    rounded.origin = written
    scene.get_obstacle("cloud").origin = scaled(2.0)
    with pytest.raises(kestro.KestroError, match="update_fixed_obstacles: the origin of the obstacle 'cloud'"):
        scene.update_fixed_obstacles()
    assert rounded.origin.matrix == written.matrix


@pytest.mark.parametrize("x", [1e4, -1e4])
def test_a_translation_at_the_scene_extent_is_taken(arm, tmp_path, x):
    pose = Frame(x, -x, x)
    environment = Environment(arm)
    assert environment.add_obstacle(Sphere(0.1), pose).origin.translation == [x, -x, x]
    assert load_obstacle(tmp_path, pose).origin.translation == [x, -x, x]
    arm.origin = pose
    environment.update_robot(arm)


@pytest.mark.parametrize("x, named", [(10000.001, "[10000.001, 0, 0]"), (-1e5, "[-1e+05, 0, 0]")])
def test_a_translation_beyond_the_scene_extent_is_refused_by_value(arm, tmp_path, x, named):
    fault = f"is not a rigid pose: its translation {named} lies beyond 10000 m"
    with pytest.raises(kestro.KestroError, match=re.escape(f"add_obstacle: the origin of an unnamed obstacle {fault}")):
        Environment(arm).add_obstacle(Sphere(0.1), Frame(x, 0, 0))
    arm.origin = Frame(x, 0, 0)
    with pytest.raises(kestro.KestroError, match=re.escape(f"environment: the base of the robot 'arm' {fault}")):
        Environment(arm)
    with pytest.raises(KestroLoadProjectError, match=re.escape(f"obstacles[0].origin: must be a rigid transform, "
                                                               f"column by column: its translation {named} lies")):
        load_obstacle(tmp_path, Frame(x, 0, 0))


README_START = [-1.2, -1.8, 1.8, -1.57, -1.57, 0.0]
README_GOAL = [1.2, -1.8, 1.8, -1.57, -1.57, 0.0]


@pytest.mark.parametrize("pose", [Frame.from_quaternion(0, 0, 0, NAN, 0, 0, 0), scaled(2.0)], ids=["nan", "scale 2"])
def test_a_cube_in_the_way_is_refused_with_a_bad_pose_and_avoided_with_a_good_one(pose):
    # A 2 cm cube where the README's move would pass straight through. Taken with a NaN rotation,
    # it collided with nothing and every plan went through it; scaled, plans went through too.
    robot = UniversalUR5e()
    middle = [0.0, -1.8, 1.8, -1.57, -1.57, 0.0]
    at = robot.calculate_tcp(middle).translation
    bad = Frame.from_matrix(pose.matrix[:12] + at + [1.0])
    environment = Environment(robot)
    with pytest.raises(kestro.KestroError, match="add_obstacle: the origin of the obstacle 'cube' is not a rigid pose"):
        environment.add_obstacle("cube", Box(0.02, 0.02, 0.02), bad)
    assert environment.get_obstacles() == [] and environment.check_collision(middle) is False
    environment.add_obstacle("cube", Box(0.02, 0.02, 0.02), Frame(*at))
    assert environment.check_collision(middle) is True
    planner = Planner(environment, 0.004)
    for seed in range(3):
        planner.set_seed(seed)
        trajectory = planner.plan(README_START, README_GOAL)
        assert not isinstance(trajectory, PlanningError)
        assert not any(environment.check_collision(q) for q in trajectory.positions)


def depth_map(depths, max_depth):
    depth = DepthMap.__new__(DepthMap)
    depth.__setstate__((depths, 0.01, 0.01, max_depth))  # the one way to set max_depth
    return depth


# What a sensor's data may hold, as the README states it: holes (NaN, infinite) and depths beyond
# max_depth are no points and are skipped; finite values beyond 10 km are refused. A point at
# (0, 0, 0.25) lies inside the gripper arm's link 1 (0.03 m around its axis, 0.1 to 0.4 m up).
# (id, geometry, whether the arm then collides, or the message when refused)
SENSOR_ROWS = [
    ("cloud nan point", PointCloud([[0.0, 0.0, 0.25], [NAN, 0.0, 0.0]], 0.01), True),
    ("cloud inf point", PointCloud([[0.0, 0.0, 0.25], [0.0, -INF, 0.0]], 0.01), True),
    ("cloud of holes", PointCloud([[NAN, 0.0, 0.25], [0.0, INF, 0.25]], 0.01), False),
    ("cloud point past", PointCloud([[0.0, 0.0, 0.25], [0.0, 0.0, 10001.0]], 0.01),
     r"a point cloud's point 1 is \[0, 0, 10001\], not within 10000 m"),
    ("depth nan", depth_map([[0.25, NAN]], 1.0), True),
    ("depth inf", depth_map([[0.25, INF]], 1.0), True),
    ("depth -inf", depth_map([[0.25, -INF]], 1.0), True),
    ("depth beyond max_depth", depth_map([[0.25]], 0.2), False),
    ("depth 20 km beyond max_depth", depth_map([[0.25, 20000.0]], 100.0), True),
    ("depth past below", depth_map([[0.25, -10001.0]], 100.0),
     r"a depth map's depths\[0\]\[1\] is -10001, not between -10000 and 10000 m"),
    ("depth past within max_depth", depth_map([[0.25, 20000.0]], 30000.0),
     r"a depth map's depths\[0\]\[1\] is 20000, not between -10000 and 10000 m"),
    ("max_depth nan", depth_map([[0.25]], NAN), "a depth map's max_depth is nan"),
]


@pytest.mark.parametrize("geometry, outcome", [pytest.param(g, o, id=i) for i, g, o in SENSOR_ROWS])
def test_sensor_data_is_skipped_or_refused_as_the_readme_says(geometry, outcome):
    robot = CustomRobot.load_from_urdf_file(GRIPPER)
    env = Environment(robot)
    if isinstance(outcome, bool):
        env.add_obstacle("sensor", geometry)
        assert env.check_collision([0.0]) is outcome
    else:
        with pytest.raises(kestro.KestroError, match=f"add_obstacle: the obstacle 'sensor': {outcome}"):
            env.add_obstacle("sensor", geometry)
        assert [o.name for o in env.get_obstacles()] == []
