"""One base-API check over every catalogue arm, the table it stands on, kinematics round trips,
from_model and set_speed."""

import gc
import math
import random
import re

import pytest

import kestro
import kestro.robots
from kestro import Box, Environment, Frame, KestroError
from robot_catalogue import ARMS, LIMITS, MODELS, dof_of, home, make_arm

TOLERANCE = 1e-6


def close(a, b, tolerance=TOLERANCE):
    return a.translational_distance(b) <= tolerance and a.angular_distance(b) <= tolerance


def within_limits(arm, q):
    return all(lo <= v <= hi for v, lo, hi in zip(q, arm.min_position, arm.max_position, strict=True))


def check_robot_api(arm, dof):
    assert isinstance(arm, kestro.RobotArm) and isinstance(arm, kestro.Robot)
    assert arm.degrees_of_freedom == arm.number_joints == dof
    assert arm.joint_types == [kestro.Revolute] * dof
    for name in LIMITS:
        values = getattr(arm, name)
        assert len(values) == dof and all(math.isfinite(v) for v in values), name
        # The Robot class reads the virtual accessor; on an arm it must agree with the field.
        assert getattr(kestro.Robot, name).fget(arm) == values, name
    assert all(lo < hi for lo, hi in zip(arm.min_position, arm.max_position))
    assert all(v > 0 for name in LIMITS[2:] for v in getattr(arm, name))
    assert within_limits(arm, arm.default_position)
    assert arm.control_rate > 0 and kestro.Robot.control_rate.fget(arm) == arm.control_rate
    assert kestro.Robot.degrees_of_freedom.fget(arm) == dof
    assert kestro.Robot.joint_types.fget(arm) == arm.joint_types
    assert len(arm.link_obstacles) == dof + 1  # the base link and one per moving link
    assert len(arm.link_frames) == dof + 1  # each joint's origin, then the flange
    assert close(arm.tcp, arm.calculate_tcp(arm.default_position)) and close(arm.tcp_position, arm.tcp)


@pytest.mark.parametrize("name", ARMS)
def test_base_api(name):
    check_robot_api(make_arm(name), dof_of(name))


def table(top):
    """A box under the whole workspace, 10 cm thick, its top face at height `top` of the base frame."""
    return Box(8.0, 8.0, 0.1), Frame.from_translation(0.0, 0.0, top - 0.05)


@pytest.mark.parametrize("margin", [0.0, 0.05])
@pytest.mark.parametrize("name", [*MODELS, "ABBYuMiIRB14000"])
def test_every_model_stands_on_a_table_at_its_base_plane(name, margin):
    robot = getattr(kestro.robots, name)()
    environment = Environment(robot, margin)
    environment.add_obstacle(*table(0.0))
    assert not environment.check_collision(home(robot))
    # The same table raised to 1 cm above the lowest flange holds a moving link: the check can fail.
    arms = [robot.left, robot.right] if isinstance(robot, kestro.robots.DualArm) else [robot]
    flange = min(arm.calculate_tcp(arm.default_position).translation[2] for arm in arms)
    raised = Environment(robot, margin)
    raised.add_obstacle(*table(flange + 0.01))
    assert raised.check_collision(home(robot))


def test_models_are_registered_in_catalogue_order_with_their_own_class():
    classes = [n for n, v in vars(kestro.robots).items() if isinstance(v, type)]
    assert classes == ["DualArm", *MODELS, "ABBYuMiIRB14000", "CustomRobot"]
    for name in MODELS:
        arm = getattr(kestro.robots, name)()
        assert type(arm) is getattr(kestro.robots, name)
        assert type(arm).__mro__[1:4] == (kestro.RobotArm, kestro.Robot, kestro.Element)
        assert repr(arm) == f"<kestro.Robot model={name} with name=>"
    with pytest.raises(TypeError):
        kestro.robots.FrankaPanda(1)


def perturbed(arm, rng, spread):
    """A position near the default, kept inside the limits."""
    return [
        min(max(v + rng.uniform(-spread, spread), lo), hi)
        for v, lo, hi in zip(arm.default_position, arm.min_position, arm.max_position)
    ]


@pytest.mark.parametrize("name", ARMS)
def test_kinematics_round_trip(name):
    arm = make_arm(name)
    default = arm.default_position
    # At the default, of all solutions the one nearest the reference is the default itself.
    solution = arm.inverse_kinematics(arm.calculate_tcp(default), default)
    assert solution is not None and max(abs(a - b) for a, b in zip(solution, default)) <= TOLERANCE
    rng = random.Random(name)
    for _ in range(3):
        pose = arm.calculate_tcp(perturbed(arm, rng, 0.4))
        solution = arm.inverse_kinematics(pose, default)
        assert solution is not None and within_limits(arm, solution)
        assert close(arm.calculate_tcp(solution), pose)


def test_forward_kinematics_include_base_and_tool_and_inverse_follows_them():
    arm = kestro.robots.UniversalUR5e()
    q = arm.default_position
    plain = arm.calculate_tcp(q)
    base = Frame.from_euler(0.5, -0.2, 0.8, 0.1, 0.2, 1.0)
    tool = Frame.from_euler(0.0, 0.0, 0.12, 0.0, 0.0, 0.5)
    arm.base = base
    arm.flange_to_tcp = tool
    assert close(arm.calculate_tcp(q), base * plain * tool, 1e-12)
    assert close(arm.tcp, base * plain * tool, 1e-12)
    target = arm.calculate_tcp(perturbed(arm, random.Random(1), 0.3))
    solution = arm.inverse_kinematics(target)  # the default position is the reference
    assert solution is not None and close(arm.calculate_tcp(solution), target)
    waypoint = kestro.CartesianWaypoint(target, reference_config=solution)
    assert arm.inverse_kinematics(waypoint) == pytest.approx(solution, abs=TOLERANCE)


def test_unreachable_pose_is_none_not_an_error():
    arm = kestro.robots.UniversalUR5e()
    assert arm.inverse_kinematics(Frame.from_translation(10.0, 0.0, 0.0)) is None
    assert arm.inverse_kinematics(kestro.CartesianWaypoint(Frame.from_translation(0.0, 0.0, -9.0))) is None


def test_tcp_speed_is_the_norm_of_the_translational_velocity():
    arm = kestro.robots.UniversalUR5e()
    q = perturbed(arm, random.Random(2), 0.3)
    velocity = [0.3, -0.2, 0.5, 0.1, -0.4, 0.7]
    h = 1e-7
    ahead = arm.calculate_tcp([a + h * v for a, v in zip(q, velocity)]).translation
    here = arm.calculate_tcp(q).translation
    expected = math.dist(ahead, here) / h
    assert arm.calculate_tcp_speed(q, velocity) == pytest.approx(expected, rel=1e-5)
    assert arm.calculate_tcp_speed(q, [0.0] * 6) == 0.0
    # The last joint turns about the flange's axis: it moves no point on that axis.
    assert arm.calculate_tcp_speed(q, [0.0] * 5 + [1.0]) == pytest.approx(0.0, abs=1e-12)


@pytest.mark.parametrize(
    "call",
    [
        lambda arm: arm.calculate_tcp([0.0] * 5),
        lambda arm: arm.calculate_tcp([0.0] * 7),
        lambda arm: arm.calculate_tcp([]),
        lambda arm: arm.calculate_tcp_speed([0.0] * 6, [0.0] * 5),
        lambda arm: arm.calculate_tcp_speed([0.0] * 5, [0.0] * 5),
        lambda arm: arm.inverse_kinematics(arm.tcp, [0.0] * 5),
        lambda arm: arm.inverse_kinematics(kestro.CartesianWaypoint(arm.tcp, reference_config=[0.0] * 7)),
    ],
    ids=["short", "long", "empty", "short velocity", "both short", "short reference", "long waypoint reference"],
)
def test_wrong_lengths_raise_kestro_error(call):
    with pytest.raises(KestroError, match="degrees of freedom"):
        call(kestro.robots.UniversalUR5e())


def test_limits_of_the_wrong_length_are_refused_where_used():
    arm = kestro.robots.UniversalUR5e()
    arm.min_position = [0.0]
    assert arm.min_position == [0.0]  # stored as given
    with pytest.raises(KestroError):
        arm.inverse_kinematics(arm.tcp)


@pytest.mark.parametrize("name", [*MODELS, "ABBYuMiIRB14000"])
def test_from_model_gives_a_new_robot_of_the_registered_class(name):
    first, second = kestro.Robot.from_model(name), kestro.Robot.from_model(name)
    assert type(first) is getattr(kestro.robots, name)
    assert first is not second and first.id != second.id
    assert first.model == name


@pytest.mark.parametrize("name", ["", "Robot", "RobotArm", "CustomRobot", "DualArm", "universalur5e", "UniversalUR5e "])
def test_from_model_refuses_unknown_names(name):
    with pytest.raises(KestroError, match="unknown robot model"):
        kestro.Robot.from_model(name)


def test_ids_are_unique_and_never_reused():
    robots = [kestro.robots.FrankaPanda() for _ in range(5)]
    seen = {robot.id for robot in robots}
    assert len(seen) == 5
    del robots
    gc.collect()
    assert kestro.robots.FrankaPanda().id not in seen
    with pytest.raises(AttributeError):
        kestro.robots.FrankaPanda().id = 1


def test_set_speed_scales_the_model_limits_without_compounding():
    arm = kestro.robots.KukaIiwa7()
    model = {name: getattr(arm, name) for name in LIMITS}
    for call in (arm.set_speed, lambda f: kestro.Robot.set_speed(arm, f)):
        call(0.5)
        call(0.5)
        for name in LIMITS[2:]:
            assert getattr(arm, name) == pytest.approx([0.5 * v for v in model[name]]), name
        assert (arm.min_position, arm.max_position) == (model["min_position"], model["max_position"])
        call(1)
        assert {name: getattr(arm, name) for name in LIMITS} == model


@pytest.mark.parametrize(
    "factor, shown",
    [
        (0.0, "0"),
        (-0.5, "-0.5"),
        (1.0000001, "1.0000001"),
        (1.000000000000001, "1.000000000000001"),  # six digits would show 1, which is taken
        (2.0, "2"),
        (float("nan"), "nan"),
        (float("inf"), "inf"),
    ],
)
def test_set_speed_refuses_factors_outside_zero_to_one(factor, shown):
    arm = kestro.robots.UniversalUR10e()
    before = arm.max_velocity
    with pytest.raises(KestroError, match=rf"the speed factor {re.escape(shown)} lies outside \(0, 1\]"):
        arm.set_speed(factor)
    assert arm.max_velocity == before
