import pytest

import kestro
from kestro import (
    Box,
    Capsule,
    CartesianWaypoint,
    Convex,
    Cylinder,
    DepthMap,
    Environment,
    Frame,
    MeshFile,
    Obstacle,
    PointCloud,
    Sphere,
)
from kestro.robots import FrankaPanda, UniversalUR5e

MEMBERS = [
    "__init__",
    "lumeno",
    "safety_margin",
    "get_robot",
    "get_robots",
    "get_waypoint",
    "get_waypoint_by_tag",
    "get_waypoints_by_tag",
    "get_waypoints",
    "get_obstacle",
    "get_obstacles_by_tag",
    "get_obstacles",
    "add_obstacle",
    "remove_obstacle",
    "remove_obstacles_by_tag",
    "update_robot",
    "update_fixed_obstacles",
    "update_depth_map",
    "update_point_cloud",
    "carve_point_cloud",
    "update_joint_position",
    "check_collision",
    "get_collision_free_joint_position_nearby",
    "get_camera",
]
SHAPES = ["Box", "Capsule", "Cylinder", "DepthMap", "MeshFile", "PointCloud", "Sphere"]


@pytest.fixture
def arm():
    return FrankaPanda()


@pytest.fixture
def env(arm):
    return Environment(arm)


def overloads(member):
    return [line for line in member.__doc__.splitlines() if line[:1].isdigit() and ". " in line[:4]]


def test_members_and_overloads_in_order():
    assert [name for name in vars(Environment) if name in MEMBERS] == MEMBERS
    shapes = [line.split("object: kestro.")[1].split(",")[0] for line in overloads(Environment.add_obstacle)[1:]]
    assert shapes == SHAPES * 2
    adds = overloads(Environment.add_obstacle)
    assert adds[0].endswith("add_obstacle(self: kestro.Environment, obstacle: kestro.Obstacle) -> kestro.Obstacle")
    assert "origin: kestro.Frame = Frame(), color: str = '000000', safety_margin: float = 0.0" in adds[1]
    assert adds[8].split("(self: kestro.Environment, ")[1].startswith("name: str, object: kestro.Box")
    checks = [line.split("(self: kestro.Environment, ")[1] for line in overloads(Environment.check_collision)]
    assert checks == [
        "robot: kestro.Robot, joint_position: list[float]) -> bool",
        "joint_position: list[float]) -> bool",
        "robot: kestro.Robot, waypoint: kestro.CartesianWaypoint) -> bool",
        "robot: kestro.Robot, tcp: kestro.Frame, reference_config: Optional[list[float]] = None) -> bool",
        "waypoint: kestro.CartesianWaypoint) -> bool",
        "tcp: kestro.Frame, reference_config: Optional[list[float]] = None) -> bool",
    ]
    assert "Add a file obstacle with a name to the environment" in Environment.add_obstacle.__doc__
    assert "Parameter ``safety_margin``:\n    The safety margin around the obstacle (default: 0.0)." in (
        Environment.add_obstacle.__doc__
    )
    assert isinstance(vars(Environment)["carve_point_cloud"], staticmethod)


def test_constructors_take_one_robot_or_a_set(arm):
    other = UniversalUR5e()
    assert Environment(arm).get_robot() is arm
    assert Environment({arm}).get_robot() is arm
    assert set(Environment(frozenset({arm, other})).get_robots()) == {arm, other}
    for robots in ([arm], (arm,), {arm, "robot"}, {arm, None}, None):
        with pytest.raises(TypeError):
            Environment(robots)


@pytest.mark.parametrize("margin, read", [(0.1, 0.10000000149011612), (1, 1.0), (0.0, 0.0)])
def test_safety_margin_is_a_32_bit_float(arm, margin, read):
    env = Environment(arm, margin)
    assert env.safety_margin == read
    env.safety_margin = margin
    assert env.safety_margin == read
    with pytest.raises(kestro.KestroError):
        env.safety_margin = -0.5


def test_robots_by_name_then_id_and_the_default_robot():
    robots = [UniversalUR5e(), UniversalUR5e(), FrankaPanda()]
    robots[0].name, robots[1].name, robots[2].name = "b", "a", "a"
    env = Environment(set(robots))
    expected = sorted(robots, key=lambda r: (r.name, r.id))
    assert env.get_robots() == expected
    assert env.get_robot("b") is robots[0]
    assert type(env.get_robots()[0]) in (UniversalUR5e, FrankaPanda)
    for call in (lambda: env.get_robot(), lambda: env.get_robot("c"), lambda: env.check_collision([0.0] * 7)):
        with pytest.raises(kestro.KestroError):
            call()


def test_unknown_names_raise_and_empty_stores_answer_empty(env):
    for call in (
        lambda: env.get_obstacle("x"),
        lambda: env.get_waypoint("x"),
        lambda: env.get_camera(),
        lambda: env.get_camera("x"),
    ):
        with pytest.raises(kestro.KestroError):
            call()
    assert env.get_waypoints() == [] and env.get_waypoints_by_tag("t") == []
    assert env.get_waypoint_by_tag("t") is None
    assert env.get_obstacles_by_tag("t") == []


def test_lumeno_reads_none_while_empty(env):
    assert env.lumeno is None
    env.lumeno = None
    assert env.lumeno is None


@pytest.mark.parametrize("named", [False, True])
def test_shape_overloads_build_obstacles_with_defaults(env, named):
    prefix = ("table",) if named else ()
    obstacle = env.add_obstacle(*prefix, Box(1.0, 2.0, 3.0))
    assert isinstance(obstacle, Obstacle)
    assert obstacle.name == ("table" if named else "")
    assert obstacle.origin.matrix == Frame().matrix
    assert (obstacle.color, obstacle.safety_margin) == ("000000", 0.0)
    assert env.get_obstacles() == [obstacle]
    margin = env.add_obstacle(*prefix, Sphere(0.1), Frame(5.0, 0, 0), "FF0000", 1)
    assert (margin.color, margin.safety_margin) == ("FF0000", 1.0)


def test_a_ready_obstacle_comes_back_as_itself(env, tmp_path):
    obstacle = Obstacle("convex", Sphere(0.1), Frame(5.0, 5.0, 5.0))
    obstacle.collision = Convex([[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]], [[0, 1, 2], [0, 1, 3]])
    assert env.add_obstacle(obstacle) is obstacle
    assert env.get_obstacle("convex") is obstacle
    with pytest.raises(TypeError):
        env.add_obstacle(Convex([[0, 0, 0]], []))
    for value in (None,):
        with pytest.raises(TypeError):
            env.add_obstacle(value)
    bare = env.add_obstacle(obstacle=Sphere(0.1))  # converted to a new obstacle
    assert isinstance(bare, Obstacle) and bare in env.get_obstacles()


def test_removal_by_object_name_and_tag(env):
    a = env.add_obstacle("twin", Box(0.1, 0.1, 0.1), Frame(3.0, 0, 0))
    b = env.add_obstacle("twin", Sphere(0.1), Frame(4.0, 0, 0))
    c = env.add_obstacle(Obstacle("tagged", Sphere(0.1), Frame(5.0, 0, 0), tags=["Fixed"]))
    assert env.get_obstacles_by_tag("fixed") == [c]
    env.remove_obstacles_by_tag("FIXED")
    assert env.get_obstacles() == [a, b]
    env.remove_obstacle("twin")
    assert env.get_obstacles() == []
    env.remove_obstacle(a)  # no longer held: nothing happens
    for call in (env.remove_obstacle, env.update_depth_map, env.update_point_cloud):
        with pytest.raises(TypeError):
            call(None)


def test_lookups_by_name_follow_renames_through_the_handle(env):
    a = env.add_obstacle("a", Box(0.1, 0.1, 0.1), Frame(3.0, 0, 0))
    b = env.add_obstacle(Sphere(0.1), Frame(4.0, 0, 0))
    b.name = "b"
    assert env.get_obstacle("b") is b
    a.name = "c"
    assert env.get_obstacle("c") is a
    with pytest.raises(kestro.KestroError, match="no obstacle named 'a'"):
        env.get_obstacle("a")
    env.remove_obstacle("a")  # no obstacle has that name any more
    assert env.get_obstacles() == [a, b]
    env.remove_obstacle("c")
    assert env.get_obstacles() == [b]
    env.update_fixed_obstacles()
    b.name = "a"
    env.remove_obstacle("a")
    assert env.get_obstacles() == []
    # One obstacle keeps the name it was added with, another takes it through its handle: both go.
    kept = env.add_obstacle("d", Box(0.1, 0.1, 0.1), Frame(3.0, 0, 0))
    renamed = env.add_obstacle("e", Sphere(0.1), Frame(4.0, 0, 0))
    renamed.name = "d"
    assert env.get_obstacle("d") is kept
    env.remove_obstacle("d")
    assert env.get_obstacles() == []


def test_collisions_follow_the_geometry_and_the_update_calls(arm, env):
    q = arm.default_position
    tcp = arm.calculate_tcp(q).translation
    obstacle = env.add_obstacle(Sphere(0.02), Frame(tcp[0] + 2.0, tcp[1], tcp[2]))
    assert env.check_collision(q) is False and env.check_collision(arm, q) is False
    obstacle.origin = Frame(*tcp)
    assert env.check_collision(q) is False  # not yet
    env.update_fixed_obstacles()
    assert env.check_collision(q) is True and env.check_collision(arm, q) is True
    env.remove_obstacle(obstacle)
    env.add_obstacle(Sphere(0.02), Frame(tcp[0], tcp[1], tcp[2] + 0.5))
    assert env.check_collision(q) is False
    env.safety_margin = 0.6
    assert env.check_collision(q) is True
    with pytest.raises(kestro.KestroError):
        env.check_collision([0.0] * 3)
    # A position with a NaN joint is no position: never reported free of collision.
    nan = [float("nan")] + q[1:]
    for operation, call in (
        ("check_collision", lambda: env.check_collision(nan)),
        ("get_collision_free_joint_position_nearby", lambda: env.get_collision_free_joint_position_nearby(nan)),
        ("update_joint_position", lambda: env.update_joint_position(arm, nan)),
    ):
        with pytest.raises(kestro.KestroError, match=f"{operation}: joint 0 of the joint position is nan"):
            call()
    with pytest.raises(TypeError):
        env.check_collision(None, q)


def test_robot_updates_take_effect_at_their_call(arm, env):
    q = arm.default_position
    tcp = arm.calculate_tcp(q).translation
    env.add_obstacle(Box(0.05, 0.05, 0.05), Frame(tcp[0], tcp[1], tcp[2] + 1.0))
    arm.base = Frame(0.0, 0.0, 1.0)
    assert env.check_collision(q) is False
    env.update_robot()
    assert env.check_collision(q) is True
    arm.base = Frame()
    env.update_robot(None)
    assert env.check_collision(q) is False
    with pytest.raises(TypeError):
        env.update_joint_position(None, q)
    env.update_joint_position(arm, q)


def test_cartesian_checks_answer_reachability(arm, env):
    q = arm.default_position
    tcp = arm.calculate_tcp(q)
    assert env.check_collision(tcp) is True
    assert env.check_collision(arm, tcp, q) is True
    assert env.check_collision(CartesianWaypoint(tcp)) is True
    assert env.check_collision(arm, CartesianWaypoint(tcp)) is True
    assert env.check_collision(Frame(5.0, 0.0, 0.0)) is False  # out of reach
    p = tcp.translation
    env.add_obstacle(Sphere(0.03), Frame(*p))
    assert env.check_collision(tcp) is False  # every solution puts the hand into the sphere


def test_nearby_position(arm, env):
    q = arm.default_position
    assert env.get_collision_free_joint_position_nearby(q) == q
    p = arm.calculate_tcp(q).translation
    env.add_obstacle(Sphere(0.02), Frame(*p))
    found = env.get_collision_free_joint_position_nearby(q, arm)
    assert found is not None and found != q and env.check_collision(found) is False
    env.add_obstacle(Box(5.0, 5.0, 5.0))
    assert env.get_collision_free_joint_position_nearby(q) is None


# A box overlapping the Panda's fourth link by 10 micrometres where the two meet edge to side, a
# contact that an iterative distance once reported as 32 micrometres apart.
GRAZING_Q = [
    0.9128078166384173,
    -1.1830373909264642,
    -0.2033483233254385,
    -1.5120547562344726,
    -2.1125715401189122,
    1.6783418234823926,
    -1.9831551779982242,
]
GRAZING_BOX = [
    [-0.12283087753636737, 0.8392854072521694, -0.5296343839831454, 0.04042424115947049],
    [-0.8257581100131164, 0.2095915897969296, 0.5236362375103174, -0.30920626364488873],
    [0.5504871654009853, 0.5016685864791174, 0.6673024127551411, 0.8676551240182274],
    [0.0, 0.0, 0.0, 1.0],
]


def test_a_box_grazing_a_link_by_ten_micrometres_collides(arm, env):
    pose = Frame.from_matrix([GRAZING_BOX[r][c] for c in range(4) for r in range(4)])
    env.add_obstacle(Box(0.039747740491128586, 0.10048613057067818, 0.12429938334325125), pose)
    assert env.check_collision(GRAZING_Q) is True


def test_point_sets_count_after_their_update(arm, env):
    q = arm.default_position
    p = arm.calculate_tcp(q).translation
    cloud = env.add_obstacle(PointCloud([[0.0, 0.0, 5.0]], 0.02), Frame(*p))
    assert env.check_collision(q) is False
    cloud.collision = PointCloud([[0.0, 0.0, 0.0]], 0.02)
    assert env.check_collision(q) is False
    env.update_point_cloud(cloud)
    assert env.check_collision(q) is True
    depth = env.add_obstacle("depth", DepthMap([[5.0]], 0.02, 0.02), Frame(*p))
    with pytest.raises(kestro.KestroError):
        env.update_point_cloud(depth)


def test_carving_works_in_place_on_obstacles_only():
    points = [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.25, 0.0, 0.0], [2.0, 0.0, 0.0]]
    cloud = Obstacle(PointCloud(points, 0.01))
    alias = cloud
    Environment.carve_point_cloud(cloud, Obstacle(Sphere(0.5)))
    assert alias.collision.points == [[1.0, 0.0, 0.0], [2.0, 0.0, 0.0]]
    bare = PointCloud(points, 0.01)
    Environment.carve_point_cloud(bare, Obstacle(Sphere(0.5)))
    assert bare.points == points  # a temporary obstacle was carved
    Environment.carve_point_cloud(cloud, Obstacle(Box(0.1, 0.1, 0.1), Frame(1.0, 0, 0), safety_margin=0.5))
    assert alias.collision.points == [[2.0, 0.0, 0.0]]
    for arguments in ((None, cloud), (cloud, None)):
        with pytest.raises(TypeError):
            Environment.carve_point_cloud(*arguments)
    with pytest.raises(kestro.KestroError):
        Environment.carve_point_cloud(Obstacle(Sphere(1.0)), cloud)


def test_meshes_are_read_at_the_snapshot(arm, env, tmp_path):
    q = arm.default_position
    p = arm.calculate_tcp(q).translation
    path = tmp_path / "triangle.obj"
    path.write_text("v -1 -1 0\nv 1 -1 0\nv 0 1 0\nf 1 2 3\n")
    env.add_obstacle("mesh", MeshFile(path), Frame(*p))
    path.unlink()  # kept in memory: no further reads
    env.update_fixed_obstacles()
    assert env.check_collision(q) is True
    assert env.add_obstacle(Cylinder(0.01, 0.01), Frame(9, 9, 9)).collision.radius == pytest.approx(0.01)
    assert isinstance(env.add_obstacle(Capsule(0.01, 0.01), Frame(9, 9, 9)), Obstacle)
