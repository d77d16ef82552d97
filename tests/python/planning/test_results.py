import asyncio
import pickle

import pytest

from kestro import FutureExpectedTrajectory, PlanningError, ReturnCode, Trajectory
from kestro.exceptions import KestroError

from conftest import import_probe

NAMED = [
    ("Success", 1),
    ("Internal", -1),
    ("NotSupported", -2),
    ("MotionNotFound", -3),
    ("WaypointRegionMismatch", -4),
    ("DegreesOfFreedom", -5),
    ("PathNotFound", -6),
    ("InverseKinematics", -7),
    ("JointLimitsExceeded", -8),
    ("GoalOutsideLimits", -9),
    ("Collision", -10),
]


@pytest.fixture
def probe():
    """Planning results and futures as a planner leaves them (see tests/cpp/probes/future_probe.cpp)."""
    return import_probe("kestro_future_probe")


class TestReturnCodes:
    def test_named_values_in_order_with_their_codes(self):
        names = list(vars(PlanningError))
        names = [name for name in names if not name.startswith("_")]
        assert names == [name for name, _ in NAMED]
        for name, code in NAMED:
            value = getattr(PlanningError, name)
            assert type(value) is PlanningError and isinstance(value, ReturnCode)
            assert value.code == code
            assert value.description

    def test_named_values_keep_their_descriptions_as_docs(self):
        for name, _ in NAMED:
            entry = PlanningError.__dict__[name]
            assert entry.__doc__ == getattr(PlanningError, name).description
            with pytest.raises(AttributeError):
                setattr(PlanningError, name, PlanningError.Success)

    def test_named_values_are_the_statics_not_copies(self):
        assert PlanningError.Success is PlanningError.Success
        assert PlanningError.Collision.Collision is PlanningError.Collision

    def test_returned_error_equals_but_is_not_the_static(self, probe):
        error = probe.error(-10, "hit the table")
        assert type(error) is PlanningError
        assert error == PlanningError.Collision and error is not PlanningError.Collision
        assert error.description == "hit the table"
        assert repr(error) == "[-10] hit the table"

    def test_comparisons_follow_codes_only(self, probe):
        low, high = probe.error(-3, "abc"), probe.error(2, "x")
        assert low == probe.error(-3, "other text")
        assert low < high and high > low and low <= low and high >= low and low != high
        assert not (low > high)

    @pytest.mark.parametrize("code, truth", [(1, True), (7, True), (0, False), (-1, False), (-2147483648, False)])
    def test_truth_is_a_positive_code(self, probe, code, truth):
        assert bool(probe.error(code, "")) is truth

    def test_foreign_operands(self):
        error = PlanningError.Success
        assert (error == 1) is False and (error != 1) is True
        with pytest.raises(TypeError):
            error < 5  # noqa: B015
        with pytest.raises(TypeError):
            hash(error)
        assert ReturnCode.__hash__ is None

    @pytest.mark.parametrize("op", ["__lt__", "__gt__", "__le__", "__ge__", "__eq__", "__ne__"])
    def test_comparison_signatures(self, op):
        assert getattr(ReturnCode, op).__doc__.splitlines()[0] == (
            f"{op}(self: kestro.ReturnCode, other: kestro.ReturnCode) -> bool"
        )
        assert getattr(PlanningError.Success, op)(None) is NotImplemented
        assert getattr(PlanningError.Success, op)(PlanningError.Success) is (op in ("__le__", "__ge__", "__eq__"))

    def test_read_only_and_not_constructible(self):
        for cls in (ReturnCode, PlanningError):
            with pytest.raises(TypeError, match=f"kestro.{cls.__name__}: No constructor defined!"):
                cls()
        with pytest.raises(AttributeError):
            PlanningError.Success.code = 3
        with pytest.raises(TypeError):
            pickle.dumps(PlanningError.Success)


class TestExpectedConversion:
    def test_value_becomes_its_object(self, probe):
        trajectory = probe.trajectory(3)
        assert type(trajectory) is Trajectory and len(trajectory.positions[0]) == 3

    def test_list_of_trajectories(self, probe):
        trajectories = probe.trajectories(3)
        assert [type(t) for t in trajectories] == [Trajectory] * 3
        assert len({id(t) for t in trajectories}) == 3

    def test_signatures_name_expected(self, probe):
        assert "-> Expected[kestro.Trajectory, kestro.PlanningError]" in probe.trajectory.__doc__
        assert "-> Expected[list[kestro.Trajectory], kestro.PlanningError]" in probe.trajectories.__doc__


class TestFuture:
    def test_get_and_wait(self, probe):
        future = probe.delayed(0.05, 2, 0)
        assert future.wait() is None
        first, second = future.get(), future.get()
        assert type(first) is Trajectory and first is not second
        assert first.positions == second.positions == [[0.0, 0.0], [1.0, 1.0]]

    def test_next_polls_then_carries_the_result(self, probe):
        future, release = probe.gated(1)
        assert next(future) is None
        release()
        future.wait()
        results = []
        for _ in range(2):
            with pytest.raises(StopIteration) as stop:
                next(future)
            results.append(stop.value.value)
        assert all(type(r) is Trajectory for r in results) and results[0] is not results[1]

    def test_failure_is_a_result_not_an_exception(self, probe):
        future = probe.delayed(0.0, 0, -6)
        assert future.get() == PlanningError.PathNotFound
        future.wait()
        with pytest.raises(StopIteration) as stop:
            next(future)
        assert stop.value.value == PlanningError.PathNotFound

    def test_stored_exception_is_raised_by_get_and_next(self, probe):
        future = probe.failing(0.0)
        assert future.wait() is None
        with pytest.raises(KestroError, match="probe exception"):
            future.get()
        with pytest.raises(KestroError, match="probe exception"):
            next(future)

    def test_deferred_state_counts_as_pending(self, probe):
        assert next(probe.deferred()) is None

    def test_await(self, probe):
        future = probe.delayed(0.05, 2, 0)
        other = future.__await__()
        assert other is not future and type(other) is type(future)

        async def main():
            return await probe.delayed(0.05, 2, 0), await probe.delayed(0.02, 0, -10)

        trajectory, error = asyncio.run(main())
        assert type(trajectory) is Trajectory and error == PlanningError.Collision
        assert len(other.get().positions[0]) == 2

    def test_signatures(self):
        cls = FutureExpectedTrajectory
        assert cls.__next__.__doc__.splitlines()[0] == "__next__(self: kestro.FutureExpectedTrajectory) -> None"
        assert cls.get.__doc__.splitlines()[0] == (
            "get(self: kestro.FutureExpectedTrajectory) -> Expected[kestro.Trajectory, kestro.PlanningError]"
        )

    def test_not_iterable_nor_constructible(self, probe):
        future = probe.delayed(0.0, 1, 0)
        with pytest.raises(TypeError):
            iter(future)
        with pytest.raises(TypeError, match="No constructor defined!"):
            type(future)()
