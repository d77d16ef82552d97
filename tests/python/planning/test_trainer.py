import pytest

import kestro
from kestro import Box, Environment, Frame, Motion, Trainer, Waypoint
from kestro.exceptions import KestroError
from kestro.robots import UniversalUR5e

HOME = [0.0, -1.57, 1.57, -1.57, -1.57, 0.0]
GOAL = [1.0, -1.57, 1.57, -1.57, -1.57, 0.0]
MIDDLE = [0.5, -1.37, 1.57, -1.57, -1.57, 0.0]


@pytest.fixture
def arm():
    return UniversalUR5e()


@pytest.fixture
def environment(arm):
    return Environment(arm)


@pytest.fixture
def trainer(environment, arm):
    motion = Motion("m", arm, HOME, GOAL)
    motion.path_length_loss_weight = 0.5
    return Trainer(environment, motion, 1)


SIGNATURES = [
    (
        "__init__",
        "__init__(self: kestro.Trainer, environment: kestro.Environment, motion: kestro.Motion, "
        "max_number_waypoints: int) -> None",
    ),
    (
        "is_direct_motion_valid",
        "is_direct_motion_valid(self: kestro.Trainer, start: kestro.Waypoint, goal: kestro.Waypoint) -> bool",
    ),
    (
        "calculate_motion_with_waypoints",
        "calculate_motion_with_waypoints(self: kestro.Trainer, start: kestro.Waypoint, "
        "goal: kestro.Waypoint, intermediate_positions: list[list[float]]) "
        "-> kestro.Trainer.Result",
    ),
]


class TestInterface:
    @pytest.mark.parametrize("name, signature", SIGNATURES)
    def test_signatures_without_docs(self, name, signature):
        assert getattr(Trainer, name).__doc__.strip() == signature

    def test_classes(self):
        base = Frame.__bases__[0]  # the binding layer's object
        assert Trainer.__bases__ == (base,) and Trainer.Result.__bases__ == (base,)
        assert Trainer.Result.__qualname__ == "Trainer.Result"
        assert not Trainer.__doc__ and not Trainer.Result.__doc__
        names = [n for n in vars(kestro) if n in ("Trainer", "start_lumeno_daemon", "Lumeno")]
        assert names.index("Lumeno") < names.index("Trainer") < names.index("start_lumeno_daemon")

    def test_result_has_no_constructor_and_read_only_fields(self, trainer):
        with pytest.raises(TypeError, match="No constructor defined!"):
            Trainer.Result()
        result = trainer.calculate_motion_with_waypoints(HOME, GOAL, [])
        for name in ("is_valid", "loss", "duration"):
            with pytest.raises(AttributeError):
                setattr(result, name, 1)
        assert trainer.calculate_motion_with_waypoints(HOME, GOAL, []) is not result

    def test_max_number_waypoints_is_read_only_and_unsigned(self, environment, arm, trainer):
        assert trainer.max_number_waypoints == 1
        with pytest.raises(AttributeError):
            trainer.max_number_waypoints = 2
        motion = Motion("m", arm, HOME, GOAL)
        for bad in (-1, 1.5, None):
            with pytest.raises(TypeError):
                Trainer(environment, motion, bad)
        assert Trainer(environment, motion, 2**64 - 1).max_number_waypoints == 2**64 - 1

    @pytest.mark.parametrize("which", ["environment", "motion"])
    def test_none_is_refused(self, environment, arm, which):
        args = {"environment": environment, "motion": Motion("m", arm, HOME, GOAL), "max_number_waypoints": 1}
        args[which] = None
        with pytest.raises(TypeError):
            Trainer(**args)

    def test_none_waypoints_and_bad_positions_are_refused(self, trainer):
        with pytest.raises(TypeError):
            trainer.is_direct_motion_valid(None, GOAL)
        with pytest.raises(TypeError):
            trainer.calculate_motion_with_waypoints(HOME, None, [])
        for bad in ("ab", [1.0], [["x"]]):
            with pytest.raises(TypeError):
                trainer.calculate_motion_with_waypoints(HOME, GOAL, bad)


class TestBehaviour:
    def test_direct_motion_takes_lists_and_waypoints(self, trainer):
        assert trainer.is_direct_motion_valid(HOME, GOAL) is True
        assert trainer.is_direct_motion_valid(Waypoint(HOME), Waypoint(GOAL)) is True
        assert trainer.is_direct_motion_valid(HOME, [100.0] + GOAL[1:]) is False

    def test_loss_is_duration_plus_weighted_path_length(self, trainer):
        direct = trainer.calculate_motion_with_waypoints(HOME, GOAL, [])
        assert direct.is_valid and direct.duration > 0.0
        assert direct.loss == pytest.approx(direct.duration + 0.5 * 1.0, abs=1e-12)
        through = trainer.calculate_motion_with_waypoints(HOME, GOAL, [MIDDLE])
        assert through.is_valid and through.loss > direct.loss

    def test_more_waypoints_than_allowed_are_invalid(self, trainer):
        assert not trainer.calculate_motion_with_waypoints(HOME, GOAL, [MIDDLE, MIDDLE]).is_valid

    def test_collisions_count_unless_ignored(self, environment, arm):
        low, high = [0.0, -0.3, 0.3, 0.0, 0.0, 0.0], [0.0, -1.57, 0.0, 0.0, 0.0, 0.0]
        environment.add_obstacle(Box(3.0, 3.0, 0.02), Frame.from_translation(0.0, 0.0, 0.3))
        motion = Motion("m", arm, low, high)
        assert not Trainer(environment, motion, 1).is_direct_motion_valid(low, high)
        assert not Trainer(environment, motion, 1).calculate_motion_with_waypoints(low, high, []).is_valid
        motion.ignore_collisions = True
        assert Trainer(environment, motion, 1).is_direct_motion_valid(low, high)

    @pytest.mark.parametrize(
        "call",
        [
            lambda t: t.is_direct_motion_valid([0.0, 0.0], GOAL),
            lambda t: t.calculate_motion_with_waypoints(HOME, GOAL, [[0.0]]),
        ],
    )
    def test_wrong_dof_raises(self, trainer, call):
        with pytest.raises(KestroError):
            call(trainer)
