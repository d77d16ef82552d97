import copy
import gc
import math
import pickle

import pytest

import kestro
import kestro.robots
from kestro import Box, Capsule, Convex, Cylinder, DepthMap, Frame, MeshFile, Obstacle, PointCloud, Sphere

IDENTITY = [1.0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 1.0]
F32_0_1 = 0.10000000149011612

SHAPES = ["box", "capsule", "cylinder", "depth_map", "mesh_file", "point_cloud", "sphere"]
PICKLABLE = ["box", "capsule", "cylinder", "depth_map", "sphere"]
UNPICKLABLE = ["mesh_file", "point_cloud", "convex", "convex_list"]


def tetrahedron():
    return Convex([[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]], [[0, 2, 1], [0, 1, 3], [0, 3, 2], [1, 2, 3]])


@pytest.fixture
def make_shape(meshes):
    """Builds a geometry by name; the same name always gives an equal value."""
    makers = {
        "box": lambda: Box(1.0, 2.0, 3.0),
        "capsule": lambda: Capsule(0.5, 2.0),
        "cylinder": lambda: Cylinder(0.25, 1.5),
        "depth_map": lambda: DepthMap([[1.0, 2.0], [3.0]], 1.0, 2.0),
        "mesh_file": lambda: MeshFile(meshes.obj, meshes.stl, 2.0),
        "point_cloud": lambda: PointCloud([[1, 2, 3], [4, 5, 6]], 0.5),
        "sphere": lambda: Sphere(0.75),
        "convex": tetrahedron,
        "convex_list": lambda: [tetrahedron(), Convex([[5, 5, 5]], [])],
    }
    return lambda name: makers[name]()


def describe(geometry):
    """A comparable value of any obstacle geometry."""
    if isinstance(geometry, list):
        return ("list", [describe(g) for g in geometry])
    if isinstance(geometry, Convex):
        return ("Convex", geometry.vertices, geometry.triangles)
    if isinstance(geometry, MeshFile):
        refs = (geometry.original_reference, geometry.visual_reference, geometry.collision_reference)
        return ("MeshFile", [(r.path, r.scale) for r in refs], geometry.inside_project)
    if isinstance(geometry, PointCloud):
        return ("PointCloud", geometry.points, geometry.resolution)
    return (type(geometry).__name__, geometry.__getstate__())


def describe_obstacle(obstacle):
    return (
        obstacle.name,
        obstacle.color,
        describe(obstacle.collision),
        obstacle.origin.matrix,
        obstacle.for_visual,
        obstacle.for_collision,
        obstacle.safety_margin,
    )


def test_defaults(make_shape):
    for name in SHAPES:
        shape = make_shape(name)
        obstacle = Obstacle(shape)
        assert type(obstacle.collision) is type(shape)
        assert describe(obstacle.collision) == describe(shape)
        assert obstacle.name == ""
        assert obstacle.origin.matrix == IDENTITY
        assert obstacle.color == "000000"
        assert obstacle.safety_margin == 0.0
        assert obstacle.tags == []
        assert obstacle.for_visual is True and obstacle.for_collision is True
        assert obstacle.robot is None


@pytest.mark.parametrize("shape", SHAPES)
def test_named_overloads_take_every_argument(make_shape, shape):
    by_position = Obstacle("table", make_shape(shape), Frame(x=1.0), "FF5733", 0.1, ["fixed", "weight=2"])
    by_keyword = Obstacle(
        tags=("fixed", "weight=2"),
        safety_margin=0.1,
        color="FF5733",
        origin=Frame(x=1.0),
        collision=make_shape(shape),
        name="table",
    )
    for obstacle in (by_position, by_keyword):
        assert obstacle.name == "table"
        assert describe(obstacle.collision) == describe(make_shape(shape))
        assert obstacle.origin.translation == [1.0, 0.0, 0.0]
        assert obstacle.color == "FF5733"
        assert obstacle.safety_margin == F32_0_1
        assert obstacle.tags == ["fixed", "weight=2"]


def test_the_default_origin_is_shared_and_never_changes():
    first = Obstacle(Box(1, 1, 1))
    first.origin = Frame(x=3.0)
    assert Obstacle(Box(1, 1, 1)).origin.matrix == IDENTITY
    assert Obstacle("b", Sphere(1)).origin.matrix == IDENTITY


def test_an_int_margin_is_taken_in_the_converting_pass():
    assert Obstacle(Box(1, 1, 1), Frame(), "c", 1).safety_margin == 1.0
    assert Obstacle("n", Sphere(1), safety_margin=2).safety_margin == 2.0


@pytest.mark.parametrize(
    "args, kwargs",
    [
        ((), {}),
        ((None,), {}),
        (("table", None), {}),
        (("table", "a box"), {}),
        (("convex",), {}),
        (("convex_list",), {}),
        (("table", "convex"), {}),
        (("box", None), {}),
        (("box",), {"origin": None}),
        (("box",), {"tags": "ab"}),
        (("box",), {"tags": [1]}),
        (("box",), {"safety_margin": "0.1"}),
        (("box",), {"color": None}),
        ((3, "box"), {}),
    ],
)
def test_arguments_that_fit_no_overload(make_shape, args, kwargs):
    args = [make_shape(a) if a in ("box", "convex", "convex_list") else a for a in args]
    with pytest.raises(TypeError, match="incompatible constructor arguments") as raised:
        Obstacle(*args, **kwargs)
    message = str(raised.value)
    assert "14. kestro.Obstacle(name: str, collision: kestro.Sphere" in message
    assert "15." not in message


class TestCollision:
    def test_every_read_is_a_new_copy(self, make_shape):
        obstacle = Obstacle(make_shape("mesh_file"))
        first = obstacle.collision
        assert obstacle.collision is not first
        first.inside_project = True
        first.collision_reference.scale = 9.0
        assert obstacle.collision.inside_project is False
        assert obstacle.collision.collision_reference.scale == 2.0
        obstacle.collision = first
        assert obstacle.collision.inside_project is True
        # The copy read earlier outlives a change of the obstacle's geometry to another type.
        obstacle.collision = Box(1, 2, 3)
        assert first.collision_reference.scale == 9.0

    @pytest.mark.parametrize("shape", SHAPES + ["convex", "convex_list"])
    def test_assigning_stores_the_alternative(self, make_shape, shape):
        obstacle = Obstacle(Sphere(1))
        value = make_shape(shape)
        obstacle.collision = value
        assert describe(obstacle.collision) == describe(make_shape(shape))

    def test_a_list_of_convex_reads_back_as_a_new_list_of_new_objects(self, make_shape):
        obstacle = Obstacle(Sphere(1))
        pieces = make_shape("convex_list")
        obstacle.collision = tuple(pieces)
        first, second = obstacle.collision, obstacle.collision
        assert isinstance(first, list) and len(first) == 2
        assert first is not second
        assert all(a is not b for a, b in zip(first, second))
        assert all(a is not b for a, b in zip(first, pieces))
        first.pop()
        assert len(obstacle.collision) == 2
        obstacle.collision = []
        assert obstacle.collision == []

    @pytest.mark.parametrize("value", [None, "box", b"box", 3, ["convex", 1], [None], Frame(), {}])
    def test_a_value_that_fits_nothing_keeps_the_geometry(self, make_shape, value):
        obstacle = Obstacle(make_shape("depth_map"))
        if isinstance(value, list):
            value = [make_shape(v) if v == "convex" else v for v in value]
        with pytest.raises(TypeError, match="incompatible function arguments"):
            obstacle.collision = value
        assert describe(obstacle.collision) == describe(make_shape("depth_map"))


class TestFields:
    def test_safety_margin_is_single_precision(self):
        obstacle = Obstacle(Box(1, 1, 1))
        obstacle.safety_margin = 0.1
        assert obstacle.safety_margin == F32_0_1
        obstacle.safety_margin = 1
        assert obstacle.safety_margin == 1.0
        obstacle.safety_margin = math.nan
        assert math.isnan(obstacle.safety_margin)
        obstacle.safety_margin = 1
        with pytest.raises(TypeError):
            obstacle.safety_margin = "0.5"
        assert obstacle.safety_margin == 1.0

    @pytest.mark.parametrize("name", ["for_visual", "for_collision"])
    def test_switches_take_truth_values(self, name):
        obstacle = Obstacle(Box(1, 1, 1))
        for value, stored in [(None, False), (1, True), (0, False), (True, True), (0.0, False)]:
            setattr(obstacle, name, value)
            assert getattr(obstacle, name) is stored
        for value in ["yes", [True]]:
            with pytest.raises(TypeError):
                setattr(obstacle, name, value)
            assert getattr(obstacle, name) is False

    def test_color_is_stored_unchecked(self):
        obstacle = Obstacle(Box(1, 1, 1))
        obstacle.color = "not a colour"
        assert obstacle.color == "not a colour"
        with pytest.raises(TypeError):
            obstacle.color = None
        assert obstacle.color == "not a colour"

    def test_robot_is_read_only(self):
        with pytest.raises(AttributeError):
            Obstacle(Box(1, 1, 1)).robot = None


class TestClones:
    def test_with_name_and_with_origin_replace_only_their_field(self, make_shape):
        original = Obstacle("a", make_shape("depth_map"), Frame(x=1.0), "00FF00", 0.5, ["t"])
        renamed = original.with_name("b")
        moved = original.with_origin(Frame(x=2.0))
        for clone in (renamed, moved):
            assert isinstance(clone, Obstacle) and clone is not original
            assert clone.color == "00FF00" and clone.safety_margin == 0.5 and clone.tags == ["t"]
            assert describe(clone.collision) == describe(make_shape("depth_map"))
        assert renamed.name == "b" and renamed.origin.translation == [1.0, 0.0, 0.0]
        assert moved.name == "a" and moved.origin.translation == [2.0, 0.0, 0.0]
        assert original.name == "a" and original.origin.translation == [1.0, 0.0, 0.0]
        renamed.color = "changed"
        assert original.color == "00FF00"

    @pytest.mark.parametrize(
        "method, argument", [("with_origin", None), ("with_origin", "f"), ("with_name", None), ("with_name", 3)]
    )
    def test_wrong_arguments(self, method, argument):
        with pytest.raises(TypeError, match="incompatible function arguments"):
            getattr(Obstacle(Box(1, 1, 1)), method)(argument)


class TestPickling:
    @pytest.mark.parametrize("shape", PICKLABLE)
    def test_round_trip_keeps_the_state_and_drops_tags(self, make_shape, shape):
        obstacle = Obstacle("n", make_shape(shape), Frame(x=1.5), "ABCDEF", 0.1, ["tag"])
        obstacle.for_collision = False
        for clone in (pickle.loads(pickle.dumps(obstacle)), copy.copy(obstacle), copy.deepcopy(obstacle)):
            assert clone is not obstacle
            assert describe_obstacle(clone) == describe_obstacle(obstacle)
            assert clone.tags == []
            assert clone.robot is None

    @pytest.mark.parametrize("shape", UNPICKLABLE)
    def test_other_geometries_copy_but_do_not_pickle(self, make_shape, shape):
        obstacle = Obstacle("n", Box(1, 1, 1), Frame(x=1.5), "ABCDEF", 0.25)
        obstacle.collision = make_shape(shape)
        assert len(obstacle.__getstate__()) == 7
        with pytest.raises(TypeError, match="cannot pickle"):
            pickle.dumps(obstacle)
        clone = copy.copy(obstacle)
        assert describe_obstacle(clone) == describe_obstacle(obstacle)

    def test_state_holds_new_objects(self):
        obstacle = Obstacle("n", Box(1, 2, 3), Frame(x=1.0), "c", 0.1)
        view = obstacle.origin
        state = obstacle.__getstate__()
        assert state[0] == "n" and state[1] == "c"
        assert isinstance(state[2], Box) and state[2].__getstate__() == (1.0, 2.0, 3.0)
        assert isinstance(state[3], Frame) and state[3] is not view
        assert state[4:] == (True, True, F32_0_1)
        assert type(state[6]) is float

    def test_setstate_takes_convertible_elements_and_ignores_extra_ones(self, make_shape):
        class State(tuple):
            pass

        obstacle = Obstacle.__new__(Obstacle)
        obstacle.__setstate__(State(("n", "c", tuple(make_shape("convex_list")), Frame(x=2.0), None, 1, 3, "extra")))
        assert obstacle.name == "n"
        assert describe(obstacle.collision) == describe(make_shape("convex_list"))
        assert obstacle.origin.translation == [2.0, 0.0, 0.0]
        assert (obstacle.for_visual, obstacle.for_collision, obstacle.safety_margin) == (False, True, 3.0)
        assert obstacle.robot is None and obstacle.tags == []

    def test_setstate_on_a_live_obstacle_changes_nothing(self):
        obstacle = Obstacle("n", Box(1, 1, 1))
        assert obstacle.__setstate__(("m", "c", Sphere(1), Frame(), True, True, 0.0)) is None
        assert obstacle.name == "n" and isinstance(obstacle.collision, Box)

    GOOD = ("n", "c", Box(1, 1, 1), Frame(), True, True, 0.5)

    @pytest.mark.parametrize(
        "state, error, text",
        [
            (GOOD[:6], IndexError, "tuple index out of range"),
            ((), IndexError, "tuple index out of range"),
            (("n", 5, None, None, "x", "x", "x"), RuntimeError, "Unable to cast Python instance of type <class 'int'>"),
            (("n", "c", 5) + GOOD[3:], RuntimeError, "Unable to cast Python instance of type <class 'int'>"),
            (("n", "c", "box") + GOOD[3:], RuntimeError, "Unable to cast Python instance of type <class 'str'>"),
            (("n", "c", None) + GOOD[3:], TypeError, "incompatible constructor arguments"),
            (GOOD[:3] + (None,) + GOOD[4:], TypeError, "incompatible constructor arguments"),
            (
                GOOD[:3] + (Box(1, 1, 1),) + GOOD[4:],
                RuntimeError,
                "Unable to cast Python instance of type <class 'kestro.Box'>",
            ),
            (GOOD[:4] + ("yes",) + GOOD[5:], RuntimeError, "Unable to cast Python instance of type <class 'str'>"),
            (GOOD[:5] + ([True],) + GOOD[6:], RuntimeError, "Unable to cast Python instance of type <class 'list'>"),
            (GOOD[:6] + ("0.5",), RuntimeError, "Unable to cast Python instance of type <class 'str'>"),
            (list(GOOD), TypeError, "incompatible constructor arguments"),
        ],
    )
    def test_bad_states_leave_the_obstacle_uninitialised(self, state, error, text):
        obstacle = Obstacle.__new__(Obstacle)
        with pytest.raises(error) as raised:
            obstacle.__setstate__(state)
        assert text in str(raised.value)
        obstacle.__setstate__(self.GOOD)  # still uninitialised: a good state now takes effect
        assert obstacle.safety_margin == 0.5


class TestImplicitConversions:
    @pytest.mark.parametrize("shape", SHAPES)
    def test_each_shape_becomes_an_obstacle_with_every_default(self, points_probe, make_shape, shape):
        obstacle = points_probe.pass_obstacle(make_shape(shape))
        assert isinstance(obstacle, Obstacle)
        assert describe(obstacle.collision) == describe(make_shape(shape))
        assert (obstacle.name, obstacle.color, obstacle.safety_margin, obstacle.tags) == ("", "000000", 0.0, [])
        assert obstacle.origin.matrix == IDENTITY
        assert obstacle.robot is None

    def test_each_conversion_makes_a_new_obstacle(self, points_probe):
        sphere = Sphere(1.0)
        assert points_probe.pass_obstacle(sphere) is not points_probe.pass_obstacle(sphere)
        obstacle = Obstacle(sphere)
        assert points_probe.pass_obstacle(obstacle) is obstacle

    @pytest.mark.parametrize("value", ["convex", "convex_list", "text", 3])
    def test_no_conversion_from_convex_or_anything_else(self, points_probe, make_shape, value):
        if value in ("convex", "convex_list"):
            value = make_shape(value)
        with pytest.raises(TypeError, match="incompatible function arguments"):
            points_probe.pass_obstacle(value)


class TestRobot:
    def test_the_linked_robot_comes_back_as_itself(self, points_probe, named_robot, named_arm):
        obstacle = Obstacle(Box(1, 1, 1))
        robot = named_robot("r")
        points_probe.attach_robot(obstacle, robot)
        assert obstacle.robot is robot
        assert obstacle.with_name("copy").robot is robot

        arm = named_arm("a")
        points_probe.attach_robot(obstacle, arm)
        del arm
        gc.collect()
        # Only the link is left, which owns nothing: the arm is gone and the link says so.
        assert obstacle.robot is None
        assert pickle.loads(pickle.dumps(obstacle)).robot is None

    def test_a_robot_read_from_the_link_stays_alive_and_passes_on(self, points_probe):
        tool = points_probe.make_tool("UniversalUR5e", "arm")
        arm = tool.robot
        assert type(arm) is kestro.robots.UniversalUR5e
        assert arm.name == "arm"
        assert tool.robot is arm
        del tool
        gc.collect()
        assert arm.name == "arm"
        assert points_probe.use_count(arm) == 1  # Python's owner, and no copy of the robot

    @pytest.mark.parametrize(
        "carried",
        [lambda arm: arm.end_effector, lambda arm: arm.item, lambda arm: arm.link_obstacles[3]],
        ids=["end effector", "item", "link obstacle"],
    )
    def test_an_obstacle_an_arm_carries_names_the_arm_until_it_goes(self, carried):
        arm = kestro.robots.UniversalUR5e()
        given = Obstacle("tool", Box(0.1, 0.1, 0.1))
        arm.end_effector = arm.item = given
        obstacle = carried(arm)
        assert obstacle.robot is arm
        assert given.robot is None  # the arm keeps a copy; the caller's obstacle stays unlinked
        del arm
        gc.collect()
        assert obstacle.robot is None

    def test_the_arms_of_a_dual_arm_each_carry_their_own(self):
        yumi = kestro.robots.ABBYuMiIRB14000()
        assert all(o.robot is yumi.left for o in yumi.left.link_obstacles)
        assert all(o.robot is yumi.right for o in yumi.right.link_obstacles)

    def test_obstacles_of_an_environment_belong_to_no_robot(self):
        arm = kestro.robots.UniversalUR5e()
        env = kestro.Environment(arm)
        env.add_obstacle("box", Box(0.1, 0.1, 0.1))
        assert [o.robot for o in env.get_obstacles()] == [None]
