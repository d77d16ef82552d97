"""The tool frame (flange_to_tcp) is a rigid pose within the scene's extent: one that is scaled,
sheared, reflected, not finite or beyond 10 km is refused where it is given, whether or not the
arm carries an item; a rounded rotation is taken and made rigid."""

import math

import numpy
import pytest

from kestro import CartesianWaypoint, Environment, Frame, KestroError, Planner, Sphere, Trajectory
from kestro.robots import ABBYuMiIRB14000, UniversalUR5e

NAN = float("nan")
GOAL = [0.8, -1.2, 1.2, -1.57, -1.57, 0.3]


def matrix(rows):
    return Frame.from_matrix([rows[r][c] for c in range(4) for r in range(4)])


def with_rotation(r):
    return matrix([[*r[0], 0.0], [*r[1], 0.0], [*r[2], 0.12], [0, 0, 0, 1]])


# (id, tool frame, what the message says of it)
BAD = [
    ("scaled 1.01", with_rotation([[1.01, 0, 0], [0, 1.01, 0], [0, 0, 1.01]]), "R^T R - I reaches 0.0201, more than"),
    ("sheared", with_rotation([[1, 0.01, 0], [0, 1, 0], [0, 0, 1]]), "R^T R - I reaches 0.01, more than 0.001"),
    ("reflected", with_rotation([[1, 0, 0], [0, -1, 0], [0, 0, 1]]), "is a reflection (determinant -1)"),
    ("nan", Frame.from_quaternion(0, 0, 0.1, NAN, 0, 0, 0), "its rotation [[nan, nan, nan], "),
    ("20 km", Frame.from_translation(0.0, 2e4, 0.1), "its translation [0, 20000, 0.1] lies beyond 10000 m"),
]


def ur5e():
    arm = UniversalUR5e()
    arm.name = "arm"
    return arm, arm


def yumi_left():
    """A dual arm and its left arm."""
    robot = ABBYuMiIRB14000()
    robot.left.name = "arm"
    return robot, robot.left


@pytest.mark.parametrize("make", [ur5e, yumi_left], ids=["arm", "arm of a dual arm"])
@pytest.mark.parametrize("item", [False, True], ids=["bare", "carrying"])
@pytest.mark.parametrize("frame, fault", [pytest.param(f, t, id=i) for i, f, t in BAD])
def test_a_tool_frame_that_is_not_rigid_is_refused_where_it_is_given(make, item, frame, fault):
    robot, arm = make()
    if item:
        arm.item = Sphere(0.02)
    environment = Environment(robot)
    before = arm.flange_to_tcp.matrix
    with pytest.raises(KestroError) as raised:
        arm.flange_to_tcp = frame
    message = str(raised.value)
    assert "flange_to_tcp: the tool frame of the robot 'arm' is not a rigid pose: " in message and fault in message
    assert arm.flange_to_tcp.matrix == before
    environment.update_robot()  # nothing of it came in


def test_a_rounded_tool_frame_is_made_rigid_and_used_everywhere():
    _, arm = ur5e()
    c, s = round(math.cos(0.4), 4), round(math.sin(0.4), 4)
    written = with_rotation([[1, 0, 0], [0, c, -s], [0, s, c]])
    arm.flange_to_tcp = written
    arm.item = Sphere(0.02)
    stored = arm.flange_to_tcp.array
    rotation = stored[:3, :3]
    assert abs(rotation.T @ rotation - numpy.eye(3)).max() < 1e-12
    assert stored == pytest.approx(written.array, abs=1e-4) and list(stored[:3, 3]) == [0.0, 0.0, 0.12]

    environment = Environment(arm)
    environment.update_robot(arm)
    target = arm.calculate_tcp(GOAL)
    _, exact = ur5e()  # the same tool, given rigid
    exact.flange_to_tcp = Frame.from_matrix(list(stored.T.flatten()))
    exact.item = Sphere(0.02)
    assert exact.flange_to_tcp.matrix == arm.flange_to_tcp.matrix
    assert environment.check_collision(target) == Environment(exact).check_collision(target)
    solution = arm.inverse_kinematics(target)
    assert arm.calculate_tcp(solution).translational_distance(target) < 1e-6
    trajectory = Planner(environment, 0.004).plan(arm.default_position, CartesianWaypoint(target))
    assert isinstance(trajectory, Trajectory)
    assert arm.calculate_tcp(trajectory.positions[-1]).translational_distance(target) < 1e-6
