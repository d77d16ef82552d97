"""URDF robots collide as their files describe: primitives and meshes at their origins, mesh names
resolved through package://, ROS_PACKAGE_PATH and the file's folder, clear errors."""

import json
import pathlib
import shutil
import subprocess
import sys

import pytest

import kestro
from kestro import Box, Cylinder, Environment, Frame, KestroError, MeshFile
from kestro.exceptions import KestroLoadProjectError
from kestro.robots import CustomRobot

DATA = pathlib.Path(__file__).resolve().parents[2] / "data"
PACKAGE = DATA / "kestro_test_arm"
ARM = PACKAGE / "urdf" / "arm.urdf"
BAR = (PACKAGE / "meshes" / "bar.stl").resolve()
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
