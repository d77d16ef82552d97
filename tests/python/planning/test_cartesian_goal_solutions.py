"""A Cartesian goal whose nearest inverse-kinematics solution collides is reached by another one;
a goal whose nearest solution is free is planned to that one, as a joint goal would be."""

import math

import pytest

from kestro import CartesianWaypoint, Environment, Frame, Motion, Planner, Sphere, Trajectory
from kestro.robots import FrankaPanda, UniversalUR5e

DT = 0.004
# Elbow up; its pose has an elbow-down solution with the same base and wrist-roll angles.
UP = [0.3, -1.2, 1.4, -1.6, -1.4, 0.5]


def elbow_of(q):
    """The UR5e's elbow: 0.425 m along the upper arm from the shoulder, which is 0.1625 m above the base."""
    reach = -0.425 * math.cos(q[1])
    return Frame.from_translation(reach * math.cos(q[0]), reach * math.sin(q[0]), 0.1625 - 0.425 * math.sin(q[1]))


@pytest.fixture
def elbow_blocked():
    """A ball on the elbow-up solution, and a start nearer that solution than any other."""
    robot = UniversalUR5e()
    env = Environment(robot)
    env.add_obstacle("ball", Sphere(0.06), elbow_of(UP))
    start = list(UP)
    start[0] -= 1.5
    pose = robot.calculate_tcp(UP)
    down = list(UP)
    down[1], down[2] = -0.2, -1.4
    down = robot.inverse_kinematics(pose, down)
    assert env.check_collision(robot, UP) and not env.check_collision(robot, start)
    assert down is not None and not env.check_collision(robot, down)
    assert robot.inverse_kinematics(pose, start) == pytest.approx(UP, abs=1e-9)
    return robot, env, start, pose


def reaches(robot, q, pose):
    tcp = robot.calculate_tcp(q)
    return tcp.translational_distance(pose) <= 1e-6 and tcp.angular_distance(pose) <= 1e-6


def test_a_goal_whose_nearest_solution_collides_plans_to_a_free_one(elbow_blocked):
    robot, env, start, pose = elbow_blocked
    planner = Planner(env, DT)
    result = planner.plan(Motion(robot, start, CartesianWaypoint(pose)))
    assert isinstance(result, Trajectory), result
    end = result.positions[-1]
    assert result.positions[0] == start
    assert reaches(robot, end, pose) and not env.check_collision(robot, end)
    assert end[2] < 0.0  # the elbow bent the other way
    assert all(not env.check_collision(robot, q) for q in result.positions)
    # The same seed, the same choice and path.
    again = Planner(env, DT).plan(Motion(robot, start, CartesianWaypoint(pose)))
    assert again.positions == result.positions
    # The waypoint's own reference steers the order as the start does.
    steered = planner.plan(Motion(robot, start, CartesianWaypoint(pose, UP)))
    assert isinstance(steered, Trajectory) and steered.positions[-1] == pytest.approx(end, abs=1e-9)


@pytest.mark.parametrize("model", [UniversalUR5e, FrankaPanda])
def test_a_goal_whose_nearest_solution_is_free_plans_as_that_joint_goal(model):
    robot = model()
    env = Environment(robot)
    start = robot.default_position
    goal = [q + (0.4 if j % 2 else -0.3) for j, q in enumerate(start)]
    assert not env.check_collision(robot, goal)
    pose = robot.calculate_tcp(goal)
    nearest = robot.inverse_kinematics(pose, start)
    assert nearest is not None
    cartesian = Planner(env, DT).plan(Motion(robot, start, CartesianWaypoint(pose)))
    joint = Planner(env, DT).plan(Motion(robot, start, nearest))
    assert isinstance(cartesian, Trajectory) and isinstance(joint, Trajectory)
    assert cartesian.positions == joint.positions and cartesian.times == joint.times
