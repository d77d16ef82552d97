import gc
import pickle

import pytest

import kestro
import kestro.robots
from trajectory_factory import ramp

DynamicRobotTrajectory = kestro.DynamicRobotTrajectory


def test_signature_and_docstrings():
    assert DynamicRobotTrajectory.__init__.__doc__ == (
        "__init__(self: kestro.DynamicRobotTrajectory, trajectory: kestro.Trajectory, robot: kestro.Robot, "
        "time_offset: float = 0.0) -> None\n"
    )
    assert DynamicRobotTrajectory.__doc__ == (
        "A trajectory executed by a robot, in particular used for dynamic\ncollision checking."
    )
    assert DynamicRobotTrajectory.trajectory.__doc__ == "The execute trajectory"
    assert DynamicRobotTrajectory.robot.__doc__ == "The robot that executes the trajectory"
    assert DynamicRobotTrajectory.time_offset.__doc__ == (
        "A time offset when the robot starts executing the trajectory relative\nto the planning time"
    )


def test_construction_shares_the_robot_and_copies_the_trajectory(points_probe, named_robot):
    robot = named_robot("left")
    trajectory = ramp(3)
    bound = DynamicRobotTrajectory(trajectory, robot)
    assert bound.robot is robot and bound.time_offset == 0.0
    assert points_probe.use_count(robot) == 2  # this object and `bound`: shared, not copied
    trajectory.id = "changed"
    trajectory += ramp(3)
    assert (bound.trajectory.id, len(bound.trajectory)) == ("", 3)
    assert DynamicRobotTrajectory(trajectory, robot, -1.5).time_offset == -1.5
    assert DynamicRobotTrajectory(trajectory=trajectory, robot=robot, time_offset=2).time_offset == 2.0


def test_robot_comes_back_as_its_most_derived_class(named_arm):
    bound = DynamicRobotTrajectory(ramp(), named_arm("arm"))
    first = bound.robot
    assert type(first) is kestro.robots.CustomRobot and first.name == "arm"
    del first
    gc.collect()
    assert type(bound.robot) is kestro.robots.CustomRobot and bound.robot.name == "arm"
    assert DynamicRobotTrajectory(ramp(), None).robot is None


def test_trajectory_is_a_view(named_robot):
    bound = DynamicRobotTrajectory(ramp(3), named_robot("r"))
    view = bound.trajectory
    view.id = "seen"
    view += ramp(3)
    assert (bound.trajectory.id, len(bound.trajectory)) == ("seen", 5)
    other = ramp(4)
    other.motion = "other"
    bound.trajectory = other
    assert (view.motion, len(view)) == ("other", 4)  # the earlier view shows the new value
    other.motion = "later"
    assert bound.trajectory.motion == "other"
    del bound
    gc.collect()
    assert view.motion == "other" and len(view.positions) == 4  # the view keeps its owner alive
    assert pickle.loads(pickle.dumps(view)).motion == "other"


def test_wrong_types(named_robot):
    robot = named_robot("r")
    for args in ((None, robot), ("t", robot), (ramp(), "robot"), (ramp(), robot, "late")):
        with pytest.raises(TypeError):
            DynamicRobotTrajectory(*args)
    bound = DynamicRobotTrajectory(ramp(3), robot, 1.0)
    for name, value in (("trajectory", None), ("trajectory", [1.0]), ("time_offset", "x"), ("time_offset", None)):
        with pytest.raises(TypeError):
            setattr(bound, name, value)
    assert (len(bound.trajectory), bound.time_offset) == (3, 1.0)
    with pytest.raises(AttributeError):
        bound.robot = robot
    bound.time_offset = float("nan")
    assert bound.time_offset != bound.time_offset
    with pytest.raises(TypeError, match="cannot pickle"):
        pickle.dumps(bound)
