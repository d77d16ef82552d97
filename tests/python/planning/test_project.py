import copy
import json
import os
import pathlib
import re
import shutil

import pytest

import kestro
import kestro.robots
from kestro import Planner
from kestro.exceptions import KestroError, KestroLoadProjectError

PROJECT = pathlib.Path(__file__).resolve().parents[2] / "data" / "project"
EXAMPLE = json.loads((PROJECT / "project.json").read_text())


def translation(frame):
    return list(frame.matrix[12:15])


@pytest.fixture(scope="module")
def loaded():
    return Planner.load_from_project_file(PROJECT)


@pytest.fixture
def project(tmp_path):
    """A copy of the example project to break."""
    root = tmp_path / "project"
    shutil.copytree(PROJECT, root)
    return root


class TestExampleProject:
    def test_planner_settings(self, loaded):
        assert loaded.delta_time == 0.004
        assert loaded.environment.safety_margin == pytest.approx(0.01)

    def test_robots(self, loaded):
        robots = {robot.name: robot for robot in loaded.environment.get_robots()}
        assert {name: type(robot) for name, robot in robots.items()} == {
            "arm": kestro.robots.UniversalUR5e,
            "cell": kestro.robots.CustomRobot,
            "yumi": kestro.robots.ABBYuMiIRB14000,
        }
        assert translation(robots["arm"].base) == [0.5, 0.0, 0.8]
        assert translation(robots["arm"].flange_to_tcp) == [0, 0, 0.1]
        cell = robots["cell"]
        assert cell.degrees_of_freedom == 3 and cell.control_rate == 125
        assert translation(cell.base) == [-2.0, 0.0, 0.0]

    def test_every_shape(self, loaded):
        environment = loaded.environment
        shapes = {obstacle.name: obstacle.collision for obstacle in environment.get_obstacles()}
        assert [name for name in shapes] == [entry["name"] for entry in EXAMPLE["obstacles"]]
        table = environment.get_obstacle("table")
        assert (table.collision.x, table.collision.y, table.collision.z) == pytest.approx((1.2, 0.8, 0.05))
        assert table.color == "a0a0a0" and table.tags == ["fixed"] and table.safety_margin == pytest.approx(0.005)
        assert translation(table.origin) == [0.5, 0.0, -0.1]
        assert isinstance(shapes["ball"], kestro.Sphere) and shapes["ball"].radius == pytest.approx(0.05)
        assert isinstance(shapes["post"], kestro.Capsule) and shapes["post"].length == pytest.approx(0.3)
        assert isinstance(shapes["pipe"], kestro.Cylinder) and not environment.get_obstacle("pipe").for_collision
        assert environment.get_obstacle("ball").color == "000000" and environment.get_obstacle("ball").for_visual
        assert isinstance(shapes["wedge"], kestro.Convex) and len(shapes["wedge"].vertices) == 4
        assert isinstance(shapes["hull"], list) and isinstance(shapes["hull"][0], kestro.Convex)
        assert shapes["hull"][0].bounding_box_maximum == pytest.approx([0.2, 0.2, 0.2])  # scaled by 2
        part, fixture = shapes["part"], shapes["fixture"]
        assert isinstance(part, kestro.MeshFile)
        assert pathlib.Path(part.collision_reference.path) == PROJECT.resolve() / "meshes" / "part.stl"
        assert pathlib.Path(fixture.visual_reference.path).name == "part.stl"
        assert pathlib.Path(fixture.collision_reference.path).name == "hull.stl"
        assert fixture.collision_reference.scale == 0.5
        assert isinstance(shapes["cloud"], kestro.PointCloud) and shapes["cloud"].resolution == 0.02
        assert len(shapes["cloud"].points) == 2
        assert isinstance(shapes["scan"], kestro.DepthMap) and shapes["scan"].max_depth == 2.0

    def test_waypoints_of_every_kind(self, loaded):
        environment = loaded.environment
        home = environment.get_waypoint("home")
        assert type(home) is kestro.Waypoint and home.position == EXAMPLE["waypoints"][0]["position"]
        assert home.name == "home" and home.tags == ["start"]
        above = environment.get_waypoint("above")
        assert type(above) is kestro.CartesianWaypoint and above.reference_config == [0.4, -1.2, 1.3, -1.7, -1.57, 0.1]
        assert type(environment.get_waypoint("zone")) is kestro.Region
        drop = environment.get_waypoint("drop")
        assert type(drop) is kestro.CartesianRegion and drop.max_position.gamma == 0.5
        assert translation(drop.origin) == [0.0, 0.0, 0.1]
        assert type(environment.get_waypoint("both_home")) is kestro.MultiRobotPoint
        assert type(environment.get_waypoint_by_tag("place")) is kestro.CartesianRegion

    def test_cameras(self, loaded):
        camera = loaded.environment.get_camera("cam")
        assert camera.model == "depth-camera" and camera.intrinsics.width == 640
        assert translation(camera.origin) == [0.0, 0.0, 2.0]
        wrist = loaded.environment.get_camera("wrist")
        assert wrist.intrinsics.focal_length_y == 601.5 and wrist.tags == ["hand"]

    def test_every_motion_kind(self, loaded):
        arm = loaded.environment.get_robot("arm")
        reach = loaded.get_motion("reach")
        assert type(reach) is kestro.Motion and reach.robot is arm
        assert type(reach.start) is kestro.Waypoint and type(reach.goal) is kestro.CartesianWaypoint
        assert reach.waypoints == [[0.2, -1.3, 1.4, -1.6, -1.57, 0.0]]
        assert reach.linear_approach.speed == 0.5 and not reach.linear_approach.smooth_transition
        assert reach.linear_approach.approximation == kestro.LinearSection.Approximation.Always
        assert reach.linear_retraction is None
        assert reach.orientation_target == [0, 0, -1] and reach.cartesian_tcp_speed_cutoff == 0.5
        into_zone = loaded.get_motion("into_zone")
        assert type(into_zone.goal) is kestro.Region and type(into_zone.start) is list
        assert [type(p) for p in into_zone.initial_waypoints] == [kestro.Waypoint]
        slide = loaded.get_motion("slide")
        assert type(slide) is kestro.LinearMotion and not slide.ignore_collisions
        jog = loaded.get_motion("jog")
        assert type(jog) is kestro.LowLevelMotion and jog.minimum_duration == 2.5
        assert jog.goal.velocity[5] == 0.1 and len(jog.intermediate_positions) == 1
        assert jog.control_interface == kestro.LowLevelMotion.ControlInterface.Velocity
        assert jog.synchronization == kestro.LowLevelMotion.Synchronization.TimeIfNecessary
        assert jog.duration_discretization == kestro.LowLevelMotion.DurationDiscretization.Discrete
        trace = loaded.get_motion("trace")
        assert type(trace) is kestro.PathFollowingMotion and trace.velocity == 0.2 and not trace.soft_failure
        assert [type(s) for s in trace.path.segments] == [kestro.LinearPath, kestro.CircularPath, kestro.CircularPath]
        assert trace.path.length == pytest.approx(0.1 + 0.1 * 3.141592653589793 / 2 + 0.1)
        handover = loaded.get_motion("handover")
        yumi = loaded.environment.get_robot("yumi")
        assert type(handover) is kestro.BimanualMotion and handover.robot is yumi
        assert handover.is_coordinated and handover.leader_arm is yumi.right
        assert handover.path_length_loss_weight == 0.4 and len(handover.waypoints) == 1

    def test_the_file_itself_and_other_path_types(self):
        for given in (PROJECT / "project.json", str(PROJECT), os.fsencode(PROJECT)):
            assert Planner.load_from_project_file(given).environment.get_robot("arm").name == "arm"

    def test_json_file_resolves_against_base_path(self, tmp_path):
        elsewhere = tmp_path / "elsewhere.json"
        shutil.copy(PROJECT / "project.json", elsewhere)
        planner = Planner.load_from_json_file(elsewhere, PROJECT)
        assert planner.environment.get_obstacle("part").collision.visual_reference.path.parent.name == "meshes"
        with pytest.raises(KestroLoadProjectError, match="robots\\[1\\].urdf"):
            Planner.load_from_json_file(elsewhere, tmp_path)  # nothing of the project there

    def test_each_load_is_a_new_scene(self, loaded):
        again = Planner.load_from_project_file(PROJECT)
        assert again is not loaded and again.environment is not loaded.environment


def at(*keys):
    """Walks into the example document."""

    def walk(document):
        for key in keys:
            document = document[key]
        return document

    return walk


def setting(path, value):
    def change(document):
        at(*path[:-1])(document)[path[-1]] = value

    return change


def removing(path):
    def change(document):
        del at(*path[:-1])(document)[path[-1]]

    return change


SHEARED = [1, 0, 0, 0, 0.5, 1, 0, 0, 0, 0, 1, 0, 0.5, 0, -0.1, 1]

BROKEN = [
    # (id, change, JSON path in the message)
    ("format", setting(["format"], "kestro"), "format"),
    ("version", setting(["version"], 2), "version"),
    ("no robots key", removing(["robots"]), "robots"),
    ("no robots", setting(["robots"], []), "robots"),
    ("unknown top key", setting(["includes"], ["other.json"]), "includes"),
    ("negative step", setting(["delta_time"], -1), "delta_time"),
    ("unknown model", setting(["robots", 0, "model"], "UR6"), "robots[0].model"),
    ("model and urdf", setting(["robots", 1, "model"], "UniversalUR5e"), "robots[1]"),
    ("no model", removing(["robots", 2, "model"]), "robots[2]"),
    ("missing urdf", setting(["robots", 1, "urdf"], "robots/none.urdf"), "robots[1].urdf"),
    ("unknown link", setting(["robots", 1, "end_link"], "nowhere"), "robots[1].urdf"),
    ("robot name twice", setting(["robots", 1, "name"], "arm"), "robots[1].name"),
    ("short pose", setting(["robots", 0, "base"], [1, 0, 0, 1]), "robots[0].base"),
    ("not rigid", setting(["robots", 0, "base"], [2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]), "robots[0].base"),
    (
        "not homogeneous",
        setting(["robots", 0, "base"], [1, 0, 0, 5, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]),
        "robots[0].base",
    ),
    ("tcp of a dual arm", setting(["robots", 2, "tcp"], EXAMPLE["robots"][0]["tcp"]), "robots[2].tcp"),
    ("sheared obstacle", setting(["obstacles", 0, "origin"], SHEARED), "obstacles[0].origin"),
    (
        "scaled by 1.01",
        setting(["obstacles", 0, "origin"], [1.01, 0, 0, 0, 0, 1.01, 0, 0, 0, 0, 1.01, 0, 0, 0, 0, 1]),
        "obstacles[0].origin",
    ),
    (
        "tcp beyond the scene",
        setting(["robots", 0, "tcp"], [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 2e4, 1]),
        "robots[0].tcp",
    ),
    (
        "reflected obstacle",
        setting(["obstacles", 1, "origin"], [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 5, 5, 5, 1]),
        "obstacles[1].origin",
    ),
    ("unknown shape", setting(["obstacles", 0, "shape", "type"], "torus"), "obstacles[0].shape.type"),
    ("size as text", setting(["obstacles", 1, "shape", "radius"], "0.05"), "obstacles[1].shape.radius"),
    ("negative size", setting(["obstacles", 0, "shape", "x"], -1), "obstacles[0].shape.x"),
    ("missing size", removing(["obstacles", 2, "shape", "length"]), "obstacles[2].shape.length"),
    ("huge size", setting(["obstacles", 1, "shape", "radius"], 1e300), "obstacles[1].shape.radius"),
    ("shape key", setting(["obstacles", 1, "shape", "diameter"], 1), "obstacles[1].shape.diameter"),
    ("color", setting(["obstacles", 0, "color"], "#a0a0a0"), "obstacles[0].color"),
    ("tags", setting(["obstacles", 0, "tags"], ["fixed", 3]), "obstacles[0].tags[1]"),
    ("flag", setting(["obstacles", 0, "for_collision"], 1), "obstacles[0].for_collision"),
    (
        "triangle index",
        setting(["obstacles", 4, "shape", "triangles", 1], [0, 1, 4]),
        "obstacles[4].shape.triangles[1][2]",
    ),
    ("vertex", setting(["obstacles", 4, "shape", "vertices", 2], [0, 0.1]), "obstacles[4].shape.vertices[2]"),
    ("missing mesh", setting(["obstacles", 6, "shape", "file"], "meshes/none.stl"), "obstacles[6].shape.file"),
    ("no mesh inside", setting(["obstacles", 6, "shape", "file"], "robots/cell.urdf"), "obstacles[6].shape.file"),
    ("climbs out", setting(["obstacles", 6, "shape", "file"], "../project/meshes/part.stl"), "obstacles[6].shape.file"),
    (
        "absolute",
        setting(["obstacles", 7, "shape", "collision_file"], str(PROJECT / "meshes" / "part.stl")),
        "obstacles[7].shape.collision_file",
    ),
    ("zero scale", setting(["obstacles", 5, "shape", "scale"], 0), "obstacles[5].shape.scale"),
    ("cloud point", setting(["obstacles", 8, "shape", "points", 1], [0, 0, 0, 0]), "obstacles[8].shape.points[1]"),
    ("depth row", setting(["obstacles", 9, "shape", "depths", 1], [1.0, None]), "obstacles[9].shape.depths[1][1]"),
    ("waypoint length", setting(["waypoints", 0, "position"], [0.0] * 5), "waypoints[0].position"),
    ("reference length", setting(["waypoints", 1, "reference_config"], [0.0] * 7), "waypoints[1].reference_config"),
    ("two kinds", setting(["waypoints", 0, "frame"], EXAMPLE["robots"][0]["base"]), "waypoints[0]"),
    ("no kind", removing(["waypoints", 0, "position"]), "waypoints[0]"),
    ("waypoint robot", setting(["waypoints", 0, "robot"], "nobody"), "waypoints[0].robot"),
    ("waypoint name twice", setting(["waypoints", 1, "name"], "home"), "waypoints[1].name"),
    ("bound key", setting(["waypoints", 3, "min_pose", "w"], 1), "waypoints[3].min_pose.w"),
    ("points key", setting(["waypoints", 5, "points", "middle"], [0.0] * 7), "waypoints[5].points.middle"),
    ("region in points", setting(["waypoints", 5, "points", "left"], "zone"), "waypoints[5].points.left"),
    ("intrinsics key", removing(["cameras", 0, "intrinsics", "width"]), "cameras[0].intrinsics.width"),
    ("intrinsics count", setting(["cameras", 0, "intrinsics", "height"], -480), "cameras[0].intrinsics.height"),
    ("intrinsics file", setting(["cameras", 1, "intrinsics"], "cameras/none.json"), "cameras[1].intrinsics"),
    ("camera name twice", setting(["cameras", 1, "name"], "cam"), "cameras[1].name"),
    ("motion type", setting(["motions", 0, "type"], "spline"), "motions[0].type"),
    ("motion without name", removing(["motions", 1, "name"]), "motions[1].name"),
    ("motion name twice", setting(["motions", 1, "name"], "reach"), "motions[1]"),
    ("unknown waypoint", setting(["motions", 0, "start"], "nowhere"), "motions[0].start"),
    ("motion robot", setting(["motions", 0, "robot"], "nobody"), "motions[0].robot"),
    ("joint count", setting(["motions", 1, "start"], [0.0] * 5), "motions[1].start"),
    ("region as exact point", setting(["motions", 0, "waypoints"], ["zone"]), "motions[0].waypoints[0]"),
    ("linear to a region", setting(["motions", 2, "goal"], "drop"), "motions[2].goal"),
    ("section", removing(["motions", 0, "linear_approach", "offset"]), "motions[0].linear_approach.offset"),
    (
        "approximation",
        setting(["motions", 0, "linear_approach", "approximation"], "always"),
        "motions[0].linear_approach.approximation",
    ),
    ("cartesian low-level point", setting(["motions", 3, "goal"], "above"), "motions[3].goal"),
    ("synchronization", setting(["motions", 3, "synchronization"], "Fast"), "motions[3].synchronization"),
    ("segment type", setting(["motions", 4, "path", 0, "type"], "spline"), "motions[4].path[0].type"),
    ("empty path", setting(["motions", 4, "path"], []), "motions[4].path"),
    ("arc without geometry", setting(["motions", 4, "path", 2, "normal"], [0, 0, 0]), "motions[4].path[2]"),
    ("not a dual arm", setting(["motions", 5, "robot"], "arm"), "motions[5].robot"),
    ("bimanual arm key", setting(["motions", 5, "goal", "points", "cell"], [0.0] * 3), "motions[5].goal"),
    ("leader arm", setting(["motions", 5, "leader_arm"], "middle"), "motions[5].leader_arm"),
    ("bimanual start", setting(["motions", 5, "start"], "home"), "motions[5].start"),
    ("motion key", setting(["motions", 2, "speed"], 1.0), "motions[2].speed"),
]


@pytest.mark.parametrize("change, where", [case[1:] for case in BROKEN], ids=[case[0] for case in BROKEN])
def test_broken_project_names_file_and_json_path(project, change, where):
    document = copy.deepcopy(EXAMPLE)
    change(document)
    file = project / "project.json"
    file.write_text(json.dumps(document))
    with pytest.raises(KestroLoadProjectError) as raised:
        Planner.load_from_project_file(project)
    message = str(raised.value)
    assert f"{file}: {where}: " in message, message


def test_a_pose_that_is_not_rigid_is_named_with_its_values(project):
    document = copy.deepcopy(EXAMPLE)
    setting(["obstacles", 0, "origin"], SHEARED)(document)
    (project / "project.json").write_text(json.dumps(document))
    with pytest.raises(KestroLoadProjectError) as raised:
        Planner.load_from_project_file(project)
    assert (
        "obstacles[0].origin: must be a rigid transform, column by column: its rotation [[1, 0.5, 0], [0, 1, 0], "
        "[0, 0, 1]] is scaled or sheared: R^T R - I reaches 0.5, more than 0.001" in str(raised.value)
    )


@pytest.mark.parametrize(
    "text, fault",
    [
        ("", "is not JSON"),
        ('{"format": ', "is not JSON"),
        ("[1, 2]", "must be an object"),
        ("null", "must be an object"),
    ],
)
def test_a_file_that_is_no_project_is_a_fault_of_the_document(project, text, fault):
    (project / "project.json").write_text(text)
    with pytest.raises(KestroLoadProjectError, match=f"project.json: the document: {fault}"):
        Planner.load_from_project_file(project)


def test_missing_files_and_folders(tmp_path):
    for missing in (tmp_path / "none.json", tmp_path):  # a folder without project.json
        with pytest.raises(KestroLoadProjectError, match="cannot open it"):
            Planner.load_from_project_file(missing)
    with pytest.raises(KestroLoadProjectError, match="it is a directory"):
        Planner.load_from_json_file(tmp_path, tmp_path)


def test_a_link_out_of_the_project_is_refused(project, tmp_path):
    secret = tmp_path / "outside.stl"
    shutil.copy(PROJECT / "meshes" / "part.stl", secret)
    (project / "meshes" / "link.stl").symlink_to(secret)
    document = copy.deepcopy(EXAMPLE)
    document["obstacles"][6]["shape"]["file"] = "meshes/link.stl"
    (project / "project.json").write_text(json.dumps(document))
    with pytest.raises(KestroLoadProjectError, match=r"obstacles\[6\].shape.file: leads outside the project folder"):
        Planner.load_from_project_file(project)


def test_a_link_inside_the_project_is_followed(project):
    (project / "meshes" / "link.stl").symlink_to(project / "meshes" / "part.stl")
    document = copy.deepcopy(EXAMPLE)
    document["obstacles"][6]["shape"]["file"] = "meshes/./link.stl"
    (project / "project.json").write_text(json.dumps(document))
    assert Planner.load_from_project_file(project).environment.get_obstacle("part") is not None


# A mesh of the project with a vertex that is not a number, and one that declares a billion
# triangles in 284 bytes.
NAN_STL = (
    "solid bad\nfacet normal 0 0 0\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 nan 0\nendloop\nendfacet\n"
    "endsolid bad\n"
)
LYING_STL = b"binary".ljust(80) + (10**9).to_bytes(4, "little") + bytes(200)


@pytest.mark.parametrize("content, fault", [(NAN_STL, "not finite"), (LYING_STL, "1000000000 triangles")])
def test_a_mesh_that_holds_bad_numbers_or_lies_about_its_size_is_refused(project, content, fault):
    part = project / "meshes" / "part.stl"
    (part.write_bytes if isinstance(content, bytes) else part.write_text)(content)
    with pytest.raises(KestroLoadProjectError, match=f"part.stl'.*{fault}"):
        Planner.load_from_project_file(project)


@pytest.mark.skipif(not os.path.exists("/dev/zero"), reason="needs /dev/zero")
def test_an_endless_file_is_refused_not_read_into_memory():
    # /dev/zero never ends: reading it whole would take all memory.
    with pytest.raises(
        KestroLoadProjectError, match=r"/dev/zero: the document: it is a character device, not a regular file"
    ):
        Planner.load_from_project_file("/dev/zero")
    with pytest.raises(KestroError, match="it is a character device"):
        Planner(kestro.robots.UniversalUR5e()).load_motion_plan("/dev/zero")


@pytest.mark.parametrize(
    "path, where",
    [
        (["obstacles", 6, "shape", "file"], "obstacles[6].shape.file"),
        (["robots", 1, "urdf"], "robots[1].urdf"),
    ],
)
def test_a_file_name_with_a_nul_is_refused(project, path, where):
    # The system's calls would end the name at the NUL and read meshes/part.stl.
    document = copy.deepcopy(EXAMPLE)
    setting(path, "meshes/part.stl\u0000.txt")(document)
    (project / "project.json").write_text(json.dumps(document))
    with pytest.raises(KestroLoadProjectError, match=rf"{re.escape(where)}: holds a NUL character"):
        Planner.load_from_project_file(project)


def test_a_deep_urdf_robot_is_refused_naming_the_robot(project):
    depth = 50_000
    (project / "robots" / "cell.urdf").write_text("<robot name='deep'>" + "<a>" * depth + "</a>" * depth + "</robot>")
    with pytest.raises(KestroLoadProjectError, match=r"robots\[1\]\.urdf: .*nested more than 256 levels deep"):
        Planner.load_from_project_file(project)


def test_load_error_is_a_kestro_error():
    assert issubclass(KestroLoadProjectError, KestroError)


PLAN = {
    "format": "kestro-plan",
    "version": 1,
    "paths": [{"motion": "reach", "positions": [[0.0] * 6, [0.1] * 6]}],
}


class TestMotionPlan:
    def test_loads_from_any_path_type(self, loaded):
        planner = Planner(kestro.robots.UniversalUR5e())
        file = PROJECT / "plans" / "reach.kestro-plan"
        for given in (file, str(file), os.fsencode(file)):
            assert planner.load_motion_plan(given) is None

    @pytest.mark.parametrize(
        "change, where",
        [
            (setting(["format"], "kestro-project"), "format"),
            (setting(["version"], 1.0), "version"),
            (removing(["paths"]), "paths"),
            (setting(["paths", 0, "positions"], [[0.0] * 6]), "paths[0].positions"),
            (setting(["paths", 0, "positions", 1], [0.1] * 5), "paths[0].positions[1]"),
            (setting(["paths", 0, "positions", 1, 2], "x"), "paths[0].positions[1][2]"),
            (setting(["paths", 0, "positions", 0], []), "paths[0].positions[0]"),
            (setting(["paths", 0, "motion"], ""), "paths[0].motion"),
            (setting(["paths", 0, "robot"], "arm"), "paths[0].robot"),
        ],
        ids=[
            "format",
            "version",
            "no paths",
            "one position",
            "ragged",
            "not a number",
            "empty position",
            "empty name",
            "unknown key",
        ],
    )
    def test_malformed_plan(self, tmp_path, change, where):
        document = copy.deepcopy(PLAN)
        change(document)
        file = tmp_path / "broken.kestro-plan"
        file.write_text(json.dumps(document))
        with pytest.raises(KestroError) as raised:
            Planner(kestro.robots.UniversalUR5e()).load_motion_plan(file)
        assert type(raised.value) is KestroError
        assert f"{file}: {where}: " in str(raised.value)

    def test_unreadable_plan(self, tmp_path):
        planner = Planner(kestro.robots.UniversalUR5e())
        with pytest.raises(KestroError, match="cannot open it"):
            planner.load_motion_plan(tmp_path / "none.kestro-plan")
        (tmp_path / "text.kestro-plan").write_text("reach: [0, 0]")
        with pytest.raises(KestroError, match="is not JSON"):
            planner.load_motion_plan(tmp_path / "text.kestro-plan")
