import copy
import inspect
import pickle

import pytest

import kestro
import kestro.robots


def bound_classes(scope, prefix):
    for name, value in vars(scope).items():
        if isinstance(value, type) and hasattr(value, "_pybind11_conduit_v1_") and value.__qualname__ == prefix + name:
            yield value
            yield from bound_classes(value, value.__qualname__ + ".")


def every_bound_class():
    """The classes of the module and of its submodules (kestro.robots, ...)."""
    yield from bound_classes(kestro, "")
    for value in vars(kestro).values():
        if inspect.ismodule(value) and value.__name__.startswith("kestro."):
            yield from bound_classes(value, "")


def test_every_bound_class_is_guarded():
    classes = list(every_bound_class())
    assert kestro.robots.ABBYuMiIRB14000.Arm in classes and kestro.robots.CustomRobot in classes
    for cls in classes:
        assert "__reduce_ex__" in vars(cls), cls


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
def test_old_protocols_pickle_instead_of_aborting(protocol):
    trajectory = kestro.Trajectory(2)
    trajectory.id = "old protocol"
    restored = pickle.loads(pickle.dumps(trajectory, protocol=protocol))
    assert type(restored) is kestro.Trajectory and restored.id == "old protocol"
    assert copy.copy(trajectory).id == "old protocol"


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
def test_unpicklable_class_raises_type_error_at_every_protocol(protocol):
    state = kestro.State()
    with pytest.raises(TypeError, match="cannot pickle 'kestro.State' object|cannot pickle 'State' object"):
        pickle.dumps(state, protocol=protocol)


def classes_with_properties():
    for cls in every_bound_class():
        # Static properties (an enumeration's `__members__`) read no instance.
        names = [name for name, value in vars(cls).items() if type(value) is property]
        if names:
            yield pytest.param(cls, names, id=cls.__qualname__)


@pytest.mark.parametrize("cls, names", classes_with_properties())
def test_uninitialised_object_refuses_use_instead_of_reading_raw_memory(cls, names):
    empty = cls.__new__(cls)
    for name in names:
        with pytest.raises(RuntimeError, match="^This kestro object is not initialised"):
            getattr(empty, name)


def test_failed_setstate_leaves_an_object_that_refuses_use():
    waypoint = kestro.Waypoint.__new__(kestro.Waypoint)
    with pytest.raises(IndexError):
        waypoint.__setstate__(([1.0],))
    with pytest.raises(RuntimeError, match="not initialised"):
        waypoint.position
    with pytest.raises(RuntimeError, match="not initialised"):
        kestro.Frame() * kestro.Frame.__new__(kestro.Frame)
    waypoint.__setstate__(([1.0], [0.0], [0.0]))
    assert waypoint.position == [1.0]
