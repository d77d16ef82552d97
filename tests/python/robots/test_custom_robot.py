"""CustomRobot: plain fields, kinematics derived and checked at use, child loops, URDF loading."""

import math
import pathlib
import subprocess
import sys

import pytest

import kestro
import kestro.robots
from kestro import Frame, JointType, KestroError
from kestro.robots import CustomRobot, UniversalUR5e

DATA = pathlib.Path(__file__).resolve().parents[2] / "data"
EVERY_JOINT = DATA / "every_joint.urdf"
R, C, P, F = JointType.Revolute, JointType.Continuous, JointType.Prismatic, JointType.Fixed


def close(a, b, tolerance=1e-9):
    return a.translational_distance(b) <= tolerance and a.angular_distance(b) <= tolerance


class TestFields:
    def test_constructor_gives_consistent_defaults(self):
        robot = CustomRobot([R, F, P])
        assert robot.joint_types == [R, F, P]
        assert (robot.degrees_of_freedom, robot.number_joints) == (2, 3)
        assert robot.joint_names == ["joint_1", "joint_2", "joint_3"]
        assert robot.config_joint_names == ["joint_1", "joint_3"]
        assert (robot.map_joints_to_dofs, robot.map_dofs_to_joints) == ([0, -1, 1], [0, 2])
        assert robot.joint_axes == [[0.0, 0.0, 1.0]] * 3
        assert [f.matrix for f in robot.link_translations] == [Frame().matrix] * 4
        assert (robot.min_position, robot.max_position) == ([-math.pi, -1.0], [math.pi, 1.0])
        assert robot.max_velocity == [1.0, 0.5]
        assert robot.max_acceleration == [4.0, 2.0] and robot.max_jerk == [40.0, 20.0]
        assert robot.default_position == [0.0, 0.0]
        assert robot.control_rate is None and kestro.Robot.control_rate.fget(robot) is None
        assert robot.link_obstacles == [] and robot.child is None
        assert repr(robot) == "<kestro.Robot model=CustomRobot with name=>"
        assert CustomRobot([C]).max_position == [2 * math.pi]

    def test_empty_robot(self):
        robot = CustomRobot([])
        assert (robot.joint_types, robot.degrees_of_freedom) == ([], 0)
        robot.base = Frame.from_translation(1.0, 0.0, 0.0)
        assert close(robot.calculate_tcp([]), robot.base)

    @pytest.mark.parametrize("value", [[0, 2], [R, None], [R, 2], "ab", b"ab", R, None, [[R]]])
    def test_constructor_refuses_anything_but_joint_types(self, value):
        with pytest.raises(TypeError, match="incompatible constructor arguments"):
            CustomRobot(value)

    @pytest.mark.parametrize(
        "name, value, expected",
        [
            ("joint_axes", [[0, 0, 1], (1, 0.5, 0)], [[0.0, 0.0, 1.0], [1.0, 0.5, 0.0]]),
            ("map_dofs_to_joints", [2147483647, -2147483648], [2147483647, -2147483648]),
            ("map_joints_to_dofs", (7, -1), [7, -1]),
            ("joint_names", ["a", b"b"], ["a", "b"]),
            ("config_joint_names", [], []),
        ],
    )
    def test_fields_read_back_as_written(self, name, value, expected):
        robot = CustomRobot([R])
        setattr(robot, name, value)
        assert getattr(robot, name) == expected
        read = getattr(robot, name)
        read.append(read[0] if read else "x")
        assert getattr(robot, name) == expected  # a changed copy does not reach the robot

    def test_link_translations_are_copies(self):
        robot = CustomRobot([R])
        frame = Frame.from_euler(1.0, 2.0, 3.0, 0.1, 0.2, 0.3)
        robot.link_translations = [frame, Frame()]
        assert robot.link_translations[0].matrix == frame.matrix
        assert robot.link_translations[0] is not robot.link_translations[0]

    @pytest.mark.parametrize(
        "name, value",
        [
            ("joint_axes", [[0, 1]]),
            ("joint_axes", [[0, 1, 2, 3]]),
            ("joint_axes", "abc"),
            ("map_dofs_to_joints", [2147483648]),
            ("map_dofs_to_joints", [-2147483649]),
            ("map_dofs_to_joints", [1.0]),
            ("map_joints_to_dofs", ["1"]),
            ("joint_names", [1]),
            ("joint_names", "ab"),
            ("link_translations", [None]),
            ("link_translations", [[0.0] * 16]),
            ("child", "arm"),
            ("child", kestro.robots.DualArm(UniversalUR5e(), UniversalUR5e())),
        ],
    )
    def test_wrong_values_are_type_errors_and_keep_the_field(self, name, value):
        robot = CustomRobot([R])
        before = getattr(robot, name)
        with pytest.raises(TypeError, match="incompatible function arguments"):
            setattr(robot, name, value)
        after = getattr(robot, name)
        assert (
            after == before if name != "link_translations" else [f.matrix for f in after] == [f.matrix for f in before]
        )


class TestChild:
    def test_child_is_shared_and_none_empties_it(self):
        robot, arm = CustomRobot([R]), UniversalUR5e()
        robot.child = arm
        assert robot.child is arm
        robot.child = None
        assert robot.child is None

    def test_a_robot_cannot_carry_itself(self):
        a, b, c = CustomRobot([R]), CustomRobot([R]), CustomRobot([R])
        with pytest.raises(KestroError, match="loop back"):
            a.child = a
        a.child = b
        b.child = c
        with pytest.raises(KestroError, match="loop back"):
            c.child = a  # a -> b -> c -> a
        with pytest.raises(KestroError, match="loop back"):
            b.child = a
        assert (a.child is b, b.child is c, c.child) == (True, True, None)


class TestKinematicsFromFields:
    def planar(self):
        robot = CustomRobot([R, R])
        robot.link_translations = [
            Frame(),
            Frame.from_translation(1.0, 0.0, 0.0),
            Frame.from_translation(0.5, 0.0, 0.0),
        ]
        return robot

    def test_forward_kinematics_follow_the_fields_at_each_use(self):
        robot = self.planar()
        a, b = 0.4, 0.7
        tcp = robot.calculate_tcp([a, b])
        assert tcp.translation == pytest.approx(
            [math.cos(a) + 0.5 * math.cos(a + b), math.sin(a) + 0.5 * math.sin(a + b), 0]
        )
        robot.joint_axes = [[0, 0, 2], [0, 0, -1]]  # axes need no unit length; the second now turns back
        assert robot.calculate_tcp([a, b]).translation == pytest.approx(
            [math.cos(a) + 0.5 * math.cos(a - b), math.sin(a) + 0.5 * math.sin(a - b), 0]
        )
        target = robot.calculate_tcp([a, b])
        solution = robot.inverse_kinematics(target, [0.3, 0.5])
        assert solution is not None and close(robot.calculate_tcp(solution), target, 1e-6)

    @pytest.mark.parametrize("length", [1.0, 1e300, 1e-300])
    def test_prismatic_joint_slides_along_its_axis(self, length):
        # Slides a metre per metre of joint value along the axis, however long the axis is written.
        robot = CustomRobot([P])
        robot.joint_axes = [[0, length, length]]
        assert robot.calculate_tcp([0.25]).translation == pytest.approx([0.0, 0.25 / 2**0.5, 0.25 / 2**0.5])
        assert robot.calculate_tcp_speed([0.25], [2.0]) == pytest.approx(2.0)

    @pytest.mark.parametrize(
        "name, value, message",
        [
            ("link_translations", [Frame(), Frame()], "link_translations has 2 frames"),
            ("link_translations", [Frame()] * 4, "link_translations has 4 frames"),
            ("joint_axes", [[0, 0, 1]], "joint_axes has 1 axis"),
            ("joint_axes", [[0, 0, 1], [0, 0, 0]], r"joint_axes\[1\] \(joint 'joint_2'\) is \[0, 0, 0\], which has no direction"),
            ("joint_axes", [[0, 0, 1], [0, float("nan"), 1]], r"is \[0, nan, 1\], which has no direction"),
            ("joint_axes", [[0, 0, 1], [float("-inf"), 0, 1]], r"is \[-inf, 0, 1\], which has no direction"),
            ("map_joints_to_dofs", [0], "map_joints_to_dofs has 1 entry"),
            ("map_joints_to_dofs", [0, 5], r"map_joints_to_dofs\[1\] is 5"),
            ("map_joints_to_dofs", [1, 0], r"map_joints_to_dofs\[0\] is 1"),
            ("map_joints_to_dofs", [0, -1], r"map_joints_to_dofs\[1\] is -1"),
            ("map_dofs_to_joints", [0, 1, 2], "map_dofs_to_joints has 3 entries"),
            ("map_dofs_to_joints", [0, 2147483647], r"map_dofs_to_joints\[1\] is 2147483647"),
            ("map_dofs_to_joints", [0, -7], r"map_dofs_to_joints\[1\] is -7"),
        ],
    )
    def test_inconsistent_fields_raise_wherever_kinematics_are_used(self, name, value, message):
        robot = self.planar()
        setattr(robot, name, value)
        for use in (
            lambda: robot.calculate_tcp([0.0, 0.0]),
            lambda: robot.tcp,
            lambda: robot.calculate_tcp_speed([0.0, 0.0], [1.0, 1.0]),
            lambda: robot.inverse_kinematics(Frame()),
        ):
            with pytest.raises(KestroError, match=message):
                use()

    def test_fixed_joint_takes_no_degree_of_freedom(self):
        robot = CustomRobot([R, F, R])
        robot.link_translations = [
            Frame(),
            Frame.from_translation(1, 0, 0),
            Frame.from_euler(0, 0, 0, 0, 0, math.pi / 2),
            Frame.from_translation(1, 0, 0),
        ]
        assert robot.calculate_tcp([0.0, 0.0]).translation == pytest.approx([1.0, 1.0, 0.0])
        with pytest.raises(KestroError, match="degrees of freedom"):
            robot.calculate_tcp([0.0, 0.0, 0.0])

    def test_set_speed_scales_assigned_limits_without_compounding(self):
        robot = CustomRobot([R, P])
        robot.max_velocity = [2.0, 1.0]
        robot.set_speed(0.5)
        robot.set_speed(0.5)
        assert robot.max_velocity == [1.0, 0.5]
        robot.set_speed(1.0)
        assert robot.max_velocity == [2.0, 1.0]
        assert robot.max_acceleration == [4.0, 2.0]  # the constructor's, never assigned

    def test_limits_of_the_wrong_length_are_refused_by_inverse_kinematics(self):
        robot = self.planar()
        robot.max_position = [1.0]
        with pytest.raises(KestroError, match="joint limits"):
            robot.inverse_kinematics(robot.tcp)


class TestUrdf:
    def test_every_joint_kind_with_origins_axes_and_limits(self):
        robot = CustomRobot.load_from_urdf_file(EVERY_JOINT, "base_link", "flange")
        assert type(robot) is CustomRobot and robot.model == "every_joint"
        assert robot.joint_types == [R, C, P, F]
        assert robot.joint_names == ["shoulder", "elbow", "slide", "tool_mount"]
        assert robot.config_joint_names == ["shoulder", "elbow", "slide"]
        assert (robot.map_joints_to_dofs, robot.map_dofs_to_joints) == ([0, 1, 2, -1], [0, 1, 2])
        assert robot.min_position == [-2.5, -2 * math.pi, 0.0]
        assert robot.max_position == [2.5, 2 * math.pi, 0.4]
        assert robot.max_velocity == [2.0, 3.0, 0.5]
        assert robot.max_acceleration == [8.0, 12.0, 2.0] and robot.max_jerk == [80.0, 120.0, 20.0]
        assert robot.default_position == [0.0, 0.0, 0.0]
        assert robot.joint_axes == [[0.0, 0.0, 1.0], [0.0, 0.0, 1.0], [1.0, 0.0, 0.0], [0.0, 0.0, 0.0]]
        origins = [
            Frame.from_translation(0, 0, 0.3),
            Frame.from_euler(0, 0.1, 0.2, math.pi / 2, 0, 0),
            Frame.from_euler(0.25, 0, 0, 0, 0.5, 0),
            Frame.from_euler(0, 0, 0.05, 0, 0, math.pi),
            Frame(),
        ]
        assert all(close(a, b) for a, b in zip(robot.link_translations, origins, strict=True))
        assert all(close(a, b) for a, b in zip(robot.link_frames, origins, strict=True))

        q = [0.7, -1.1, 0.3]
        expected = (
            origins[0]
            * Frame.from_euler(0, 0, 0, 0, 0, q[0])
            * origins[1]
            * Frame.from_euler(0, 0, 0, 0, 0, q[1])
            * origins[2]
            * Frame.from_translation(q[2], 0, 0)
            * origins[3]
        )
        assert close(robot.calculate_tcp(q), expected)
        # Writing the fields back as read leaves the kinematics as they were.
        for name in ("link_translations", "joint_axes", "map_joints_to_dofs", "map_dofs_to_joints"):
            setattr(robot, name, getattr(robot, name))
        assert close(robot.calculate_tcp(q), expected)

    def test_default_links_and_path_types(self):
        default = CustomRobot.load_from_urdf_file(EVERY_JOINT)
        assert default.joint_names == ["shoulder", "elbow", "slide", "tool_mount"]
        for path in (str(EVERY_JOINT), bytes(EVERY_JOINT)):
            assert CustomRobot.load_from_urdf_file(path).joint_names == default.joint_names
        loaded = [CustomRobot.load_from_urdf_file(EVERY_JOINT) for _ in range(2)]
        assert loaded[0] is not loaded[1]

    @pytest.mark.parametrize(
        "base, end, names",
        [
            ("base_link", "camera_link", ["shoulder", "camera_mount"]),
            ("upper_arm", "flange", ["elbow", "slide", "tool_mount"]),
            ("forearm", "forearm", []),
        ],
    )
    def test_any_chain_between_two_links(self, base, end, names):
        assert CustomRobot.load_from_urdf_file(EVERY_JOINT, base, end).joint_names == names

    @pytest.mark.parametrize(
        "base, end, message",
        [
            ("nowhere", "flange", "has no link 'nowhere'"),
            ("base_link", "tool0", "has no link 'tool0'"),
            ("flange", "base_link", "no chain from link 'flange' to link 'base_link'"),
            ("camera_link", "flange", "no chain from link 'camera_link' to link 'flange'"),
            ("world", "flange", "joint 'free_base'"),
        ],
    )
    def test_unknown_links_and_missing_chains(self, base, end, message):
        with pytest.raises(KestroError, match=message) as raised:
            CustomRobot.load_from_urdf_file(EVERY_JOINT, base, end)
        assert "every_joint.urdf" in str(raised.value)

    @pytest.mark.parametrize("count, listed, more", [(3, 3, ""), (20, 20, ""), (25, 20, " and 5 more")])
    def test_a_missing_link_is_named_with_the_links_the_file_has(self, tmp_path, count, listed, more):
        names = [f"l{i:02d}" for i in range(count)]
        joints = "".join(
            f"<joint name='j{i}' type='fixed'><parent link='{names[i]}'/><child link='{names[i + 1]}'/></joint>"
            for i in range(count - 1)
        )
        path = tmp_path / "chain.urdf"
        links = "".join(f"<link name='{name}'/>" for name in names)
        path.write_text(f"<robot name='chain'>{links}{joints}</robot>")
        with pytest.raises(KestroError) as raised:
            CustomRobot.load_from_urdf_file(path, "base_link", names[-1])
        known = ", ".join(f"'{name}'" for name in names[:listed])
        assert f"has no link 'base_link'; its links are {known}{more}\n" in str(raised.value)

    @pytest.mark.parametrize(
        "content, message",
        [
            (None, "cannot read URDF file"),
            ("", "not a valid robot description"),
            ("<robot name='x'><link name='base_link'/>", "not a valid robot description"),
            (
                "<robot name='x'><link name='a'/><link name='b'/><joint name='j' type='revolute'>"
                "<parent link='a'/><child link='b'/></joint></robot>",
                "not a valid robot description",
            ),
        ],
        ids=["missing", "empty", "unclosed", "revolute without limits"],
    )
    def test_unreadable_files(self, tmp_path, content, message):
        path = tmp_path / "robot.urdf"
        if content is not None:
            path.write_text(content)
        with pytest.raises(KestroError, match=message) as raised:
            CustomRobot.load_from_urdf_file(path)
        assert str(path) in str(raised.value)
        with pytest.raises(KestroError, match="directory"):
            CustomRobot.load_from_urdf_file(tmp_path)

    def test_a_six_joint_file_matches_the_same_robot_built_from_fields(self, tmp_path):
        # Joint origins (xyz, rpy) and axes of a six-axis arm, written once as URDF, once as fields.
        joints = [
            ((0, 0, 0.16), (0, 0, 0), (0, 0, 1)),
            ((0, 0, 0), (math.pi / 2, 0, 0), (0, 0, 1)),
            ((-0.42, 0, 0), (0, 0, 0), (0, 0, 1)),
            ((-0.39, 0, 0.13), (0, 0, 0), (0, 0, 1)),
            ((0, -0.1, 0), (math.pi / 2, 0, 0), (0, 0, 1)),
            ((0, 0.1, 0), (-math.pi / 2, 0, 0), (0, 0, 1)),
        ]
        links = "".join(f"<link name='l{i}'/>" for i in range(1, 6))
        text = "".join(
            f"<joint name='j{i}' type='revolute'><parent link='{'base_link' if i == 0 else f'l{i}'}'/>"
            f"<child link='{'flange' if i == 5 else f'l{i + 1}'}'/>"
            f"<origin xyz='{' '.join(map(str, xyz))}' rpy='{' '.join(map(str, rpy))}'/>"
            f"<axis xyz='{' '.join(map(str, axis))}'/><limit lower='-6' upper='6' effort='1' velocity='3'/></joint>"
            for i, (xyz, rpy, axis) in enumerate(joints)
        )
        path = tmp_path / "six.urdf"
        path.write_text(f"<robot name='six'><link name='base_link'/>{links}<link name='flange'/>{text}</robot>")
        loaded = CustomRobot.load_from_urdf_file(path)
        built = CustomRobot([R] * 6)
        built.link_translations = [Frame.from_euler(*xyz, *rpy) for xyz, rpy, _ in joints] + [Frame()]
        built.joint_axes = [list(axis) for _, _, axis in joints]
        q = [0.3, -1.2, 1.4, -1.7, -1.5, 0.2]
        assert close(loaded.calculate_tcp(q), built.calculate_tcp(q))
        target = loaded.calculate_tcp(q)
        solution = loaded.inverse_kinematics(target, [0.2, -1.0, 1.2, -1.5, -1.4, 0.1])
        assert solution is not None and close(loaded.calculate_tcp(solution), target, 1e-6)


def two_joint_urdf(limit="lower='-1' upper='1' effort='1' velocity='2'", extension=""):
    """A revolute joint with the given limit attributes, then a prismatic one with plain limits."""
    return (
        f"<robot name='two'><link name='base_link'>{extension}</link><link name='middle'/><link name='flange'/>"
        f"<joint name='lift' type='revolute'><parent link='base_link'/><child link='middle'/>"
        f"<axis xyz='0 0 1'/><limit {limit}/></joint>"
        f"<joint name='slide' type='prismatic'><parent link='middle'/><child link='flange'/>"
        f"<axis xyz='1 0 0'/><limit lower='0' upper='0.5' effort='1' velocity='0.5'/></joint></robot>"
    )


class TestUrdfScreening:
    @pytest.mark.parametrize(
        "limit, fault",
        [
            (
                "lower='-1' upper='1' effort='1' velocity='1e308'",
                r"velocity limit of 1e\+308, which makes the acceleration",
            ),
            (
                "lower='-1' upper='1' effort='1' velocity='1e307'",
                r"velocity limit of 1e\+307, which makes the acceleration",
            ),
            ("lower='-1e308' upper='1e308' effort='1' velocity='1'", "position range too wide"),
        ],
        ids=["velocity", "velocity times jerk factor", "range"],
    )
    def test_limits_that_make_infinite_ones_are_refused_at_load_naming_the_joint(self, tmp_path, limit, fault):
        path = tmp_path / "robot.urdf"
        path.write_text(two_joint_urdf(limit))
        with pytest.raises(KestroError, match=fault) as raised:
            CustomRobot.load_from_urdf_file(path)
        assert f"joint 'lift' of URDF file '{path}'" in str(raised.value)

    def test_large_finite_limits_still_load(self, tmp_path):
        path = tmp_path / "robot.urdf"
        path.write_text(two_joint_urdf("lower='-1e300' upper='1e300' effort='1' velocity='1e300'"))
        robot = CustomRobot.load_from_urdf_file(path)
        assert robot.max_jerk[0] == 4e301 and robot.max_position[0] == 1e300

    @pytest.mark.parametrize(
        "extension",
        [
            "<gazebo>" + "<e>" * 250 + "</e>" * 250 + "</gazebo>",
            "<!--" + "<e>" * 5000 + "-->",
            "<![CDATA[" + "<e>" * 5000 + "]]>",
            "<gazebo note='" + "<e>" * 5000 + "'/>",
            "<gazebo>" + "<e/>" * 5000 + "</gazebo>",
        ],
        ids=["250 levels", "comment", "cdata", "attribute", "wide"],
    )
    def test_deep_looking_text_that_is_not_deep_loads(self, tmp_path, extension):
        path = tmp_path / "robot.urdf"
        path.write_text(two_joint_urdf(extension=extension))
        assert CustomRobot.load_from_urdf_file(path).joint_names == ["lift", "slide"]

    @pytest.mark.parametrize("depth", [300, 20_000, 50_000])
    def test_deep_nesting_is_refused(self, tmp_path, depth):
        # In a process of its own: a parser that recursed this deep would end the interpreter.
        # How quickly it is refused is bench/timing_goals.py's.
        path = tmp_path / "deep.urdf"
        path.write_text(two_joint_urdf(extension="<e>" * depth + "</e>" * depth))
        code = (
            "import sys, kestro.robots\n"
            "try:\n    kestro.robots.CustomRobot.load_from_urdf_file(sys.argv[1])\n"
            "except kestro.KestroError as error:\n    print(error)\n"
        )
        process = subprocess.run([sys.executable, "-c", code, str(path)], capture_output=True, text=True, timeout=60)
        assert process.returncode == 0, process.stderr[-2000:]
        assert f"URDF file '{path}' is refused: its elements are nested more than 256 levels deep" in process.stdout
