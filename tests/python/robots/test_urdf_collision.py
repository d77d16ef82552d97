"""URDF robots collide as their files describe: primitives and meshes at their origins, mesh names
resolved through package://, ROS_PACKAGE_PATH and the file's folder, clear errors."""

import json
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import time

import pytest

import kestro
from kestro import Box, Cylinder, Environment, Frame, KestroError, MeshFile
from kestro.exceptions import KestroLoadProjectError
from kestro.robots import CustomRobot

DATA = pathlib.Path(__file__).resolve().parents[2] / "data"
PACKAGE = DATA / "kestro_test_arm"
ARM = PACKAGE / "urdf" / "arm.urdf"
BAR = (PACKAGE / "meshes" / "bar.stl").resolve()
EVERY_JOINT = DATA / "every_joint.urdf"
ZERO = [0.0, 0.0, 0.0]


@pytest.fixture(scope="module")
def arm():
    return CustomRobot.load_from_urdf_file(ARM)


def test_each_link_takes_its_collision_elements(arm):
    kinds = [type(o.collision) for o in arm.link_obstacles]
    # base, link 1 (a box; its sphere is a second piece), link 2 and 3 (the bar), the fixed flange.
    assert kinds == [Cylinder, Box, MeshFile, MeshFile, Box]
    assert arm.link_obstacles[4].collision.x == 0  # the flange link has none
    meshes = [arm.link_obstacles[i].collision.collision_reference for i in (2, 3)]
    assert [pathlib.Path(m.path).resolve() for m in meshes] == [BAR, BAR]
    assert [m.scale for m in meshes] == [pytest.approx(0.001), pytest.approx(0.0005)]
    assert arm.link_obstacles[0].origin.translation == pytest.approx([0, 0, 0.05])


# Small boxes in the world at the zero position: where the file puts geometry they collide (a mesh
# is its surface, so the boxes cross it).
@pytest.mark.parametrize(
    "where, size, hits",
    [
        ((0.1, 0.0, 0.2), 0.02, True),  # link 1's second element, the knob sphere at its origin
        ((0.2, 0.0, 0.43), 0.02, True),  # across the top of link 2's bar, scaled from millimetres
        ((0.4, 0.0, 0.415), 0.02, True),  # across the top of link 3's half-size bar
        ((0.39, 0.0, 0.46), 0.01, True),  # the camera, a fixed link off the chain
        ((0.2, 0.0, 0.47), 0.02, False),  # just above the bar
        ((0.5, 0.0, 0.4), 0.02, False),  # past the end of link 3's bar
        ((0.25, 0.0, 0.5), 1.0, True),  # a 1 m box around the whole arm
    ],
)
def test_the_robot_collides_where_its_file_puts_geometry(arm, where, size, hits):
    env = Environment(arm)
    env.add_obstacle(Box(size, size, size), Frame(*where))
    assert env.check_collision(ZERO) is hits


def test_self_collision_allows_neighbours_and_finds_real_folds(arm):
    env = Environment(arm)
    assert not env.check_collision(ZERO)
    # Link 2 folded down along link 1 (neighbours) puts link 3 into the base.
    assert env.check_collision([0.0, 1.5708, 0.0])
    assert not env.check_collision([1.0, -1.0, 0.5])


def write_arm(folder, package_name="kestro_test_arm", mesh_name=None):
    """The test arm in `folder`/<package_name>/urdf/arm.urdf, with its mesh beside, renamed."""
    root = folder / package_name
    shutil.copytree(PACKAGE, root)
    text = ARM.read_text()
    if mesh_name is not None:
        text = text.replace("package://kestro_test_arm/meshes/bar.stl", mesh_name)
    (root / "urdf" / "arm.urdf").write_text(text)
    return root / "urdf" / "arm.urdf"


def test_packages_resolve_through_ros_package_path(tmp_path, monkeypatch):
    elsewhere = tmp_path / "share"
    shutil.copytree(PACKAGE, elsewhere / "kestro_test_arm")
    # No folder above this copy is named kestro_test_arm.
    urdf = write_arm(tmp_path, "robot")
    (urdf.parent.parent / "meshes" / "bar.stl").unlink()
    text = urdf.read_text().replace("../meshes/bar.stl", "package://kestro_test_arm/meshes/bar.stl")
    urdf.write_text(text)
    monkeypatch.delenv("ROS_PACKAGE_PATH", raising=False)
    with pytest.raises(KestroError, match="link_2.*neither a folder above the file nor on ROS_PACKAGE_PATH"):
        CustomRobot.load_from_urdf_file(urdf)
    monkeypatch.setenv("ROS_PACKAGE_PATH", f"/nonexistent:{elsewhere}")
    robot = CustomRobot.load_from_urdf_file(urdf)
    path = pathlib.Path(robot.link_obstacles[2].collision.collision_reference.path)
    assert path.resolve() == (elsewhere / "kestro_test_arm" / "meshes" / "bar.stl").resolve()


def test_absolute_and_file_names(tmp_path):
    for case, name in enumerate((str(BAR), f"file://{BAR}")):
        urdf = write_arm(tmp_path / str(case), mesh_name=name)
        path = CustomRobot.load_from_urdf_file(urdf).link_obstacles[2].collision.collision_reference.path
        assert pathlib.Path(path).resolve() == BAR


@pytest.mark.parametrize(
    "mesh_name, content, message",
    [
        ("../meshes/missing.stl", None, "link 'link_2'.*'../meshes/missing.stl'"),
        ("package://no_such_package/bar.stl", None, "link 'link_2'.*package 'no_such_package'"),
        ("http://example.invalid/bar.stl", None, "link 'link_2'.*scheme"),
        ("../meshes/broken.stl", b"solid x\nfacet nonsense\n", "link 'link_2'.*'../meshes/broken.stl'"),
    ],
)
def test_meshes_that_cannot_be_found_or_read_are_errors(tmp_path, monkeypatch, mesh_name, content, message):
    monkeypatch.delenv("ROS_PACKAGE_PATH", raising=False)
    urdf = write_arm(tmp_path, mesh_name=mesh_name)
    if content is not None:
        (urdf.parent.parent / "meshes" / "broken.stl").write_bytes(content)
    with pytest.raises(KestroError, match=message) as raised:
        CustomRobot.load_from_urdf_file(urdf)
    assert "arm.urdf" in str(raised.value)


def test_a_scale_that_differs_per_axis_is_refused(tmp_path):
    urdf = write_arm(tmp_path)
    urdf.write_text(urdf.read_text().replace('scale="0.001 0.001 0.001"', 'scale="0.001 0.002 0.001"'))
    with pytest.raises(KestroError, match="link 'link_2'.*scale"):
        CustomRobot.load_from_urdf_file(urdf)


# The verdict goes to stderr: the native logger writes to standard output from its own thread.
LOAD_AND_CHECK = """
import sys
from kestro import Environment, Box, Frame
from kestro.robots import CustomRobot
robot = CustomRobot.load_from_urdf_file(sys.argv[1])
env = Environment(robot)
env.add_obstacle(Box(1, 1, 1), Frame(0, 0, 0.3))
print("collides", env.check_collision([0.0, 0.0, 0.0]), file=sys.stderr, flush=True)
"""


def test_a_file_without_collision_geometry_loads_with_a_warning(tmp_path):
    bare = tmp_path / "bare.urdf"
    text = ARM.read_text()
    while "<collision" in text:
        start = text.index("<collision")
        text = text[:start] + text[text.index("</collision>", start) + len("</collision>") :]
    bare.write_text(text)
    for path, warned in ((bare, True), (ARM, False)):
        run = subprocess.run(
            [sys.executable, "-c", LOAD_AND_CHECK, str(path)], capture_output=True, text=True, timeout=120
        )
        assert run.returncode == 0, run.stderr
        assert ("no <collision> geometry" in run.stdout) is warned
        assert run.stderr.splitlines() == [f"collides {not warned}"]


def test_a_project_keeps_its_urdf_meshes_inside_its_folder(tmp_path):
    def project(folder, urdf):
        folder.mkdir(parents=True, exist_ok=True)
        document = {
            "format": "kestro-project",
            "version": 1,
            "robots": [{"name": "arm", "urdf": urdf, "base_link": "base_link", "end_link": "flange"}],
        }
        (folder / "project.json").write_text(json.dumps(document))
        return folder

    # The package folder is the project: its meshes lie inside.
    inside = project(write_arm(tmp_path / "in").parents[1], "urdf/arm.urdf")
    robot = kestro.Planner.load_from_project_file(inside).environment.get_robot("arm")
    assert type(robot.link_obstacles[2].collision) is MeshFile
    # The project is the urdf folder alone: package:// and ../ lead out of it.
    outside = write_arm(tmp_path / "out").parent
    with pytest.raises(KestroLoadProjectError, match=r"robots\[0\]\.urdf.*link_2.*outside the project folder"):
        kestro.Planner.load_from_project_file(project(outside, "arm.urdf"))


def test_plans_go_around_boxes_on_the_way(arm):
    env = Environment(arm)
    start, goal = [-1.2, -0.6, 0.4], [1.2, -0.6, 0.4]
    # A wall across the straight way between the two positions, clear of both.
    env.add_obstacle(Box(0.3, 0.05, 0.25), Frame(0.35, 0.0, 0.62))
    straight = [[a + (b - a) * k / 50 for a, b in zip(start, goal)] for k in range(51)]
    assert not env.check_collision(start) and not env.check_collision(goal)
    assert any(env.check_collision(q) for q in straight)
    result = kestro.Planner(env, 0.004).plan(start, goal)
    assert not isinstance(result, kestro.PlanningError), result
    assert not any(env.check_collision(q) for q in result.positions)


KNOB = """<collision name="knob">
      <origin xyz="0.08 0 0.1"/>
      <geometry><sphere radius="0.03"/></geometry>
    </collision>"""
SPHERE = '<geometry><sphere radius="0.03"/></geometry>'


def arm_with_knob(folder, knob):
    """The test arm with link 1's second collision element, the knob, written as `knob` (None: none)."""
    urdf = write_arm(folder)
    text = urdf.read_text()
    assert KNOB in text
    urdf.write_text(text.replace(KNOB, "" if knob is None else f'<collision name="knob">{knob}</collision>'))
    return urdf


# urdfdom drops each of these elements with a line on stderr, and the link would lose the knob.
@pytest.mark.parametrize(
    "knob, fault",
    [
        (f'<origin xyz="nan 0 0.1"/>{SPHERE}', 'in <origin xyz="nan 0 0.1">, xyz is not three finite numbers'),
        (f'<origin xyz="0.08 inf 0.1"/>{SPHERE}', 'in <origin xyz="0.08 inf 0.1">, xyz is not three'),
        (f'<origin xyz="0.08 0 1e999"/>{SPHERE}', 'in <origin xyz="0.08 0 1e999">, xyz is not three'),
        (f'<origin xyz="0.08,0,0.1"/>{SPHERE}', 'in <origin xyz="0.08,0,0.1">, xyz is not three'),
        (f'<origin xyz="0.08\t0 0.1"/>{SPHERE}', 'in <origin xyz="0.08\t0 0.1">, xyz is not three'),
        (f'<origin xyz="0.08 0"/>{SPHERE}', 'in <origin xyz="0.08 0">, xyz is not three'),
        (f'<origin rpy="0 nan 0"/>{SPHERE}', 'in <origin rpy="0 nan 0">, rpy is not three'),
        (f'<origin rpy="0 0 0 1"/>{SPHERE}', 'in <origin rpy="0 0 0 1">, rpy is not three'),
        (f'<origin xyz="0 0 0"/><origin xyz="0.08 0 0.1"/>{SPHERE}', "more than one <origin>"),
        ('<geometry><box size="0.3 0.3"/></geometry>', 'in <box size="0.3 0.3">, size is not three finite'),
        ('<geometry><box size="0.1 nan 0.1"/></geometry>', 'in <box size="0.1 nan 0.1">, size is not three'),
        ("<geometry><box/></geometry>", "<box> has no size"),
        ('<geometry><sphere radius="nan"/></geometry>', 'in <sphere radius="nan">, radius is not a finite number'),
        ('<geometry><sphere radius="0.03 "/></geometry>', 'in <sphere radius="0.03 ">, radius is not a finite'),
        ("<geometry><sphere/></geometry>", "<sphere> has no radius"),
        ('<geometry><cylinder radius="inf" length="1"/></geometry>', 'in <cylinder radius="inf">, radius is not'),
        ('<geometry><cylinder radius="0.03"/></geometry>', "<cylinder> has no length"),
        ('<geometry><mesh filename="bar.stl" scale="nan 1 1"/></geometry>', 'in <mesh scale="nan 1 1">, scale is'),
        ('<geometry><mesh filename="bar.stl" scale="0.001 0.001"/></geometry>', 'in <mesh scale="0.001 0.001">'),
        ('<geometry><mesh filename="bar.stl" scale="1,1,1"/></geometry>', 'in <mesh scale="1,1,1">, scale is not'),
        ("<geometry><mesh/></geometry>", "<mesh> has no filename"),
        ("<geometry></geometry>", "its <geometry> holds no shape"),
        ('<geometry><capsule radius="0.03" length="0.1"/></geometry>', "holds <capsule>, which is not a box"),
        ('<origin xyz="0.08 0 0.1"/>', "it has no <geometry>"),
        ('<geometry><box size="1 1 1"/><sphere radius="0.03"/></geometry>', r"holds 2 shapes \(<box>, <sphere>\)"),
        (f'<geometry><box size="1 1 1"/></geometry>{SPHERE}', "more than one <geometry>"),
        # The parser would write these as a NUL and the name would end there.
        ('<geometry><mesh filename="../meshes/bar.stl&#0;.obj"/></geometry>', "filename holds &#0;, which is no"),
        ('<geometry><mesh filename="../meshes/bar.stl&#x0;x"/></geometry>', "filename holds &#x0;, which is no"),
        ('<geometry><mesh filename="bar&#xD800;.stl"/></geometry>', "filename holds &#xD800;, which is no"),
        ('<geometry><mesh filename="bar&#1114112;.stl"/></geometry>', "filename holds &#1114112;, which is no"),
        ('<geometry><sphere radius="0.03&#0;1"/></geometry>', "radius holds &#0;"),
    ],
)
def test_collision_elements_that_urdfdom_would_drop_are_refused(tmp_path, knob, fault):
    urdf = arm_with_knob(tmp_path, knob)
    with pytest.raises(KestroError) as raised:
        CustomRobot.load_from_urdf_file(urdf)
    text = str(raised.value)
    assert f"link 'link_1' of URDF file '{urdf}': <collision> 2 ('knob'): " in text
    assert re.search(fault, text.split("('knob'): ", 1)[1]), text


# Writings urdfdom reads as they are meant: the knob stays where the file puts it.
@pytest.mark.parametrize(
    "knob",
    [
        f'<origin xyz="  0.08   0 0.1 "/>{SPHERE}',
        f'<origin xyz="+8e-2 -0.0 .1" rpy="0 0 0"/>{SPHERE}',
        f'<origin xyz="0.08&#32;0 &#48;.1"/>{SPHERE}',
        '<origin xyz="0.08 0 0.1"/><geometry><!-- a note --><sphere radius=" 0.03"/>text</geometry>',
        '<origin xyz="0.08 0 0.1"/><geometry><mesh filename="../meshes/b&#97;r.stl" scale="0.0005 0.0005 0.0005"/>'
        "</geometry>",
    ],
)
def test_odd_but_valid_writings_keep_their_geometry(tmp_path, knob):
    def collides(knob, folder):
        env = Environment(CustomRobot.load_from_urdf_file(arm_with_knob(tmp_path / folder, knob)))
        env.add_obstacle(Box(0.04, 0.04, 0.04), Frame(0.1, 0.0, 0.2))  # across the knob's surface
        return env.check_collision(ZERO)

    assert collides(knob, "odd") and not collides(None, "without")


def test_links_the_robot_does_not_use_are_not_screened(tmp_path):
    path = tmp_path / "robot.urdf"
    text = EVERY_JOINT.read_text()
    assert text.count("<collision>") == 1
    path.write_text(text.replace("<collision>", "<collision/><collision>"))
    # From the upper arm on, the base link lies above the chain: its geometry is no part of the robot.
    assert CustomRobot.load_from_urdf_file(path, "upper_arm").joint_names == ["elbow", "slide", "tool_mount"]
    with pytest.raises(KestroError, match="link 'base_link'.*<collision> 1: it has no <geometry>"):
        CustomRobot.load_from_urdf_file(path)


# urdfdom refuses non-finite joint values itself: the whole file is refused, never part of it, and
# where the value is an origin or an axis, the message names the joint.
@pytest.mark.parametrize(
    "old, new, message",
    [
        ('<origin xyz="0 0 0.1"/>', '<origin xyz="nan 0 0.1"/>', "joint 'joint_1' of URDF file .*: in <origin xyz="),
        ('<origin xyz="0 0 0.3"/>', '<origin xyz="0 0 0.3" rpy="inf 0 0"/>', "joint 'joint_2' .*: in <origin rpy="),
        ('<axis xyz="0 1 0"/>', '<axis xyz="0 nan 0"/>', "joint 'joint_2' of URDF file .*: in <axis xyz="),
        ('lower="-3"', 'lower="-inf"', "is not a valid robot description"),
        ('velocity="2"', 'velocity="nan"', "is not a valid robot description"),
    ],
)
def test_joint_values_that_are_not_finite_refuse_the_file(tmp_path, old, new, message):
    urdf = write_arm(tmp_path)
    text = urdf.read_text()
    assert old in text
    urdf.write_text(text.replace(old, new, 1))
    with pytest.raises(KestroError, match=message):
        CustomRobot.load_from_urdf_file(urdf)


def test_relative_file_names_resolve_against_the_urdf_folder(tmp_path, monkeypatch):
    urdf = write_arm(tmp_path, mesh_name="file://../meshes/bar.stl")
    monkeypatch.chdir(tmp_path)  # where ../meshes/bar.stl does not exist
    path = CustomRobot.load_from_urdf_file(urdf).link_obstacles[2].collision.collision_reference.path
    assert pathlib.Path(path).resolve() == (urdf.parent.parent / "meshes" / "bar.stl").resolve()
    urdf.write_text(urdf.read_text().replace("file://../meshes/bar.stl", "file://"))
    with pytest.raises(KestroError, match="link 'link_2'.*collision mesh 'file://' names no file"):
        CustomRobot.load_from_urdf_file(urdf)


def binary_stl(path, triangles):
    """A binary STL of `triangles` small separate triangles, about 50 bytes each."""
    head = struct.pack("<80sI", b"kestro test", triangles)
    body = b"".join(
        struct.pack("<12fH", 0, 0, 1, i * 1e-4, 0, 0, i * 1e-4 + 1e-4, 0, 0, i * 1e-4, 1e-4, 0, 0)
        for i in range(triangles)
    )
    path.write_bytes(head + body)


def test_a_mesh_named_many_times_is_read_once(tmp_path):
    binary_stl(tmp_path / "part.stl", 40_000)  # 2 MB
    element = '<collision><geometry><mesh filename="part.stl"/></geometry></collision>'

    def seconds_to_load(count):
        urdf = tmp_path / f"{count}.urdf"
        urdf.write_text(
            f"<robot name='r'><link name='base_link'>{element * count}</link><link name='flange'/>"
            "<joint name='j' type='fixed'><parent link='base_link'/><child link='flange'/></joint></robot>"
        )
        start = time.perf_counter()
        CustomRobot.load_from_urdf_file(urdf)
        return time.perf_counter() - start

    once = min(seconds_to_load(1) for _ in range(3))
    # Read 200 times, it took 200 times as long.
    assert seconds_to_load(200) < 5 * once + 0.5
