import copy
import pickle

import pytest

import kestro

F32_0_1 = 0.10000000149011612


class TestDepthMap:
    def test_keeps_ragged_rows_and_sets_the_maximum_depth(self):
        depth_map = kestro.DepthMap([[1.0, 2.0], [3.0]], 1.0, 2.0)
        assert depth_map.depths == [[1.0, 2.0], [3.0]]
        assert (depth_map.x, depth_map.y, depth_map.max_depth) == (1.0, 2.0, 100.0)
        assert kestro.DepthMap([], 0.1, 0).x == F32_0_1
        assert kestro.DepthMap([[]], 0, 0).depths == [[]]

    def test_depths_read_as_copies_and_are_replaced_whole(self):
        depth_map = kestro.DepthMap([[1.0]], 1, 1)
        depth_map.depths[0].append(2.0)
        assert depth_map.depths == [[1.0]]
        depth_map.depths = [[4, 5], [], [6]]
        assert depth_map.depths == [[4.0, 5.0], [], [6.0]]
        with pytest.raises(TypeError):
            depth_map.depths = [[1.0], None]
        assert depth_map.depths == [[4.0, 5.0], [], [6.0]]

    @pytest.mark.parametrize("name", ["x", "y", "max_depth"])
    def test_sizes_are_read_only(self, name):
        with pytest.raises(AttributeError):
            setattr(kestro.DepthMap([], 1, 1), name, 2.0)

    @pytest.mark.parametrize("args", [([[1.0], "ab"], 1, 1), ([[1.0]], "1", 1), ("abc", 1, 1), ([[1.0]], 1)])
    def test_arguments_that_fit_no_overload(self, args):
        with pytest.raises(TypeError, match="incompatible constructor arguments"):
            kestro.DepthMap(*args)

    def test_state_and_round_trips(self):
        depth_map = kestro.DepthMap([[1, 2], [3]], 1, 2)
        assert depth_map.__getstate__() == ([[1.0, 2.0], [3.0]], 1.0, 2.0, 100.0)
        restored = kestro.DepthMap.__new__(kestro.DepthMap)
        restored.__setstate__(([[0.5]], 0.1, 3, 50.0))
        assert (restored.depths, restored.x, restored.y, restored.max_depth) == ([[0.5]], F32_0_1, 3.0, 50.0)
        for clone in (pickle.loads(pickle.dumps(restored)), copy.copy(restored), copy.deepcopy(restored)):
            assert clone is not restored
            assert clone.__getstate__() == restored.__getstate__()

    def test_setstate_on_a_live_object_changes_nothing(self):
        depth_map = kestro.DepthMap([[1.0]], 1, 1)
        assert depth_map.__setstate__(([[9.0]], 9, 9, 9)) is None
        assert depth_map.__getstate__() == ([[1.0]], 1.0, 1.0, 100.0)

    @pytest.mark.parametrize(
        "state, error, text",
        [
            (([[1.0]], 1.0, 2.0), IndexError, "tuple index out of range"),
            ((), IndexError, "tuple index out of range"),
            (([[1.0]], "x", 2.0, 3.0), RuntimeError, "Unable to cast Python instance of type <class 'str'>"),
            ((None, 1.0, 2.0, 3.0), RuntimeError, "Unable to cast Python instance of type <class 'NoneType'>"),
            (([[1.0]], 1.0, 2.0, None), RuntimeError, "Unable to cast Python instance of type <class 'NoneType'>"),
            ([[[1.0]], 1.0, 2.0, 3.0], TypeError, "incompatible constructor arguments"),
        ],
    )
    def test_bad_states(self, state, error, text):
        depth_map = kestro.DepthMap.__new__(kestro.DepthMap)
        with pytest.raises(error, match=text.replace("(", r"\(").replace("[", r"\[")):
            depth_map.__setstate__(state)
        # Still uninitialised: a good state now takes effect.
        depth_map.__setstate__(([[7.0]], 1, 2, 3))
        assert depth_map.__getstate__() == ([[7.0]], 1.0, 2.0, 3.0)

    def test_state_may_be_longer_or_a_tuple_subclass(self):
        class State(tuple):
            pass

        depth_map = kestro.DepthMap.__new__(kestro.DepthMap)
        depth_map.__setstate__(State(([[1.0]], 1, 2, 3, "ignored")))
        assert depth_map.__getstate__() == ([[1.0]], 1.0, 2.0, 3.0)


class TestPointCloud:
    def test_points_and_resolution(self):
        cloud = kestro.PointCloud([[0.1, 0, 0]])
        assert cloud.points == [[F32_0_1, 0.0, 0.0]]
        assert cloud.resolution == 0.01
        assert kestro.PointCloud([]).points == []
        assert kestro.PointCloud((), resolution=-1).resolution == -1.0

    def test_points_read_as_copies_and_are_replaced_whole(self):
        cloud = kestro.PointCloud([[1, 2, 3]])
        cloud.points.append([4, 5, 6])
        assert cloud.points == [[1.0, 2.0, 3.0]]
        cloud.points = [[4, 5, 6], [7, 8, 9]]
        assert cloud.points == [[4.0, 5.0, 6.0], [7.0, 8.0, 9.0]]
        with pytest.raises(TypeError):
            cloud.points = [[1, 2]]
        assert len(cloud.points) == 2
        cloud.resolution = 0.05
        assert cloud.resolution == 0.05

    @pytest.mark.parametrize("args", [([[1, 2]],), ([[1, 2, 3, 4]],), ("abc",), ([[1, 2, 3]], "fine"), (None,)])
    def test_arguments_that_fit_no_overload(self, args):
        with pytest.raises(TypeError, match="incompatible constructor arguments"):
            kestro.PointCloud(*args)

    def test_has_no_docstrings_and_is_not_picklable(self):
        assert kestro.PointCloud.__doc__ is None
        assert kestro.PointCloud.points.__doc__ == ""
        cloud = kestro.PointCloud([[1, 2, 3]])
        with pytest.raises(TypeError, match="cannot pickle 'kestro.PointCloud' object"):
            pickle.dumps(cloud)
        with pytest.raises(TypeError, match="cannot pickle"):
            copy.copy(cloud)
