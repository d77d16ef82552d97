import copy
import pickle

import pytest

import kestro


def bound_classes(scope, prefix):
    for name, value in vars(scope).items():
        if isinstance(value, type) and hasattr(value, "_pybind11_conduit_v1_") and value.__qualname__ == prefix + name:
            yield value
            yield from bound_classes(value, value.__qualname__ + ".")


def test_every_bound_class_is_guarded():
    classes = list(bound_classes(kestro, ""))
    assert classes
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
