import gc
import math
import struct

import pytest

import kestro
import kestro.robots
from kestro import Environment, Frame, Planner
from kestro.exceptions import KestroError

HOME = [0.0, -1.57, 1.57, -1.57, -1.57, 0.0]


def trajectory(positions, dt=0.5):
    """A trajectory with the given positions, built through its pickled form."""
    times = [k * dt for k in range(len(positions))]
    zeros = [[0.0] * len(row) for row in positions]
    result = kestro.Trajectory.__new__(kestro.Trajectory)
    result.__setstate__((len(positions[0]), "", "", times[-1], times, positions, zeros, zeros))
    return result


@pytest.fixture
def arm():
    return kestro.robots.UniversalUR5e()


@pytest.fixture
def planner(arm):
    return Planner(arm)


class TestConstruction:
    def test_overloads_in_order(self, arm):
        environment = Environment(arm)
        with_step = Planner(environment, 0.004)
        assert with_step.environment is environment and with_step.delta_time == 0.004
        alone = Planner(arm, 0.004)
        assert alone.environment is not environment and alone.environment.get_robots() == [arm]
        assert Planner(environment).environment is environment
        # A robot arm selects the robot overload: it shares the arm in a new environment.
        planner = Planner(arm)
        assert planner.environment.get_robot() is arm
        assert [line.split("(")[0] for line in Planner.__init__.__doc__.splitlines() if "__init__(self" in line] == [
            f"{k}. __init__" for k in range(1, 5)
        ]

    def test_keywords_select_their_overload(self, arm):
        assert Planner(robot=arm, delta_time=0.02).delta_time == 0.02
        assert Planner(environment=Environment(arm)).environment.get_robot() is arm

    @pytest.mark.parametrize(
        "args",
        [(None,), (None, 0.01), ({"environment": None},), ({"robot": None},)],
        ids=["alone", "with step", "environment=None", "robot=None"],
    )
    def test_none_is_refused(self, args):
        with pytest.raises(TypeError):
            if isinstance(args[0], dict):
                Planner(**args[0])
            else:
                Planner(*args)

    def test_a_list_of_robots_is_no_environment(self, arm):
        with pytest.raises(TypeError):
            Planner([arm])

    @pytest.mark.parametrize("step", [0.0, -0.004, math.nan, math.inf])
    def test_time_step_must_be_positive_and_finite(self, arm, step):
        with pytest.raises(KestroError, match="time step"):
            Planner(arm, step)

    def test_default_time_step_is_one_control_cycle_of_the_first_robot(self):
        first, second = kestro.robots.UniversalUR5e(), kestro.robots.FrankaPanda()
        first.name, second.name = "b", "a"  # get_robots orders by name: the Panda comes first
        assert Planner(first).delta_time == pytest.approx(1 / first.control_rate)
        planner = Planner(Environment({first, second}))
        assert planner.environment.get_robots()[0] is second
        assert planner.delta_time == pytest.approx(1 / second.control_rate)

    def test_default_time_step_without_a_control_rate(self):
        robot = kestro.robots.CustomRobot([kestro.JointType.Revolute])
        assert robot.control_rate is None
        assert Planner(robot).delta_time == 0.01

    def test_planner_shares_the_environment(self, arm):
        environment = Environment(arm)
        planner = Planner(environment)
        environment.safety_margin = 0.25
        assert planner.environment.safety_margin == 0.25
        other = Environment(kestro.robots.FrankaPanda())
        planner.environment = other
        assert planner.environment is other
        with pytest.raises(TypeError):
            planner.environment = None
        assert planner.environment is other

    def test_planner_keeps_its_environment_alive(self, arm):
        planner = Planner(Environment(arm))
        gc.collect()
        assert planner.environment.get_robot() is arm


DOUBLE_SETTINGS = [
    "pre_eps_steering",
    "pre_eps_collision",
    "pre_max_steps",
    "initial_perturbation_scale",
    "perturbation_scale_change",
    "meaningful_loss_improvement",
]
COUNT_SETTINGS = ["pre_optimization_steps", "perturbation_change_steps", "max_optimization_steps", "max_break_steps"]
BUDGETS = ["min_calculation_duration", "max_calculation_duration"]


def as_float32(value):
    return struct.unpack("f", struct.pack("f", value))[0]


class TestSettings:
    def test_defaults_have_their_types(self, planner):
        for name in DOUBLE_SETTINGS:
            assert type(getattr(planner, name)) is float and getattr(planner, name) > 0, name
        for name in COUNT_SETTINGS:
            assert type(getattr(planner, name)) is int and getattr(planner, name) > 0, name
        for name in BUDGETS:
            assert getattr(planner, name) is None
        assert planner.last_calculation_duration == 0.0
        assert planner.last_intermediate_positions == []
        assert planner.dynamic_robot_trajectories == []

    @pytest.mark.parametrize("name", DOUBLE_SETTINGS)
    def test_double_settings_take_ints_and_read_floats(self, planner, name):
        setattr(planner, name, 3)
        assert getattr(planner, name) == 3.0 and type(getattr(planner, name)) is float
        setattr(planner, name, 0.1)
        assert getattr(planner, name) == 0.1  # a double: no rounding
        with pytest.raises(TypeError):
            setattr(planner, name, "0.1")

    @pytest.mark.parametrize("name", COUNT_SETTINGS)
    def test_count_settings_are_unsigned_64_bit(self, planner, name):
        setattr(planner, name, 2**64 - 1)
        assert getattr(planner, name) == 2**64 - 1
        for bad in (-1, 2**64, 1.0, 1.5, None):
            with pytest.raises(TypeError):
                setattr(planner, name, bad)
        assert getattr(planner, name) == 2**64 - 1

    @pytest.mark.parametrize("name", BUDGETS)
    def test_budgets_are_optional_32_bit_floats(self, planner, name):
        setattr(planner, name, 0.1)
        assert getattr(planner, name) == as_float32(0.1) == 0.10000000149011612
        setattr(planner, name, 2)
        assert getattr(planner, name) == 2.0
        setattr(planner, name, None)
        assert getattr(planner, name) is None

    @pytest.mark.parametrize("name", ["delta_time", "last_calculation_duration", "last_intermediate_positions"])
    def test_read_only(self, planner, name):
        with pytest.raises(AttributeError):
            setattr(planner, name, getattr(planner, name))

    def test_settings_are_per_planner(self, arm):
        first, second = Planner(arm), Planner(arm)
        first.max_break_steps = 7
        assert second.max_break_steps != 7

    def test_dynamic_robot_trajectories_are_copies(self, planner, arm):
        dynamic = kestro.DynamicRobotTrajectory(trajectory([HOME, HOME]), arm, 0.5)
        read = planner.dynamic_robot_trajectories
        read.append(dynamic)
        assert planner.dynamic_robot_trajectories == []
        planner.dynamic_robot_trajectories = [dynamic, dynamic]
        dynamic.time_offset = 9.0
        stored = planner.dynamic_robot_trajectories
        assert [d.time_offset for d in stored] == [0.5, 0.5]
        assert stored[0] is not stored[1] and stored[0].robot is arm
        stored[0].time_offset = 1.0
        assert planner.dynamic_robot_trajectories[0].time_offset == 0.5
        for bad in ("ab", b"ab", [dynamic, None]):
            with pytest.raises(TypeError):
                planner.dynamic_robot_trajectories = bad

    def test_docs(self):
        assert Planner.environment.__doc__ == "The current environment to plan robot motions in"
        assert (
            Planner.pre_eps_collision.__doc__ == "Resolution of the collision checking in the pre-planning stage [rad]"
        )
        assert Planner.max_calculation_duration.__doc__ == "The maximum compute budget (that won't be exceeded)"
        assert Planner.load_from_project_file.__doc__.splitlines()[2] == "Loads a planner from a project file."
        assert Planner.__doc__ == ""


class TestSeed:
    def test_seed_is_an_optional_unsigned_32_bit_value(self, planner):
        assert planner.set_seed(None) is None
        planner.set_seed(0)
        planner.set_seed(4294967295)
        planner.set_seed(seed=42)
        for bad in (4294967296, -1, 1.0):
            with pytest.raises(TypeError):
                planner.set_seed(bad)
        with pytest.raises(TypeError):
            planner.set_seed()


def five_motions(arm):
    yumi = kestro.robots.ABBYuMiIRB14000()
    path = kestro.Path(kestro.LinearPath(Frame.from_translation(0.5, 0, 0.3), Frame.from_translation(0.4, 0, 0.3)))
    start = kestro.MultiRobotPoint({yumi.left: [0.0] * 7, yumi.right: [0.0] * 7})
    goal = kestro.MultiRobotPoint({yumi.left: [0.1] * 7, yumi.right: [0.1] * 7})
    low = kestro.LowLevelMotion("low", arm)
    low.minimum_duration = 1.0
    return {
        "motion": (kestro.Motion("motion", arm, HOME, [0.1] * 6), "ignore_collisions"),
        "linear": (kestro.LinearMotion("linear", arm, HOME, [0.1] * 6), "ignore_collisions"),
        "low": (low, "minimum_duration"),
        "path": (kestro.PathFollowingMotion("path", arm, path, 0.2), "velocity"),
        "bimanual": (kestro.BimanualMotion("bimanual", yumi, start, goal), "is_coordinated"),
    }


def changed(value):
    return not value if isinstance(value, bool) else value + 1.0


class TestMotionStore:
    @pytest.mark.parametrize("kind", ["motion", "linear", "low", "path", "bimanual"])
    def test_store_keeps_copies(self, planner, arm, kind):
        motion, field = five_motions(arm)[kind]
        original = getattr(motion, field)
        planner.add_motion(motion)
        setattr(motion, field, changed(original))
        stored = planner.get_motion(kind)
        assert type(stored) is type(motion) and stored is not motion
        assert getattr(stored, field) == original
        setattr(stored, field, changed(original))
        assert getattr(planner.get_motion(kind), field) == original
        planner.add_motion(motion)  # the same name again: updated
        assert getattr(planner.get_motion(kind), field) == changed(original)

    def test_a_name_holds_one_motion_of_any_kind(self, planner, arm):
        planner.add_motion(kestro.Motion("same", arm, HOME, [0.1] * 6))
        planner.add_motion(kestro.LinearMotion("same", arm, HOME, [0.2] * 6))
        assert type(planner.get_motion("same")) is kestro.LinearMotion
        assert planner.get_motion("same").goal == [0.2] * 6

    def test_robot_is_shared_not_copied(self, planner, arm):
        planner.add_motion(kestro.Motion("m", arm, HOME, [0.1] * 6))
        assert planner.get_motion("m").robot is arm

    def test_unknown_name(self, planner):
        with pytest.raises(KestroError, match="no motion named 'nothing'"):
            planner.get_motion("nothing")

    @pytest.mark.parametrize("bad", [None, "motion", [0.0] * 6, kestro.LinearSection(Frame())])
    def test_only_motions_are_stored(self, planner, bad):
        with pytest.raises(TypeError):
            planner.add_motion(bad)

    def test_signature_names_the_union(self):
        assert Planner.get_motion.__doc__.splitlines()[0] == (
            "get_motion(self: kestro.Planner, name: str) -> Union[kestro.BimanualMotion, kestro.LinearMotion, "
            "kestro.LowLevelMotion, kestro.Motion, kestro.PathFollowingMotion]"
        )


class TestLumeno:
    def test_cannot_download_and_echoes_no_secret(self, monkeypatch):
        secret = "tok-3f9a1c77e2"
        for variable in ("KESTRO_TOKEN", "LUMENO_TOKEN", "KESTRO_LUMENO_TOKEN", "LUMENO_ACCESS_TOKEN"):
            monkeypatch.setenv(variable, secret)
        texts = set()
        for name in ("cell", secret, "../../etc"):
            with pytest.raises(kestro.exceptions.KestroLoadProjectError) as raised:
                Planner.load_from_lumeno(name)
            texts.add(str(raised.value))
        (text,) = texts  # one fixed text, whatever the name
        assert "cannot be downloaded" in text and secret not in text

    def test_name_must_be_text(self):
        with pytest.raises(TypeError):
            Planner.load_from_lumeno(None)
