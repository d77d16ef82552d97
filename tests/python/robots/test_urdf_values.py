"""Numbers a URDF file gives: joint axes of any finite length turn as their direction; sizes and
offsets lie within the extent of a scene (10 km); the rest is refused at load, naming the file, the
link or joint and the value."""

import math
import pathlib
import random
import re

import pytest

from kestro import Box, Environment, Frame, KestroError
from kestro.robots import CustomRobot

DATA = pathlib.Path(__file__).resolve().parents[2] / "data"
GRIPPER = DATA / "gripper_arm.urdf"
LIMIT = 1e4


def arm_urdf(axis="1 1 0", shoulder="0 0 0.2", element="<origin xyz='0 0 0.1'/><geometry><box size='0.04 0.04 0.2'/></geometry>"):
    """A turn about z, then one about `axis` at `shoulder`, a link of one collision element, a flange."""
    return (
        "<robot name='bent'><link name='base_link'/>"
        "<joint name='turn' type='revolute'><parent link='base_link'/><child link='upper'/>"
        "<axis xyz='0 0 1'/><limit lower='-3' upper='3' effort='1' velocity='1'/></joint><link name='upper'/>"
        f"<joint name='bend' type='revolute'><parent link='upper'/><child link='fore'/><origin xyz='{shoulder}'/>"
        f"<axis xyz='{axis}'/><limit lower='-3' upper='3' effort='1' velocity='1'/></joint>"
        f"<link name='fore'><collision>{element}</collision></link>"
        "<joint name='tip' type='fixed'><parent link='fore'/><child link='flange'/><origin xyz='0 0 0.2'/></joint>"
        "<link name='flange'/></robot>"
    )


def load(tmp_path, text, name="robot.urdf"):
    path = tmp_path / name
    path.write_text(text)
    return CustomRobot.load_from_urdf_file(path)


def verdicts(robot, obstacle_at, positions):
    env = Environment(robot)
    env.add_obstacle(Box(0.02, 0.02, 0.02), Frame(*obstacle_at))
    return [env.check_collision(q) for q in positions]


@pytest.mark.parametrize(
    "axis, unit",
    [
        ("1e200 1e200 0", "1 1 0"),
        ("1e308 1e308 0", "1 1 0"),
        ("-1.7e308 0 1.7e308", "-1 0 1"),
        ("1e-300 0 0", "1 0 0"),
        ("3e-320 3e-320 0", "1 1 0"),  # subnormal
        ("0.3 0.4 0", "0.6 0.8 0"),
    ],
)
def test_an_axis_of_any_finite_length_turns_as_its_direction(tmp_path, axis, unit):
    robot, reference = load(tmp_path, arm_urdf(axis), "a.urdf"), load(tmp_path, arm_urdf(unit), "b.urdf")
    assert robot.joint_axes[1] == [float(v) for v in axis.split()]  # kept as written
    q = [1.0, 0.5]
    tcp = robot.calculate_tcp(q)
    assert tcp.translational_distance(reference.calculate_tcp(q)) < 1e-12
    assert tcp.angular_distance(reference.calculate_tcp(q)) < 1e-12
    assert tcp.translational_distance(robot.calculate_tcp([1.0, 0.0])) > 0.05  # the joint moves
    solution = robot.inverse_kinematics(tcp, [0.9, 0.4])
    assert solution is not None and robot.calculate_tcp(solution).translational_distance(tcp) < 1e-6
    # In collision too: a cube where the link's tip passes at some of these positions.
    rng = random.Random(7)
    positions = [[rng.uniform(0.0, 0.8), rng.uniform(0.6, 1.4)] for _ in range(40)]
    where = reference.calculate_tcp([0.4, 1.0]).translation
    expected = verdicts(reference, where, positions)
    assert any(expected) and not all(expected)
    assert verdicts(robot, where, positions) == expected


@pytest.mark.parametrize("axis, unit", [("1e308 1e308 0", "1 1 0"), ("1e200 0 0", "1 0 0"), ("1e-300 0 0", "1 0 0")])
def test_a_finger_held_on_an_axis_of_any_finite_length_sits_along_its_direction(tmp_path, axis, unit):
    text = GRIPPER.read_text()
    assert '<axis xyz="1 0 0"/>' in text
    robot = load(tmp_path, text.replace('<axis xyz="1 0 0"/>', f'<axis xyz="{axis}"/>', 1), "a.urdf")
    reference = load(tmp_path, text.replace('<axis xyz="1 0 0"/>', f'<axis xyz="{unit}"/>', 1), "b.urdf")
    direction = [float(v) for v in unit.split()]
    length = math.hypot(*direction)
    held = [0.05 * v / length for v in direction]  # the left finger's lower limit along its axis
    places = [(held[0], held[1], 0.5), (0.0, 0.0, 0.5), (-0.03, 0.0, 0.5)]
    for where, hits in zip(places, (True, False, True)):
        assert verdicts(robot, where, [[0.0]]) == verdicts(reference, where, [[0.0]]) == [hits]


AXIS_FAULTS = [
    ("0 0 0", r"has the axis \[0, 0, 0\], which has no direction"),
    ("nan 0 1", r'in <axis xyz="nan 0 1">, xyz is not three finite numbers'),
    ("0 1e999 0", r'in <axis xyz="0 1e999 0">, xyz is not three finite numbers'),
    ("inf 0 0", r'in <axis xyz="inf 0 0">, xyz is not three finite numbers'),
]


@pytest.mark.parametrize("axis, fault", AXIS_FAULTS)
def test_an_axis_without_direction_is_refused_naming_the_joint(tmp_path, axis, fault):
    path = tmp_path / "robot.urdf"
    path.write_text(arm_urdf(axis))
    with pytest.raises(KestroError, match=f"joint 'bend' of URDF file '{re.escape(str(path))}'.*{fault}"):
        CustomRobot.load_from_urdf_file(path)


@pytest.mark.parametrize("axis, fault", AXIS_FAULTS[1:])
def test_a_held_joint_without_axis_direction_is_refused_naming_it(tmp_path, axis, fault):
    path = tmp_path / "gripper.urdf"
    path.write_text(GRIPPER.read_text().replace('<axis xyz="1 0 0"/>', f'<axis xyz="{axis}"/>', 1))
    with pytest.raises(KestroError, match=f"joint 'finger_left' of URDF file '{re.escape(str(path))}'.*{fault}"):
        CustomRobot.load_from_urdf_file(path)


def element(geometry, origin="0 0 0.1"):
    return f"<origin xyz='{origin}'/><geometry>{geometry}</geometry>"


# (id, arm_urdf arguments, what the message names, then says)
OUT_OF_RANGE = [
    ("element origin 1e308", {"element": element("<sphere radius='0.1'/>", "1e308 0 0")},
     "link 'fore'", r"origin xyz \[1e\+308, 0, 0\], not within 10000 m"),
    ("element origin past", {"element": element("<sphere radius='0.1'/>", "0 -10000.5 0")},
     "link 'fore'", r"origin xyz \[0, -10000.5, 0\], not within 10000 m"),
    ("box 1e39", {"element": element("<box size='1e39 0.1 0.1'/>")}, "link 'fore'",
     r"box size 1e\+39, not between 0 and 10000 m"),
    ("box past", {"element": element("<box size='0.1 0.1 10001'/>")}, "link 'fore'",
     "box size 10001, not between 0 and 10000 m"),
    ("box negative", {"element": element("<box size='0.1 -0.1 0.1'/>")}, "link 'fore'",
     "box size -0.1, not between 0 and 10000 m"),
    ("sphere", {"element": element("<sphere radius='2e4'/>")}, "link 'fore'",
     "sphere radius 20000, not between 0 and 10000 m"),
    ("cylinder radius", {"element": element("<cylinder radius='1e300' length='0.1'/>")}, "link 'fore'",
     r"cylinder radius 1e\+300, not between"),
    ("cylinder length", {"element": element("<cylinder radius='0.1' length='-1'/>")}, "link 'fore'",
     "cylinder length -1, not between"),
    ("joint origin 1e308", {"shoulder": "0 0 1e308"}, "joint 'bend'",
     r"origin xyz \[0, 0, 1e\+308\], not within 10000 m"),
    ("joint origin past", {"shoulder": "-12000 0 0"}, "joint 'bend'", r"origin xyz \[-12000, 0, 0\], not within"),
    # Past the limit by less than six digits show: the value keeps the digits that tell it apart.
    ("joint origin a hair past", {"shoulder": "0.25 -10000.000000002 0"}, "joint 'bend'",
     r"origin xyz \[0.25, -10000.000000002, 0\], not within"),
    ("cylinder a hair past", {"element": element("<cylinder radius='0.1' length='10000.00001'/>")}, "link 'fore'",
     "cylinder length 10000.00001, not between 0 and 10000 m"),
]


@pytest.mark.parametrize("arguments, named, fault", [pytest.param(a, n, f, id=i) for i, a, n, f in OUT_OF_RANGE])
def test_sizes_and_offsets_beyond_the_range_are_refused_at_load(tmp_path, arguments, named, fault):
    path = tmp_path / "robot.urdf"
    path.write_text(arm_urdf(**arguments))
    with pytest.raises(KestroError, match=f"{named} of URDF file '{re.escape(str(path))}'.*{fault}"):
        CustomRobot.load_from_urdf_file(path)


@pytest.mark.parametrize(
    "old, new, named",
    [
        ('<origin xyz="0 0 0.4"/>', '<origin xyz="0 0 4e4"/>', "joint 'finger_left'"),  # a held joint's origin
        ('<geometry><box size="0.02 0.02 0.02"/>', '<geometry><box size="0.02 1e5 0.02"/>', "link 'left_finger'"),
    ],
)
def test_the_range_holds_for_links_off_the_chain(tmp_path, old, new, named):
    path = tmp_path / "gripper.urdf"
    text = GRIPPER.read_text()
    assert old in text
    path.write_text(text.replace(old, new, 1))
    with pytest.raises(KestroError, match=f"{named} of URDF file '{re.escape(str(path))}'.*not (within|between)"):
        CustomRobot.load_from_urdf_file(path)


def test_values_at_the_limit_are_taken(tmp_path):
    robot = load(tmp_path, arm_urdf(shoulder="10000 -10000 0", element=element("<box size='10000 0.1 10000'/>", "0 0 -10000")))
    assert robot.link_translations[1].translation == [LIMIT, -LIMIT, 0.0]
    assert robot.link_obstacles[2].origin.translation == [0.0, 0.0, -LIMIT]
    assert robot.link_obstacles[2].collision.x == LIMIT
    env = Environment(robot)
    # The 10 km box hangs 5 to 15 km below the shoulder: a cube 6 km down lies inside it.
    env.add_obstacle(Box(1, 1, 1), Frame(LIMIT, -LIMIT, -6000.0))
    assert env.check_collision([0.0, 0.0])
    assert not env.check_collision([0.0, math.pi / 2])
