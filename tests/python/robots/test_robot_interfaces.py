"""Member order, signatures and doc texts of the robot family."""

import re

import pytest

import kestro
import kestro.robots
from kestro import JointType, Robot, RobotArm
from kestro.robots import ABBYuMiIRB14000, CustomRobot, DualArm, UniversalUR10

IGNORED = ("__module__", "__doc__", "__init__", "__reduce_ex__", "__slotnames__")
CONDUIT = "_pybind11_conduit_v1_"


@pytest.mark.parametrize(
    "cls, names",
    [
        (
            Robot,
            [
                "model",
                "id",
                "control_rate",
                "degrees_of_freedom",
                "joint_types",
                "min_position",
                "max_position",
                "max_velocity",
                "max_acceleration",
                "max_jerk",
                "base",
                "set_speed",
                "from_model",
                "__repr__",
            ],
        ),
        (
            RobotArm,
            [
                "control_rate",
                "degrees_of_freedom",
                "number_joints",
                "joint_types",
                "default_position",
                "min_position",
                "max_position",
                "max_velocity",
                "max_acceleration",
                "max_jerk",
                "link_obstacles",
                "link_frames",
                "end_effector",
                "end_effector_obstacle",
                "item",
                "item_obstacle",
                "flange_to_tcp",
                "tcp",
                "tcp_position",
                "tcp_velocity",
                "tcp_acceleration",
                "set_speed",
                "calculate_tcp",
                "calculate_tcp_speed",
                "inverse_kinematics",
            ],
        ),
        (DualArm, ["left", "right"]),
        (UniversalUR10, []),
        (ABBYuMiIRB14000, ["Arm"]),
        (ABBYuMiIRB14000.Arm, []),
        (
            CustomRobot,
            [
                "child",
                "link_translations",
                "joint_axes",
                "joint_names",
                "config_joint_names",
                "map_dofs_to_joints",
                "map_joints_to_dofs",
                "load_from_urdf_file",
            ],
        ),
    ],
)
def test_members_in_order(cls, names):
    assert [n for n in vars(cls) if n not in IGNORED] == [CONDUIT, *names]


def test_joint_type_members_and_bases():
    own = [n for n in vars(JointType) if n in ("__init__", "value", "__int__", "__index__", "__setstate__")]
    assert own == ["__init__", "value", "__int__", "__index__", "__setstate__"]
    assert [n for n in vars(JointType) if n[0].isupper()] == ["Revolute", "Continuous", "Prismatic", "Fixed"]
    assert Robot.__mro__[1] is kestro.Element and RobotArm.__mro__[1] is Robot
    assert DualArm.__mro__[1] is Robot and CustomRobot.__mro__[1] is RobotArm
    assert ABBYuMiIRB14000.__mro__[1] is DualArm


def test_submodule_and_class_texts():
    assert kestro.robots.__doc__ == "Robots sub-module of the Kestro Library."
    assert kestro.robots.__name__ == "kestro.robots"
    for cls in (Robot, RobotArm, DualArm, UniversalUR10, ABBYuMiIRB14000, ABBYuMiIRB14000.Arm):
        assert cls.__doc__ == "", cls
    assert CustomRobot.__doc__.startswith("A custom robot arm that can be loaded from a URDF file.\n\n")
    assert JointType.__doc__.startswith(
        "Types of joints that can be present in the robot.\n\nMembers:\n\n"
        "  Revolute : A revolute joint that allows rotation.\n\n"
    )
    assert {cls.__module__ for cls in (DualArm, UniversalUR10, ABBYuMiIRB14000.Arm, CustomRobot)} == {"kestro.robots"}


@pytest.mark.parametrize(
    "text, expected",
    [
        (JointType.__init__.__doc__, "__init__(self: kestro.JointType, value: int) -> None\n"),
        (JointType.__setstate__.__doc__, "__setstate__(self: kestro.JointType, state: int) -> None\n"),
        (Robot.model.fset.__doc__, "(self: kestro.Robot, arg0: str) -> None\n"),
        (Robot.joint_types.fget.__doc__, "(arg0: kestro.Robot) -> list[kestro.JointType]\n"),
        (Robot.control_rate.fget.__doc__, "(arg0: kestro.Robot) -> Optional[float]\n"),
        (Robot.base.fset.__doc__, "(arg0: kestro.Robot, arg1: kestro.Frame) -> None\n"),
        (Robot.set_speed.__doc__, "set_speed(self: kestro.Robot, speed: float) -> None\n"),
        (Robot.from_model.__doc__, "from_model(model: str) -> kestro.Robot\n"),
        (RobotArm.link_obstacles.fget.__doc__, "(arg0: kestro.RobotArm) -> list[kestro.Obstacle]\n"),
        (RobotArm.end_effector.fset.__doc__, "(arg0: kestro.RobotArm, arg1: Optional[kestro.Obstacle]) -> None\n"),
        (RobotArm.tcp_velocity.fget.__doc__, "(arg0: kestro.RobotArm) -> kestro.Twist\n"),
        (
            RobotArm.calculate_tcp.__doc__,
            "calculate_tcp(self: kestro.RobotArm, joint_position: list[float]) -> kestro.Frame\n\n",
        ),
        (
            RobotArm.calculate_tcp_speed.__doc__,
            "calculate_tcp_speed(self: kestro.RobotArm, joint_position: list[float], "
            "joint_velocity: list[float]) -> float\n\n",
        ),
        (
            DualArm.__init__.__doc__,
            "__init__(self: kestro.robots.DualArm, left: kestro.RobotArm, right: kestro.RobotArm) -> None\n",
        ),
        (DualArm.left.fget.__doc__, "(arg0: kestro.robots.DualArm) -> kestro.RobotArm\n"),
        (UniversalUR10.__init__.__doc__, "__init__(self: kestro.robots.UniversalUR10) -> None\n"),
        (ABBYuMiIRB14000.__init__.__doc__, "__init__(self: kestro.robots.ABBYuMiIRB14000) -> None\n"),
        (
            CustomRobot.__init__.__doc__,
            "__init__(self: kestro.robots.CustomRobot, joint_types: list[kestro.JointType]) -> None\n",
        ),
        (CustomRobot.child.fset.__doc__, "(arg0: kestro.robots.CustomRobot, arg1: kestro.RobotArm) -> None\n"),
        (
            CustomRobot.joint_axes.fget.__doc__,
            "(arg0: kestro.robots.CustomRobot) -> list[Annotated[list[float], FixedSize(3)]]\n",
        ),
        (CustomRobot.map_dofs_to_joints.fset.__doc__, "(arg0: kestro.robots.CustomRobot, arg1: list[int]) -> None\n"),
        (CustomRobot.link_translations.fget.__doc__, "(arg0: kestro.robots.CustomRobot) -> list[kestro.Frame]\n"),
        (
            CustomRobot.load_from_urdf_file.__doc__,
            "load_from_urdf_file(file: os.PathLike, base_link: str = 'base_link', end_link: str = 'flange') "
            "-> kestro.robots.CustomRobot\n\nLoad the robot from a URDF file\n\n",
        ),
        # A class registered after the robot classes names them by their Python names.
        (
            kestro.DynamicRobotTrajectory.__init__.__doc__,
            "__init__(self: kestro.DynamicRobotTrajectory, trajectory: kestro.Trajectory, robot: kestro.Robot, ",
        ),
    ],
)
def test_signatures(text, expected):
    assert text.startswith(expected)


def test_inverse_kinematics_overloads_in_order():
    lines = [line for line in RobotArm.inverse_kinematics.__doc__.splitlines() if line[:1].isdigit()]
    assert lines == [
        "1. inverse_kinematics(self: kestro.RobotArm, waypoint: kestro.CartesianWaypoint) -> Optional[list[float]]",
        "2. inverse_kinematics(self: kestro.RobotArm, tcp: kestro.Frame, reference_config: Optional[list[float]] = None)"
        " -> Optional[list[float]]",
    ]


@pytest.mark.parametrize(
    "prop, text",
    [
        (Robot.model, "The model name of the robot"),
        (RobotArm.control_rate, "The (optional) default control rate. [Hz]"),
        (RobotArm.degrees_of_freedom, "The degrees of freedom (or number of axis) of the robot."),
        (RobotArm.number_joints, "The number of joints with links in between."),
        (RobotArm.min_position, "Minimum position for each joint. [rad]"),
        (RobotArm.max_position, "Maximum position for each joint. [rad]"),
        (RobotArm.max_velocity, "Maximum absolute velocity for each joint. [rad/s]"),
        (RobotArm.max_acceleration, "Maximum absolute acceleration for each joint. [rad/s^2]"),
        (RobotArm.max_jerk, "Maximum absolute jerk for each joint. [rad/s^3]"),
        (RobotArm.link_obstacles, "The obstacles for each robot link."),
        (RobotArm.joint_types, ""),
        (RobotArm.link_frames, ""),
        (DualArm.left, "The left arm of the robot"),
        (DualArm.right, "The right arm of the robot"),
        (CustomRobot.child, "Possible child robot."),
        (CustomRobot.joint_axes, "Axes of the joints in the robot."),
        (CustomRobot.joint_names, "Names of the joints in the robot."),
        (CustomRobot.config_joint_names, "Names of the joints corresponding to a specific joint configuration."),
        (CustomRobot.link_translations, ""),
        (CustomRobot.map_dofs_to_joints, ""),
        (CustomRobot.map_joints_to_dofs, ""),
        (Robot.id, ""),
        (Robot.base, ""),
    ],
)
def test_property_docs(prop, text):
    assert prop.__doc__ == text


def test_shared_and_aliased_docs():
    assert RobotArm.end_effector.__doc__ == RobotArm.end_effector_obstacle.__doc__
    assert RobotArm.end_effector.__doc__.startswith("Get the (optional) end effector attached to the robot's flange\n")
    assert RobotArm.item.__doc__ == RobotArm.item_obstacle.__doc__ != RobotArm.end_effector.__doc__
    assert RobotArm.tcp.__doc__ == RobotArm.tcp_position.__doc__
    assert RobotArm.flange_to_tcp.__doc__.startswith("\\internal ")
    assert RobotArm.default_position.__doc__.count("\n") == 1


def documented_members():
    for cls in (Robot, RobotArm, DualArm, CustomRobot, kestro.Intrinsics, kestro.Camera, kestro.Environment):
        for name, member in vars(cls).items():
            doc = member.__doc__ if isinstance(member, property) else getattr(member, "__doc__", None)
            if name not in IGNORED and isinstance(doc, str) and doc:
                yield pytest.param(doc, id=f"{cls.__name__}.{name}")
    yield pytest.param(CustomRobot.__doc__, id="CustomRobot")


@pytest.mark.parametrize("doc", documented_members())
def test_doc_texts_keep_the_one_form(doc):
    # Drop generated signature lines; what is left is the member's own text.
    own = [line for line in doc.splitlines() if not re.match(r"^(\d+\. )?\w+\(.*\) -> |^\(.*\) -> |^Overloaded", line)]
    assert all(len(line) <= 70 for line in own), own
    for i, line in enumerate(own):
        if line.startswith("Parameter ") or line == "Returns:":
            assert re.fullmatch(r"Parameter ``\w+``:|Returns:", line), line
            assert own[i - 1] == "" and own[i + 1].startswith("    ") and own[i + 1][4] != " ", line
