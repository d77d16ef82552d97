"""JointType, Robot and RobotArm members: conversions, copies, None refusals, text form."""

import pickle

import pytest

import kestro
import kestro.robots
from kestro import Box, Frame, JointType, Obstacle, Sphere


@pytest.fixture
def arm():
    return kestro.robots.UniversalUR5e()


class TestJointType:
    def test_values_and_module_exports(self):
        assert [(m.name, m.value) for m in JointType.__members__.values()] == [
            ("Revolute", 0),
            ("Continuous", 1),
            ("Prismatic", 2),
            ("Fixed", 3),
        ]
        for member in JointType.__members__.values():
            assert getattr(kestro, member.name) is member
        assert JointType(2) == JointType.Prismatic and int(JointType.Fixed) == 3
        assert hash(JointType.Continuous) == hash(1)
        assert pickle.loads(pickle.dumps(JointType.Prismatic)) == JointType.Prismatic

    def test_members_compare_only_with_members_and_have_no_order(self):
        assert JointType.Revolute != 0 and not (JointType.Fixed == 3)
        with pytest.raises(TypeError):
            JointType.Revolute < JointType.Fixed  # noqa: B015
        with pytest.raises(TypeError):
            kestro.robots.CustomRobot([0, 2])


class TestRobot:
    def test_no_constructor(self):
        for cls, name in ((kestro.Robot, "kestro.Robot"), (kestro.RobotArm, "kestro.RobotArm")):
            with pytest.raises(TypeError, match=f"^{name}: No constructor defined!$"):
                cls()

    def test_text_form_uses_model_and_name(self, arm):
        assert repr(arm) == "<kestro.Robot model=UniversalUR5e with name=>"
        arm.name, arm.model = "left arm", "my model"
        assert repr(arm) == "<kestro.Robot model=my model with name=left arm>"
        dual = kestro.robots.DualArm(arm, kestro.robots.FrankaPanda())
        assert repr(dual) == "<kestro.Robot model=DualArm with name=>"
        arm.model = b"raw"
        assert arm.model == "raw"
        with pytest.raises(TypeError):
            arm.model = 3

    def test_invalid_utf8_model_fails_to_decode(self, arm):
        arm.model = b"\xff"
        with pytest.raises(UnicodeDecodeError):
            arm.model
        with pytest.raises(UnicodeDecodeError):
            repr(arm)

    def test_base_is_read_as_a_new_frame(self, arm):
        frame = Frame.from_translation(1.0, 2.0, 3.0)
        arm.base = frame
        first, second = arm.base, arm.base
        assert first is not second and first is not frame and first.matrix == frame.matrix
        assert arm.origin.matrix == frame.matrix  # the element's origin is the base
        with pytest.raises(TypeError):
            arm.base = None

    def test_element_members_reach_the_robot(self, arm):
        # Robot's Element part is not at the start of the object: a wrong offset would show here.
        arm.name = "r1"
        arm.tags = ["a", "b=c"]
        assert (arm.name, arm.tags, arm.get_parameter("b")) == ("r1", ["a", "b=c"], "c")
        assert kestro.Element.name.fget(arm) == "r1"


class TestRobotArmProperties:
    def test_lists_are_copies_and_limits_replace_the_field(self, arm):
        values = arm.min_position
        values[0] = 99.0
        assert arm.min_position[0] != 99.0
        arm.max_velocity = [1, 2, 3, 4, 5, 6]
        assert arm.max_velocity == [1.0, 2.0, 3.0, 4.0, 5.0, 6.0]
        assert kestro.Robot.max_velocity.fget(arm) == arm.max_velocity

    @pytest.mark.parametrize("name", ["min_position", "max_position", "max_velocity", "max_acceleration", "max_jerk"])
    @pytest.mark.parametrize("value", [None, "abc", b"ab", [1.0, "x"], 3.0, [None]])
    def test_bad_limit_values_keep_the_field(self, arm, name, value):
        before = getattr(arm, name)
        with pytest.raises(TypeError):
            setattr(arm, name, value)
        assert getattr(arm, name) == before

    @pytest.mark.parametrize(
        "name",
        [
            "control_rate",
            "degrees_of_freedom",
            "number_joints",
            "joint_types",
            "default_position",
            "link_frames",
            "tcp",
            "tcp_position",
            "tcp_velocity",
            "tcp_acceleration",
        ],
    )
    def test_read_only(self, arm, name):
        with pytest.raises(AttributeError):
            setattr(arm, name, getattr(arm, name))

    def test_link_obstacles_are_copies_and_take_shapes(self, arm):
        obstacles = arm.link_obstacles
        assert all(type(o) is Obstacle for o in obstacles)
        obstacles[0].name = "changed"
        assert arm.link_obstacles[0].name != "changed"
        assert arm.link_obstacles[0] is not arm.link_obstacles[0]
        arm.link_obstacles = [Sphere(0.1), Obstacle("named", Box(1, 1, 1))]
        assert [o.name for o in arm.link_obstacles] == ["", "named"]
        for bad in ([kestro.Convex([[0, 0, 0]], [])], [None], None):
            with pytest.raises(TypeError):
                arm.link_obstacles = bad
        assert len(arm.link_obstacles) == 2

    @pytest.mark.parametrize("name, alias", [("end_effector", "end_effector_obstacle"), ("item", "item_obstacle")])
    def test_attached_obstacles(self, arm, name, alias):
        assert getattr(arm, name) is None and getattr(arm, alias) is None
        setattr(arm, name, Sphere(0.05))  # a shape converts to an obstacle
        assert type(getattr(arm, alias)) is Obstacle
        assert getattr(arm, alias).collision.radius == pytest.approx(0.05)
        read = getattr(arm, name)
        read.name = "changed"
        assert getattr(arm, name).name == ""  # a copy
        setattr(arm, alias, Obstacle("tool", Box(0.1, 0.1, 0.1)))
        assert getattr(arm, name).name == "tool"
        setattr(arm, name, None)
        assert getattr(arm, alias) is None
        with pytest.raises(TypeError):
            setattr(arm, name, "tool")

    def test_flange_to_tcp_is_a_copy_and_moves_the_tcp(self, arm):
        tcp = arm.tcp
        tool = Frame.from_translation(0.0, 0.0, 0.2)
        arm.flange_to_tcp = tool
        first = arm.flange_to_tcp
        assert first is not arm.flange_to_tcp and first.matrix == tool.matrix
        assert arm.tcp.translational_distance(tcp) == pytest.approx(0.2)
        with pytest.raises(TypeError):
            arm.flange_to_tcp = None

    def test_tcp_motion_comes_as_new_twists(self, arm):
        assert type(arm.tcp_velocity) is kestro.Twist and type(arm.tcp_acceleration) is kestro.Twist
        assert arm.tcp_velocity is not arm.tcp_velocity

    def test_none_and_wrong_types_are_type_errors(self, arm):
        for call in (
            lambda: arm.calculate_tcp(None),
            lambda: arm.inverse_kinematics(None),
            lambda: arm.inverse_kinematics(None, None),
            lambda: arm.calculate_tcp_speed(None, [0.0] * 6),
            lambda: arm.calculate_tcp("abcdef"),
            lambda: arm.set_speed("fast"),
            lambda: arm.set_speed(None),
        ):
            with pytest.raises(TypeError, match="incompatible function arguments"):
                call()

    def test_frame_goes_to_the_frame_overload_with_reference_none(self, arm):
        # With a reference far from the default, the two overloads would answer differently.
        target = arm.calculate_tcp([0.3, -1.2, 1.4, -1.7, -1.5, 0.2])
        assert arm.inverse_kinematics(target) == arm.inverse_kinematics(target, None)
        assert arm.inverse_kinematics(tcp=target, reference_config=None) == arm.inverse_kinematics(target)
