"""Links that joints off the chain move (a gripper's fingers) collide as part of the chain link they
hang from, their joints held at zero moved into their limits, with one warning naming them."""

import math
import pathlib
import subprocess
import sys

import pytest

import kestro
from kestro import Box, Environment, Frame, KestroError
from kestro.robots import CustomRobot

DATA = pathlib.Path(__file__).resolve().parents[2] / "data"
GRIPPER = DATA / "gripper_arm.urdf"
ARM = DATA / "kestro_test_arm" / "urdf" / "arm.urdf"


@pytest.fixture(scope="module")
def robot():
    return CustomRobot.load_from_urdf_file(GRIPPER)


def test_the_fingers_add_no_joint(robot):
    assert robot.joint_names == ["joint_1", "flange_mount"]
    assert robot.degrees_of_freedom == 1


# A 1 cm cube in the world: the fingers' 2 cm cubes are 0.5 m up, the left one 0.05 m along link
# 1's x-axis (its lower limit), the right one, which mimics it, 0.03 m the other way (its own).
@pytest.mark.parametrize(
    "joint_1, where, hits",
    [
        (0.0, (0.05, 0.0, 0.5), True),
        (0.0, (-0.03, 0.0, 0.5), True),
        (0.0, (0.0, 0.0, 0.5), False),  # where both would be at a plain zero
        (0.0, (0.0, 0.05, 0.5), False),
        (math.pi / 2, (0.0, 0.05, 0.5), True),  # the left finger turns with link 1
        (math.pi / 2, (0.0, -0.03, 0.5), True),
        (math.pi / 2, (0.05, 0.0, 0.5), False),
    ],
)
def test_fingers_collide_where_they_are_held(robot, joint_1, where, hits):
    env = Environment(robot)
    env.add_obstacle(Box(0.01, 0.01, 0.01), Frame(*where))
    assert env.check_collision([joint_1]) is hits


def test_plans_do_not_pass_a_finger_through_an_obstacle(robot):
    env = Environment(robot)
    # A post that only the left finger meets, at a quarter turn: one joint has no way around it.
    env.add_obstacle(Box(0.02, 0.02, 0.1), Frame(0.0, 0.05, 0.55))
    planner = kestro.Planner(env, 0.004)
    assert env.check_collision([math.pi / 2]) and not env.check_collision([-1.0])
    assert planner.plan([-1.0], [2.6]) == kestro.PlanningError.PathNotFound
    trajectory = planner.plan([-1.0], [0.5])
    assert not any(env.check_collision(q) for q in trajectory.positions)


LOAD = """
import sys
from kestro.robots import CustomRobot
CustomRobot.load_from_urdf_file(sys.argv[1])
"""


def test_one_warning_names_the_held_joints_and_where_they_are():
    # The native logger writes to file descriptor 1 from its own thread: run in a process of its own.
    def output(path):
        run = subprocess.run([sys.executable, "-c", LOAD, str(path)], capture_output=True, text=True, timeout=120)
        assert run.returncode == 0, run.stderr
        return run.stdout

    held = [line for line in output(GRIPPER).splitlines() if "held still" in line]
    assert len(held) == 1
    assert "[kestro.urdf]" in held[0] and str(GRIPPER) in held[0]
    assert "held still, each at its zero moved into its limits" in held[0]
    assert held[0].removesuffix("\x1b[0m").endswith(": 'finger_left' at 0.05 m, 'finger_right' at 0.03 m")
    assert "held still" not in output(ARM)


@pytest.mark.parametrize(
    "old, new, fault",
    [
        ('lower="0.05" upper="0.1"', 'lower="0.1" upper="0.05"', "joint 'finger_left' of URDF file '{}' has a lower "),
        (
            '<axis xyz="1 0 0"/>',
            '<axis xyz="0 0 0"/>',
            "joint 'finger_left' of URDF file '{}' has no axis direction to hold it at 0.05",
        ),
        (
            '<box size="0.02 0.02 0.02"/>',
            '<box size="0.02 0.02"/>',
            "link 'left_finger' of URDF file '{}': <collision> 1: in <box size=",
        ),
    ],
    ids=["limits", "axis", "collision"],
)
def test_faults_of_held_links_are_named(tmp_path, old, new, fault):
    path = tmp_path / "gripper.urdf"
    text = GRIPPER.read_text()
    assert old in text
    path.write_text(text.replace(old, new, 1))
    with pytest.raises(KestroError) as raised:
        CustomRobot.load_from_urdf_file(path)
    assert fault.format(path) in str(raised.value)
