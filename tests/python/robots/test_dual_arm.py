"""DualArm and the YuMi: joined joint spaces, shared arms, identity of returned robots."""

import gc

import pytest

import kestro
import kestro.robots
from kestro import Frame, KestroError
from kestro.robots import ABBYuMiIRB14000, DualArm, FrankaPanda, UniversalUR5e


def test_joint_space_is_the_left_arm_followed_by_the_right():
    left, right = UniversalUR5e(), FrankaPanda()
    dual = DualArm(left, right)
    assert dual.degrees_of_freedom == 13
    for name in ("joint_types", "min_position", "max_position", "max_velocity", "max_acceleration", "max_jerk"):
        assert getattr(dual, name) == getattr(left, name) + getattr(right, name), name
    assert dual.control_rate == left.control_rate
    right.max_velocity = [1.0] * 7  # the dual arm reads its arms, not a copy of them
    assert dual.max_velocity[6:] == [1.0] * 7
    dual.set_speed(0.5)
    assert left.max_velocity == pytest.approx([0.5 * v for v in UniversalUR5e().max_velocity])
    with pytest.raises(KestroError):
        dual.set_speed(0.0)


def test_returned_arms_are_the_objects_passed_in_and_stay_alive():
    left, right = UniversalUR5e(), FrankaPanda()
    left.name = "left one"
    dual = DualArm(left, right)
    assert dual.left is left and dual.right is right
    del left
    gc.collect()
    again = dual.left
    assert type(again) is UniversalUR5e and again.name == "left one"
    assert dual.left is again


def test_arms_are_required():
    arm = UniversalUR5e()
    for args in ((None, arm), (arm, None), (None, None), (arm, kestro.robots.DualArm(arm, FrankaPanda())), (arm,)):
        with pytest.raises(TypeError, match="incompatible constructor arguments"):
            DualArm(*args)
    with pytest.raises(AttributeError):
        DualArm(arm, FrankaPanda()).left = arm


def test_one_arm_cannot_be_both_arms():
    # Walking its arms (environments, the live link) would otherwise never end.
    arm = UniversalUR5e()
    with pytest.raises(KestroError, match="two distinct arms"):
        DualArm(arm, arm)
    kestro.Environment(DualArm(arm, UniversalUR5e()))


def test_base_moves_both_arms():
    left, right = UniversalUR5e(), UniversalUR5e()
    right.base = Frame.from_translation(0.0, 1.0, 0.0)
    dual = DualArm(left, right)
    before = right.calculate_tcp(right.default_position)
    dual.base = Frame.from_translation(2.0, 0.0, 0.0)
    assert right.base.translation == pytest.approx([2.0, 1.0, 0.0])
    after = right.calculate_tcp(right.default_position)
    assert [a - b for a, b in zip(after.translation, before.translation)] == pytest.approx([2.0, 0.0, 0.0])


def test_yumi_is_a_dual_arm_of_two_nested_arms():
    yumi = ABBYuMiIRB14000()
    assert issubclass(ABBYuMiIRB14000, DualArm) and issubclass(ABBYuMiIRB14000, kestro.Robot)
    assert issubclass(ABBYuMiIRB14000.Arm, kestro.RobotArm)
    assert type(yumi.left) is ABBYuMiIRB14000.Arm and type(yumi.right) is ABBYuMiIRB14000.Arm
    assert yumi.left is yumi.left and yumi.left is not yumi.right
    assert yumi.degrees_of_freedom == 14 and yumi.left.degrees_of_freedom == 7
    assert ABBYuMiIRB14000.Arm.__qualname__ == "ABBYuMiIRB14000.Arm"
    assert ABBYuMiIRB14000.Arm.__module__ == "kestro.robots"
    with pytest.raises(TypeError, match="No constructor defined!$"):
        ABBYuMiIRB14000.Arm()
    # The two arms sit apart on the torso.
    assert yumi.left.tcp.translational_distance(yumi.right.tcp) > 0.1
