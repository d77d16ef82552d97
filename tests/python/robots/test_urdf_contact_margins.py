"""A URDF robot's box and mesh links against boxes and cylinders placed at known distances: the
verdict turns at that distance, however small."""

import math
import pathlib
import struct

import pytest

from kestro import Box, Cylinder, Environment, Frame
from kestro.robots import CustomRobot

ARM = pathlib.Path(__file__).resolve().parents[2] / "data" / "kestro_test_arm" / "urdf" / "arm.urdf"
ZERO = [0.0, 0.0, 0.0]
SIDE = 0.0625  # exact as a float, as shapes store them


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def turning(u, v):
    """The frame quaternion (qw, qx, qy, qz) turning unit vector u onto unit vector v."""
    axis = (u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0])
    norm = math.sqrt(sum(c * c for c in axis))
    angle = math.acos(sum(a * b for a, b in zip(u, v)))
    s = math.sin(angle / 2) / norm
    return {"qw": math.cos(angle / 2), "qx": axis[0] * s, "qy": axis[1] * s, "qz": axis[2] * s}


ABOUT_X_45 = {"qw": math.cos(math.pi / 8), "qx": math.sin(math.pi / 8)}
DIAGONAL = (1 / math.sqrt(3),) * 3
ACROSS_THE_DIAGONAL = turning((0.0, 0.0, 1.0), (1 / math.sqrt(2), -1 / math.sqrt(2), 0.0))

# At the zero position: link 2's bar (a mesh, 60 mm square, in millimetres scaled by 0.001) has
# its top face at z = 0.4 + 0.03; link 1 is a 0.1 x 0.1 x 0.28 box centred at z = 0.24, its
# vertical edges 0.05 from its axis along x and y. (The base link stands still and meets nothing.)
# Each case places an obstacle `gap` away from them.
CASES = {
    "mesh bar under a box's edge": lambda gap: (
        Box(SIDE, SIDE, SIDE),
        Frame(0.15, 0.0, 0.4 + 30 * f32(0.001) + gap + SIDE / math.sqrt(2), **ABOUT_X_45),
    ),
    "box link's edge across a cylinder's side": lambda gap: (
        Cylinder(SIDE / 2, 2 * SIDE),
        Frame(*(((f32(0.1) / 2) * math.sqrt(2) + SIDE / 2 + gap) / math.sqrt(2),) * 2, 0.3, **ACROSS_THE_DIAGONAL),
    ),
    # The axis 30 degrees off the face: the rim's lowest point touches first.
    "box link's face under a cylinder's rim": lambda gap: (
        Cylinder(2 * SIDE, 8 * SIDE),
        Frame(
            0.0,
            f32(0.1) / 2 + gap + 4 * SIDE * math.cos(math.pi / 6) + 2 * SIDE * math.sin(math.pi / 6),
            0.3,
            qw=math.cos(math.pi / 6),
            qx=-math.sin(math.pi / 6),
        ),
    ),
    "box link's face under a box's corner": lambda gap: (
        Box(SIDE, SIDE, SIDE),
        Frame(0.0, f32(0.1) / 2 + gap + SIDE * math.sqrt(3) / 2, 0.3, **turning(DIAGONAL, (0.0, -1.0, 0.0))),
    ),
}


@pytest.fixture(scope="module")
def arm():
    return CustomRobot.load_from_urdf_file(ARM)


# A tenth of a millimetre and a micrometre away, the verdict turns within nanometres either side
# of the gap (margins are stored as floats, fine enough for that); touching collides.
@pytest.mark.parametrize("case", CASES)
@pytest.mark.parametrize(
    "gap, margin, hits",
    [
        (1e-4, 0.0, False),
        (1e-4, 1e-4 - 1e-8, False),
        (1e-4, 1e-4 + 1e-8, True),
        (1e-6, 0.0, False),
        (1e-6, 1e-6 - 2e-9, False),
        (1e-6, 1e-6 + 2e-9, True),
        (0.0, 0.0, True),
    ],
)
def test_the_verdict_turns_at_the_distance(arm, case, gap, margin, hits):
    env = Environment(arm)
    env.add_obstacle(*CASES[case](gap), "000000", margin)
    assert env.check_collision(ZERO) is hits
