"""The arm-model catalogue as tests see it: class names in registration order and their dof."""

MODELS = [
    "ABBGoFaCRB1500010",
    "ABBIRB1200590",
    "ABBIRB1200770",
    "ABBIRB1300714",
    "ABBIRB130010115",
    "ABBIRB1600612",
    "ABBIRB260012185",
    "ABBIRB460060205",
    "ABBIRB5720125300",
    "ABBIRB6640185280",
    "ABBIRB6700150320",
    "ABBIRB6700155285",
    "FanucCRX30iA",
    "FanucLR10iA10",
    "FanucLRMate200iD7L",
    "FanucM20iB25",
    "FanucM20iD25",
    "FanucM710iC45M",
    "FanucM710iC50",
    "FlexivRizon4",
    "FlexivRizon4S",
    "FlexivRizon10",
    "FlexivRizon10S",
    "FrankaPanda",
    "KinovaGen37DoF",
    "KukaIiwa7",
    "KukaKR6R700sixx",
    "KukaKR70R2100",
    "MecademicMeca500",
    "UfactoryXArm7",
    "UniversalUR5e",
    "UniversalUR10",
    "UniversalUR10e",
    "UniversalUR20",
    "YaskawaGP12",
    "YaskawaGP50",
    "YaskawaGP180",
    "YaskawaGP180120",
    "YaskawaHC10",
    "YaskawaHC20",
]

SEVEN_DOF = {
    "FlexivRizon4",
    "FlexivRizon4S",
    "FlexivRizon10",
    "FlexivRizon10S",
    "FrankaPanda",
    "KinovaGen37DoF",
    "KukaIiwa7",
    "UfactoryXArm7",
}

# Every single arm: the forty models and the two arms of the YuMi.
ARMS = [*MODELS, "ABBYuMiIRB14000.left", "ABBYuMiIRB14000.right"]


def make_arm(name):
    import kestro.robots

    if name.startswith("ABBYuMiIRB14000."):
        return getattr(kestro.robots.ABBYuMiIRB14000(), name.split(".")[1])
    return getattr(kestro.robots, name)()


def home(robot):
    """The default position of a single arm or of a dual arm (left, then right)."""
    import kestro.robots

    if isinstance(robot, kestro.robots.DualArm):
        return robot.left.default_position + robot.right.default_position
    return robot.default_position


def dof_of(name):
    return 7 if name in SEVEN_DOF or name.startswith("ABBYuMiIRB14000.") else 6


LIMITS = ["min_position", "max_position", "max_velocity", "max_acceleration", "max_jerk"]
