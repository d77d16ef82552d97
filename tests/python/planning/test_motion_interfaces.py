"""Member order, signatures and doc texts of the motion requests and paths: the parts that depend
on registration order, defaults and the doc-text form."""

import pytest

import kestro
from kestro import (
    BimanualMotion,
    CircularPath,
    LinearMotion,
    LinearPath,
    LinearSection,
    LowLevelMotion,
    Motion,
    MultiRobotLinearSection,
    Path,
    PathFollowingMotion,
)

POINT = (
    "Union[list[float], kestro.Waypoint, kestro.CartesianWaypoint, kestro.MultiRobotPoint, kestro.Region, "
    "kestro.CartesianRegion]"
)
EXACT = "Union[list[float], kestro.Waypoint, kestro.CartesianWaypoint, kestro.MultiRobotPoint]"
IGNORED = ("__module__", "__doc__", "__init__", "__reduce_ex__", "__slotnames__", "__getstate__", "__setstate__")

MEMBERS = [
    (LinearSection, ["Approximation", "Always", "Never", "offset", "speed", "approximation", "smooth_transition"]),
    (
        Motion,
        [
            "name",
            "robot",
            "ignore_collisions",
            "start",
            "goal",
            "waypoints",
            "linear_retraction",
            "linear_approach",
            "path_length_loss_weight",
            "orientation_loss_weight",
            "orientation_target",
            "cartesian_tcp_speed_cutoff",
            "initial_waypoints",
        ],
    ),
    (LinearMotion, ["name", "robot", "ignore_collisions", "start", "goal"]),
    (LinearPath, ["start", "goal"]),
    (CircularPath, ["start", "theta", "center", "normal", "keep_tool_to_surface_orientation"]),
    (Path, ["from_waypoints", "__add__", "__iadd__", "segments", "length", "position", "sample_positions"]),
    (
        PathFollowingMotion,
        [
            "name",
            "robot",
            "path",
            "velocity",
            "feasible_velocity",
            "soft_failure",
            "check_collision",
            "reference_config",
            "robot_arm",
        ],
    ),
    (MultiRobotLinearSection, []),
    (
        BimanualMotion,
        [
            "name",
            "robot",
            "start",
            "goal",
            "is_coordinated",
            "leader_arm",
            "linear_retraction",
            "linear_approach",
            "path_length_loss_weight",
            "waypoints",
        ],
    ),
    (
        LowLevelMotion,
        [
            "ControlInterface",
            "Position",
            "Velocity",
            "Synchronization",
            "Phase",
            "Time",
            "TimeIfNecessary",
            "None",
            "DurationDiscretization",
            "Continuous",
            "Discrete",
            "name",
            "robot",
            "start",
            "goal",
            "intermediate_positions",
            "minimum_duration",
            "control_interface",
            "synchronization",
            "duration_discretization",
        ],
    ),
]


@pytest.mark.parametrize("cls, names", MEMBERS, ids=lambda v: getattr(v, "__name__", ""))
def test_members_in_order(cls, names):
    members = [n for n in cls.__dict__ if n not in IGNORED]
    assert members == ["_pybind11_conduit_v1_", *names]
    assert cls.__bases__ == (kestro.Frame.__bases__[0],)  # all derive from the binding layer's object


def test_classes_come_in_the_module_order():
    names = list(vars(kestro))
    order = [
        "PathCommand",
        "RobotArm",
        "LinearSection",
        "Motion",
        "LinearMotion",
        "LinearPath",
        "CircularPath",
        "Path",
        "PathFollowingMotion",
        "MultiRobotLinearSection",
        "BimanualMotion",
        "LowLevelMotion",
        "DynamicRobotTrajectory",
    ]
    assert sorted(order, key=names.index) == order


def signatures(function):
    return [line.split(". ", 1)[1] for line in function.__doc__.splitlines() if line[:1].isdigit() and ". __" in line]


CONSTRUCTORS = [
    (
        Motion,
        [
            f"(self: kestro.Motion, start: {POINT}, goal: {POINT})",
            f"(self: kestro.Motion, robot: kestro.Robot, start: {POINT}, goal: {POINT})",
            f"(self: kestro.Motion, name: str, start: {POINT}, goal: {POINT})",
            f"(self: kestro.Motion, name: str, robot: kestro.Robot, start: {POINT}, goal: {POINT})",
        ],
    ),
    (
        LinearMotion,
        [
            f"(self: kestro.LinearMotion, start: {EXACT}, goal: {EXACT})",
            f"(self: kestro.LinearMotion, robot: kestro.Robot, start: {EXACT}, goal: {EXACT})",
            f"(self: kestro.LinearMotion, name: str, start: {EXACT}, goal: {EXACT})",
            f"(self: kestro.LinearMotion, name: str, robot: kestro.Robot, start: {EXACT}, goal: {EXACT})",
        ],
    ),
    (
        LowLevelMotion,
        [
            "(self: kestro.LowLevelMotion, robot: kestro.Robot)",
            "(self: kestro.LowLevelMotion, name: str)",
            "(self: kestro.LowLevelMotion, name: str, robot: kestro.Robot)",
            "(self: kestro.LowLevelMotion)",
        ],
    ),
    (
        CircularPath,
        [
            "(self: kestro.CircularPath, start: kestro.Frame, theta: float, center: Annotated[list[float], FixedSize(3)], "
            "normal: Annotated[list[float], FixedSize(3)], keep_tool_to_surface_orientation: bool = True)",
            "(self: kestro.CircularPath, start: kestro.Frame, goal: kestro.Frame, "
            "center: Annotated[list[float], FixedSize(3)], keep_tool_to_surface_orientation: bool = True)",
        ],
    ),
    (
        Path,
        [
            "(self: kestro.Path)",
            "(self: kestro.Path, arg0: kestro.LinearPath)",
            "(self: kestro.Path, arg0: kestro.CircularPath)",
        ],
    ),
    (
        PathFollowingMotion,
        [
            "(self: kestro.PathFollowingMotion, path: kestro.Path, velocity: float = 50.0)",
            "(self: kestro.PathFollowingMotion, name: str, path: kestro.Path, velocity: float = 50.0)",
            "(self: kestro.PathFollowingMotion, robot: kestro.Robot, path: kestro.Path, velocity: float = 50.0)",
            "(self: kestro.PathFollowingMotion, name: str, robot: kestro.Robot, path: kestro.Path, velocity: float = 50.0)",
        ],
    ),
    (
        # DualArm comes later, with the robots submodule: these signatures name its library type.
        BimanualMotion,
        [
            "(self: kestro.BimanualMotion, arm_left: kestro.RobotArm, arm_right: kestro.RobotArm, "
            "start: kestro.MultiRobotPoint, goal: kestro.MultiRobotPoint)",
            "(self: kestro.BimanualMotion, name: str, arm_left: kestro.RobotArm, arm_right: kestro.RobotArm, "
            "start: kestro.MultiRobotPoint, goal: kestro.MultiRobotPoint)",
            "(self: kestro.BimanualMotion, robot: kestro::robots::DualArm, start: kestro.MultiRobotPoint, "
            "goal: kestro.MultiRobotPoint)",
            "(self: kestro.BimanualMotion, name: str, robot: kestro::robots::DualArm, start: kestro.MultiRobotPoint, "
            "goal: kestro.MultiRobotPoint)",
        ],
    ),
]


@pytest.mark.parametrize("cls, expected", CONSTRUCTORS, ids=lambda v: getattr(v, "__name__", ""))
def test_constructors_in_order(cls, expected):
    assert signatures(cls.__init__) == [f"__init__{text} -> None" for text in expected]


@pytest.mark.parametrize(
    "text, start",
    [
        (
            LinearSection.__init__.__doc__,
            "__init__(self: kestro.LinearSection, offset: kestro.Frame, speed: float = 1.0, "
            "approximation: kestro.LinearSection.Approximation = <Approximation.Never: 0>, "
            "smooth_transition: bool = True) -> None\n",
        ),
        (
            LinearPath.__init__.__doc__,
            "__init__(self: kestro.LinearPath, start: kestro.Frame, goal: kestro.Frame) -> None\n",
        ),
        (
            MultiRobotLinearSection.__init__.__doc__,
            "__init__(self: kestro.MultiRobotLinearSection, map: dict[kestro.Robot, kestro.LinearSection]) -> None\n",
        ),
        (Path.segments.fget.__doc__, "(arg0: kestro.Path) -> list[kestro::PathSegment]\n"),
        (
            Path.from_waypoints.__doc__,
            "from_waypoints(waypoints: list[kestro.Frame], blend_radius: Optional[float] = None, "
            "keep_tool_to_surface_orientation: bool = True) -> kestro.Path\n",
        ),
        (Path.__add__.__doc__, "__add__(self: kestro.Path, arg0: kestro.Path) -> kestro.Path\n"),
        (Path.__iadd__.__doc__, "__iadd__(self: kestro.Path, arg0: kestro.Path) -> kestro.Path\n"),
        (
            Path.sample_positions.__doc__,
            "sample_positions(self: kestro.Path, velocity: float, delta_time: float) -> list[kestro.Frame]\n",
        ),
        (BimanualMotion.robot.fget.__doc__, "(arg0: kestro.BimanualMotion) -> kestro::robots::DualArm\n"),
        (BimanualMotion.leader_arm.fset.__doc__, "(arg0: kestro.BimanualMotion, arg1: kestro.RobotArm) -> None\n"),
        (
            BimanualMotion.linear_approach.fget.__doc__,
            "(arg0: kestro.BimanualMotion) -> Optional[kestro.MultiRobotLinearSection]\n",
        ),
        (
            Motion.orientation_target.fset.__doc__,
            "(arg0: kestro.Motion, arg1: Annotated[list[float], FixedSize(3)]) -> None\n",
        ),
        (Motion.initial_waypoints.fget.__doc__, f"(arg0: kestro.Motion) -> Optional[list[{EXACT}]]\n"),
        (Motion.__setstate__.__doc__, "__setstate__(self: kestro.Motion, arg0: tuple) -> None\n"),
        (LowLevelMotion.intermediate_positions.fget.__doc__, "(arg0: kestro.LowLevelMotion) -> list[list[float]]\n"),
        (PathFollowingMotion.robot_arm.__doc__, "robot_arm(self: kestro.PathFollowingMotion) -> kestro.RobotArm\n"),
    ],
)
def test_signature_texts(text, start):
    assert text.startswith(start)


EXACT_DOCS = [
    (
        PathFollowingMotion.__init__,
        "Construct a PathFollowingMotion with a given path type and optional\nvelocity.\n\nParameter ``path``:\n"
        "    The Cartesian path type to follow.\n\nParameter ``velocity``:\n    The desired velocity of the "
        "end-effector [m/s]. If not provided,\n    the robot will move as fast as possible while respecting "
        "velocity\n    limits.",
    ),
    (
        BimanualMotion.__init__,
        "Construct a BimanualMotion with a name, left and right robot arms,\nstart and goal point.\n\n"
        "Parameter ``name``:\n    The unique name of the motion.\n\nParameter ``arm_left``:\n    The left robot arm "
        "for the motion.\n\nParameter ``arm_right``:\n    The right robot arm for the motion.\n\n"
        "Parameter ``start``:\n    The start point of the motion.\n\nParameter ``goal``:\n    The goal point of the "
        "motion.",
    ),
    (LowLevelMotion.__init__, "Default constructor."),
    (
        LowLevelMotion.__init__,
        "Construct a low-level motion with a given robot.\n\nParameter ``robot``:\n    The robot for the motion.",
    ),
    (
        LowLevelMotion.__init__,
        "Construct a low-level motion with a given name and robot.\n\n"
        "Parameter ``name``:\n    The unique name of the motion.\n\n"
        "Parameter ``robot``:\n    The robot for the motion.",
    ),
    (Path.__init__, "Default constructor"),
]


@pytest.mark.parametrize("function, text", EXACT_DOCS)
def test_doc_texts(function, text):
    assert "\n" + text + "\n" in function.__doc__ + "\n"


@pytest.mark.parametrize(
    "obj, text",
    [
        (LinearPath, ""),
        (CircularPath, ""),
        (
            Path,
            "Abstract base class representing a type of path.\n\nThe PathType class provides an abstract "
            "interface for different types\nof paths.",
        ),
        (
            LinearSection,
            "Represents a linear Cartesian section for either the approach to the\ngoal or the "
            "retraction from the start.",
        ),
        (LinearSection.approximation, ""),
        (LinearSection.speed, "Speed of the sub-motion, relative to the overall motion\u2019s speed."),
        (
            BimanualMotion.waypoints,
            "Intermediate waypoints for both arms that the motion passes through\n"
            "exactly. The list of waypoints is limited to less than four.",
        ),
    ],
)
def test_class_and_property_texts(obj, text):
    assert obj.__doc__ == text


CLASSES = [cls for cls, _ in MEMBERS] + [
    LinearSection.Approximation,
    LowLevelMotion.ControlInterface,
    LowLevelMotion.Synchronization,
    LowLevelMotion.DurationDiscretization,
]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__qualname__)
def test_doc_texts_are_wrapped_at_70_columns(cls):
    texts = [cls.__doc__ or ""]
    for value in vars(cls).values():
        if isinstance(value, property):
            texts += [value.__doc__ or ""]
        elif callable(value) and getattr(value, "__doc__", None) and hasattr(value, "__name__"):
            texts += [value.__doc__]
    for text in texts:
        for line in text.splitlines():
            # Signature lines and the binding layer's member lists of enumerations are generated.
            if "(" in line and "->" in line or line.startswith("  ") and " : " in line:
                continue
            assert len(line) <= 70, line
