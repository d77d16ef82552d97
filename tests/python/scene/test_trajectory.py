import copy
import json
import math
import os
import pathlib
import pickle
import random
import struct
import subprocess
import sys

import pytest

import kestro
from trajectory_factory import make_trajectory, ramp

SUBNORMAL = 5e-324


def bits(value):
    return struct.pack("<d", value)


def fields(trajectory):
    return (
        trajectory.id,
        trajectory.motion,
        trajectory.duration,
        trajectory.times,
        trajectory.positions,
        trajectory.velocities,
        trajectory.accelerations,
    )


def assert_bitwise_equal(a, b):
    """Fields equal bit for bit (so -0.0 differs from 0.0)."""
    state_a, state_b = a.__getstate__(), b.__getstate__()
    assert state_a[:3] == state_b[:3]
    flat = lambda state: [state[3], *state[4], *(v for rows in state[5:8] for row in rows for v in row)]  # noqa: E731
    assert [bits(v) for v in flat(state_a)] == [bits(v) for v in flat(state_b)]
    assert [len(r) for rows in state_a[5:8] for r in rows] == [len(r) for rows in state_b[5:8] for r in rows]


@pytest.fixture
def odd():
    """A trajectory whose floats need every bit: subnormal, negative zero, extremes, random bits."""
    generator = random.Random(11)
    finite = []
    while len(finite) < 30:
        v = struct.unpack("<d", struct.pack("<Q", generator.getrandbits(64)))[0]
        if math.isfinite(v):
            finite.append(v)
    positions = [[SUBNORMAL, -0.0, 0.1], [1.7976931348623157e308, -2.2250738585072014e-308, 1 / 3]]
    positions += [finite[i : i + 3] for i in range(0, 30, 3)]
    times = [0.1 * k for k in range(len(positions))]
    velocities = [[-v for v in row] for row in positions]
    return make_trajectory(
        times, positions, velocities, positions, duration=0.30000000000000004, id="ïd ✓", motion='pick "place"\n'
    )


def test_empty_trajectory():
    t = kestro.Trajectory(6)
    assert (len(t), t.duration, t.id, t.motion, t.times, t.positions, t.velocities, t.accelerations) == (
        0,
        0.0,
        "",
        "",
        [],
        [],
        [],
        [],
    )
    assert repr(t) == str(t) == "<kestro.Trajectory with duration=0 [s]>"
    assert t.__getstate__() == (6, "", "", 0.0, [], [], [], [])
    assert not hasattr(t, "__dict__")


@pytest.mark.parametrize("dofs", [-1, 2.5, None, "3"])
def test_constructor_refuses_non_counts(dofs):
    with pytest.raises(TypeError):
        kestro.Trajectory(dofs)


def test_signatures_and_docstrings():
    T = kestro.Trajectory
    assert T.__init__.__doc__ == (
        "__init__(self: kestro.Trajectory, degrees_of_freedom: int) -> None\n\n"
        "Create an empty trajectory with the given degrees of freedom\n\nParameter ``dofs``:\n"
        "    The degrees of freedom of the joint space.\n"
    )
    first_lines = {
        "from_json": "from_json(json: str) -> kestro.Trajectory",
        "from_json_file": "from_json_file(file: os.PathLike) -> kestro.Trajectory",
        "front": "front(self: kestro.Trajectory) -> kestro.State",
        "at_time": "at_time(self: kestro.Trajectory, time: float) -> tuple",
        "get_step_closest_to": "get_step_closest_to(self: kestro.Trajectory, position: list[float]) -> int",
        "update_first_position": "update_first_position(self: kestro.Trajectory, joint_position: list[float]) -> None",
        "append": "append(self: kestro.Trajectory, other: kestro.Trajectory) -> None",
        "__iadd__": "__iadd__(self: kestro.Trajectory, arg0: kestro.Trajectory) -> kestro.Trajectory",
        "slice": "slice(self: kestro.Trajectory, start: int, steps: int) -> kestro.Trajectory",
        "scale": "scale(self: kestro.Trajectory, speed: float, keep_delta_time: bool = True) -> kestro.Trajectory",
        "filter_path": "filter_path(self: kestro.Trajectory, max_distance: list[float]) -> list[list[float]]",
        "to_json_file": "to_json_file(self: kestro.Trajectory, file: os.PathLike) -> None",
        "__getstate__": "__getstate__(self: kestro.Trajectory) -> tuple",
        "__setstate__": "__setstate__(self: kestro.Trajectory, arg0: tuple) -> None",
    }
    for name, line in first_lines.items():
        assert getattr(T, name).__doc__.splitlines()[0] == line
    for bare in ("at_time", "__iadd__", "__repr__", "__getstate__", "__setstate__"):
        assert getattr(T, bare).__doc__.count("\n") == 1, bare
    assert T.max_acceleration.__doc__ == (
        "Get the maximum acceleration along the trajectory for each degree of\nfreedom individually\n\n"
        "Returns:\n    Config The maximum acceleration value for each degree of freedom\n    across the trajectory."
    )
    assert T.min_velocity.__doc__.startswith("Get the minimum velocity along the trajectory for each degree of\n")
    assert T.times.__doc__.endswith("of the Planner class, but might deviate at the final step.")
    assert T.to_json.__doc__ == "to_json(self: kestro.Trajectory) -> str\n\nSerializes a trajectory to a json string.\n"
    assert T.append.__doc__.endswith("to append to is\n    already non-empty.\n")


@pytest.mark.parametrize(
    "name",
    [
        "duration",
        "times",
        "positions",
        "velocities",
        "accelerations",
        "min_position",
        "max_position",
        "min_velocity",
        "max_velocity",
        "min_acceleration",
        "max_acceleration",
    ],
)
def test_read_only_properties(name):
    with pytest.raises(AttributeError):
        setattr(kestro.Trajectory(1), name, [])


def test_reads_are_copies():
    t = ramp()
    t.positions[0][0] = 99.0
    t.times.append(7.0)
    state = t.front()
    state.position = [5.0, 5.0]
    assert (t.positions[0], len(t), t.front().position) == ([0.0, 0.0], 5, [0.0, 0.0])
    assert t.back().time == 2.0 and t.back().position == [2.0, 4.0]


def test_text_and_identity_fields():
    t = make_trajectory([0.0, 1234567.0], [[0.0], [1.0]])
    assert repr(t) == "<kestro.Trajectory with duration=1.23457e+06 [s]>"
    t.id, t.motion = "ïd", "move"
    assert (t.id, t.motion) == ("ïd", "move")
    with pytest.raises(TypeError):
        t.id = 5
    assert t.id == "ïd"


def test_in_place_addition_is_the_same_object_and_appends():
    t, other = ramp(3), ramp(3)
    alias = t
    t += other
    assert t is alias
    assert t.times == [0.0, 0.5, 1.0, 1.5, 2.0] and t.duration == 2.0
    assert t.positions[-1] == [1.0, 2.0]  # the appended copy starts where its own time zero is
    assert t.append(other) is None and len(t) == 7
    with pytest.raises(TypeError, match="unsupported operand"):
        t += None
    with pytest.raises(TypeError):
        t.append(None)
    assert len(t) == 7


def test_self_append():
    t = ramp(3)
    t.append(t)
    assert t.times == [0.0, 0.5, 1.0, 1.5, 2.0]
    t += t
    assert len(t) == 9 and t.duration == 4.0 and t.times[-1] == 4.0


def test_append_refuses_other_degrees_of_freedom():
    t = ramp(3, dofs=2)
    with pytest.raises(kestro.KestroError, match="3 degrees of freedom instead of 2"):
        t.append(ramp(3, dofs=3))
    assert len(t) == 3


def test_derived_trajectories_are_new_and_leave_the_original():
    t = ramp(5)
    before = t.__getstate__()
    for derived in (t.reverse(), t.slice(1, 3), t.scale(2.0), t.scale(0.5, False)):
        assert derived is not t
    assert t.__getstate__() == before


def test_reverse():
    t = make_trajectory(
        [0.0, 1.0, 3.0], [[0.0], [1.0], [4.0]], [[0.0], [2.0], [1.0]], [[1.0], [0.0], [-1.0]], motion="m"
    )
    r = t.reverse()
    assert r.times == [0.0, 2.0, 3.0] and r.duration == 3.0 and r.motion == "m"
    assert r.positions == [[4.0], [1.0], [0.0]]
    assert r.velocities == [[-1.0], [-2.0], [-0.0]]
    assert r.accelerations == [[-1.0], [0.0], [1.0]]


def test_slice():
    t = ramp(5)
    s = t.slice(1, 3)
    assert s.times == [0.0, 0.5, 1.0] and s.duration == 1.0
    assert s.positions == t.positions[1:4]
    assert len(t.slice(5, 0)) == 0
    for start, steps in ((4, 2), (6, 0), (2**64 - 1, 2), (1, 2**64 - 1)):
        with pytest.raises(kestro.KestroError, match="lie outside"):
            t.slice(start, steps)
    for start, steps in ((-1, 1), (0.5, 1), (0, -1)):
        with pytest.raises(TypeError):
            t.slice(start, steps)


def test_scale_stretches_time():
    t = make_trajectory([0.0, 1.0], [[0.0], [1.0]], [[0.0], [2.0]], [[1.0], [3.0]])
    s = t.scale(2.0, False)
    assert (s.times, s.duration, s.positions, s.velocities, s.accelerations) == (
        [0.0, 0.5],
        0.5,
        [[0.0], [1.0]],
        [[0.0], [4.0]],
        [[4.0], [12.0]],
    )


def test_scale_keeps_the_time_step_by_default():
    t = make_trajectory([0.0, 0.1, 0.2, 0.3, 0.4], [[0.0], [0.1], [0.2], [0.3], [0.4]], [[1.0]] * 5)
    slow = t.scale(0.5)
    assert len(slow) == 9 and slow.duration == pytest.approx(0.8)
    assert slow.times == pytest.approx([0.1 * k for k in range(9)])
    assert [p[0] for p in slow.positions] == pytest.approx([0.05 * k for k in range(9)])
    assert [v[0] for v in slow.velocities] == pytest.approx([0.5] * 9)
    fast = t.scale(2.0)
    assert fast.times == pytest.approx([0.0, 0.1, 0.2]) and fast.positions[-1] == [0.4]
    uneven = t.scale(1.5)  # 0.2667 s: the last step is shorter
    assert uneven.times == pytest.approx([0.0, 0.1, 0.2, 0.4 / 1.5])


@pytest.mark.parametrize("speed", [0.0, -1.0, float("nan"), float("inf"), -float("inf")])
def test_scale_refuses_bad_speeds(speed):
    with pytest.raises(kestro.KestroError, match=r"scale: the speed is \S+, not positive and finite"):
        ramp().scale(speed)


def test_scale_bounds_the_number_of_steps():
    with pytest.raises(kestro.KestroError, match="more than 1000000 steps"):
        ramp().scale(1e-6)
    with pytest.raises(kestro.KestroError, match="too large"):
        ramp().scale(1e-308, False)
    assert len(ramp().scale(1e-6, False)) == 5


def quintic(t):
    c = [0.3, -1.0, 0.5, 2.0, -1.5, 0.25]
    p = sum(ci * t**i for i, ci in enumerate(c))
    v = sum(i * ci * t ** (i - 1) for i, ci in enumerate(c) if i)
    a = sum(i * (i - 1) * ci * t ** (i - 2) for i, ci in enumerate(c) if i > 1)
    return p, v, a


def test_at_time_follows_the_motion_between_steps():
    times = [0.0, 0.4, 1.0, 1.3]
    samples = [quintic(t) for t in times]
    t = make_trajectory(
        times,
        [[s[0], 2 * s[0]] for s in samples],
        [[s[1], 2 * s[1]] for s in samples],
        [[s[2], 2 * s[2]] for s in samples],
    )
    for time in (0.0, 0.1, 0.4, 0.77, 1.29):
        result = t.at_time(time)
        assert type(result) is tuple and len(result) == 3
        expected = quintic(time)
        for values, value in zip(result, expected):
            assert values == pytest.approx([value, 2 * value], abs=1e-12)
    # exact at the steps, held outside the time span
    assert t.at_time(0.4) == (t.positions[1], t.velocities[1], t.accelerations[1])
    assert t.at_time(-3.0) == (t.positions[0], t.velocities[0], t.accelerations[0])
    assert t.at_time(99.0) == (t.positions[-1], t.velocities[-1], t.accelerations[-1])


def test_at_time_edge_cases():
    assert make_trajectory([0.0, 1.0], [[], []], dofs=0).at_time(0.5) == ([], [], [])
    with pytest.raises(kestro.KestroError, match="no steps"):
        kestro.Trajectory(6).at_time(0.0)
    with pytest.raises(kestro.KestroError, match="not a number"):
        ramp().at_time(float("nan"))
    repeated = make_trajectory([0.0, 1.0, 1.0, 2.0], [[0.0], [1.0], [5.0], [6.0]])
    assert repeated.at_time(1.0)[0] == [5.0]


def test_extremes_closest_step_and_first_position():
    t = make_trajectory(
        [0.0, 1.0, 2.0],
        [[0.0, 5.0], [3.0, -1.0], [1.0, 2.0]],
        [[1.0, 0.0], [-2.0, 4.0], [0.5, 0.5]],
        [[0.0, 0.0], [9.0, -9.0], [1.0, 1.0]],
    )
    assert (t.min_position, t.max_position) == ([0.0, -1.0], [3.0, 5.0])
    assert (t.min_velocity, t.max_velocity) == ([-2.0, 0.0], [1.0, 4.0])
    assert (t.min_acceleration, t.max_acceleration) == ([0.0, -9.0], [9.0, 1.0])
    assert t.get_step_closest_to([2.5, 0.0]) == 1 and t.get_step_closest_to([0.0, 4.0]) == 0
    t.update_first_position([7.0, 8.0])
    assert t.positions[0] == [7.0, 8.0] and t.max_position == [7.0, 8.0]
    for call in (lambda: t.get_step_closest_to([1.0]), lambda: t.update_first_position([1.0, 2.0, 3.0])):
        with pytest.raises(kestro.KestroError, match="degrees of freedom"):
            call()
    with pytest.raises(kestro.KestroError, match="no steps"):
        kestro.Trajectory(2).min_position


def test_filter_path():
    corner = [[float(k), 0.0] for k in range(5)] + [[4.0, float(k)] for k in range(1, 5)]
    t = make_trajectory([0.1 * k for k in range(len(corner))], corner)
    assert t.filter_path([0.01, 0.01]) == [[0.0, 0.0], [4.0, 0.0], [4.0, 4.0]]
    assert t.filter_path([10.0, 10.0]) == [[0.0, 0.0], [4.0, 4.0]]
    # a straight path needs no intermediate waypoint, however unevenly it is sampled
    line = make_trajectory([0.0, 1.0, 2.0, 3.0], [[0.0], [0.1], [0.9], [1.0]])
    assert line.filter_path([0.0]) == [[0.0], [1.0]]
    assert kestro.Trajectory(2).filter_path([0.1, 0.1]) == []
    with pytest.raises(kestro.KestroError, match="max_distance has 1 values"):
        t.filter_path([0.1])
    with pytest.raises(kestro.KestroError, match="at least zero"):
        t.filter_path([0.1, -1.0])


def test_filtered_waypoints_stay_within_the_distance():
    times = [0.01 * k for k in range(300)]
    positions = [[math.sin(3 * s), math.cos(2 * s), s] for s in times]
    limit = [0.02, 0.05, 0.001]
    waypoints = make_trajectory(times, positions).filter_path(limit)
    assert waypoints[0] == positions[0] and waypoints[-1] == positions[-1] and 2 < len(waypoints) < 100
    # every step lies within the limit of the line between the waypoints around it, placed on that
    # line by its share of the path length between them
    index = [positions.index(w) for w in waypoints]
    length = [0.0]
    for a, b in zip(positions, positions[1:]):
        length.append(length[-1] + math.dist(a, b))
    for a, b in zip(index, index[1:]):
        for k in range(a + 1, b):
            share = (length[k] - length[a]) / (length[b] - length[a])
            for j in range(3):
                on_line = positions[a][j] + share * (positions[b][j] - positions[a][j])
                assert abs(on_line - positions[k][j]) <= limit[j] + 1e-12


MALFORMED = {
    "short step lists": dict(times=[0.0, 1.0], positions=[[0.0]]),
    "short row": dict(times=[0.0, 1.0], positions=[[0.0, 1.0], [2.0]]),
    "long row": dict(times=[0.0], positions=[[0.0, 1.0, 2.0]], dofs=2),
    "times decrease": dict(times=[1.0, 0.0], positions=[[0.0, 0.0], [1.0, 1.0]]),
}
OPERATIONS = {
    "front": lambda t: t.front(),
    "back": lambda t: t.back(),
    "at_time": lambda t: t.at_time(0.5),
    "min_position": lambda t: t.min_position,
    "max_acceleration": lambda t: t.max_acceleration,
    "get_step_closest_to": lambda t: t.get_step_closest_to([0.0, 0.0]),
    "update_first_position": lambda t: t.update_first_position([0.0, 0.0]),
    "reverse": lambda t: t.reverse(),
    "append": lambda t: t.append(t),
    "append to": lambda t: kestro.Trajectory(2).append(t),
    "slice": lambda t: t.slice(0, 1),
    "scale": lambda t: t.scale(0.5),
    "filter_path": lambda t: t.filter_path([0.1, 0.1]),
    "as_table": lambda t: t.as_table(),
    "from_trajectory": lambda t: kestro.PathCommand.from_trajectory(t, [0.1, 0.1]),
}


@pytest.mark.parametrize("operation", OPERATIONS)
@pytest.mark.parametrize("malformed", MALFORMED)
def test_malformed_trajectories_are_refused(malformed, operation):
    fields = dict(MALFORMED[malformed])
    positions = fields.pop("positions")
    t = make_trajectory(
        fields.pop("times"),
        positions,
        [list(r) for r in positions],
        [list(r) for r in positions],
        dofs=fields.pop("dofs", 2),
    )
    before = t.__getstate__()
    with pytest.raises(kestro.KestroError):
        OPERATIONS[operation](t)
    assert t.__getstate__() == before
    assert len(t) == len(before[4]) and repr(t)  # what reads no step still works


def test_pickle_copy_and_deepcopy_are_bit_for_bit_and_independent(odd):
    clones = [pickle.loads(pickle.dumps(odd, protocol=p)) for p in range(2, pickle.HIGHEST_PROTOCOL + 1)]
    for clone in (*clones, copy.copy(odd), copy.deepcopy(odd)):
        assert clone is not odd and type(clone) is kestro.Trajectory
        assert_bitwise_equal(clone, odd)
        assert (clone.id, clone.motion) == ("ïd ✓", 'pick "place"\n')
        clone.id = "changed"
        clone.update_first_position([1.0, 2.0, 3.0])
        assert odd.id == "ïd ✓" and bits(odd.positions[0][0]) == bits(SUBNORMAL)
    assert odd.__getstate__()[0] == 3


def test_state_takes_any_tuple_and_ignores_extra_elements():
    class Tuple(tuple):
        pass

    t = kestro.Trajectory.__new__(kestro.Trajectory)
    t.__setstate__(Tuple((1, "a", "b", 2.0, [0.0, 2], [[1.0], [2]], [[0.0], [0.0]], [[0.0], [0.0]], "ninth")))
    assert (t.id, t.motion, t.duration, t.times, t.positions, len(t)) == ("a", "b", 2.0, [0.0, 2.0], [[1.0], [2.0]], 2)
    assert t.at_time(1.0)[0] == [1.5]
    # on an object that already has a value nothing changes
    assert t.__setstate__((4, "x", "y", 1.0, [], [], [], [])) is None
    assert t.id == "a" and len(t) == 2


@pytest.mark.parametrize(
    "state, error",
    [
        ([1, "", "", 0.0, [], [], [], []], TypeError),
        ((1, "", "", 0.0, [], [], []), IndexError),
        ((), IndexError),
        ((-1, "", "", 0.0, [], [], [], []), RuntimeError),
        ((2.5, "", "", 0.0, [], [], [], []), RuntimeError),
        ((1, "", "", "late", []), RuntimeError),  # the bad element 3 comes before the missing element 5
        ((1, "", "", 0.0, [], [[0.0], ["x"]]), RuntimeError),
        ((1, "", "", 0.0, "text", [], [], []), RuntimeError),
        ((1, 5, "", 0.0, [], [], [], []), RuntimeError),
    ],
)
def test_state_errors_come_in_element_order(state, error):
    t = kestro.Trajectory.__new__(kestro.Trajectory)
    with pytest.raises(error) as caught:
        t.__setstate__(state)
    if error is RuntimeError:
        assert str(caught.value).startswith("Unable to cast Python instance of type ")
    t.__setstate__((2, "now", "", 0.0, [], [], [], []))  # still without a value, so this one applies
    assert t.id == "now"


def test_text_that_is_not_utf8():
    t = ramp()
    t.id = b"bad \xff"
    with pytest.raises(UnicodeDecodeError):
        t.id
    with pytest.raises(UnicodeDecodeError):
        pickle.dumps(t)
    with pytest.raises(kestro.KestroError, match="id is not valid UTF-8"):
        t.to_json()
    t.id = "fine"
    assert pickle.loads(pickle.dumps(t)).id == "fine"


def test_json_round_trip_is_bit_for_bit(odd):
    text = odd.to_json()
    assert_bitwise_equal(kestro.Trajectory.from_json(text), odd)
    # a standard JSON document with the fields under their own names
    document = json.loads(text)
    assert document["degrees_of_freedom"] == 3 and document["id"] == "ïd ✓"
    assert [bits(v) for v in document["positions"][0]] == [bits(SUBNORMAL), bits(-0.0), bits(0.1)]
    assert kestro.Trajectory.from_json(json.dumps(document, indent=2)).positions == odd.positions


def test_json_of_an_empty_trajectory():
    text = kestro.Trajectory(4).to_json()
    assert json.loads(text) == {
        "id": "",
        "motion": "",
        "degrees_of_freedom": 4,
        "duration": 0.0,
        "times": [],
        "positions": [],
        "velocities": [],
        "accelerations": [],
    }
    assert kestro.Trajectory.from_json(text).__getstate__() == (4, "", "", 0.0, [], [], [], [])


def test_json_reader_is_lenient_only_where_harmless():
    document = {
        "degrees_of_freedom": 1,
        "duration": 1,
        "times": [0, 1],
        "positions": [[0], [1]],
        "velocities": [[0], [0]],
        "accelerations": [[0], [0]],
        "extra": {"a": [1, True, None, "x"]},
    }
    t = kestro.Trajectory.from_json(json.dumps(document))
    assert (t.id, t.motion, t.duration, t.positions) == ("", "", 1.0, [[0.0], [1.0]])


@pytest.mark.parametrize(
    "text, message",
    [
        ("", "a JSON object"),
        ("[]", "a JSON object"),
        ('{"degrees_of_freedom": 1', "expected ',' or '}'"),
        ('{"degrees_of_freedom": -1}', "whole number"),
        ('{"degrees_of_freedom": 1.0}', "whole number"),
        ('{"degrees_of_freedom": 18446744073709551616}', "whole number"),
        ('{"degrees_of_freedom": 1, "duration": 0.0, "times": []}', 'no "positions"'),
        ('{"id": 5}', '"id" must be a text'),
        ('{"times": [1, "2"]}', "a number is expected"),
        ('{"times": [1e999]}', "out of the range"),
        ('{"times": [01]}', "expected ',' or ']'"),
        ('{"times": [1.]}', "no digits after its point"),
        ('{"times": [NaN]}', "a number is expected"),
        ('{"positions": [1.0]}', "must be a list of numbers"),
        ('{"id": "\\x"}', "not valid"),
        (b'{"id": "\xff"}', "not valid"),
        ('{"extra": ' + "[" * 1000 + "]" * 1000 + "}", "nested too deeply"),
        ('{"extra": tru}', "unknown value"),
        ("{} {}", "after the document"),
    ],
)
def test_json_reader_refuses_bad_documents(text, message):
    with pytest.raises(kestro.KestroError, match=message):
        kestro.Trajectory.from_json(text)


@pytest.mark.parametrize("value", [float("nan"), float("inf"), -float("inf")])
def test_json_refuses_what_it_cannot_hold(value):
    with pytest.raises(kestro.KestroError, match="not finite"):
        make_trajectory([0.0], [[value]]).to_json()


@pytest.mark.parametrize("kind", [str, pathlib.Path, lambda p: str(p).encode()])
def test_json_files(tmp_path, odd, kind):
    path = kind(tmp_path / "trajectory.json")
    assert odd.to_json_file(path) is None
    assert_bitwise_equal(kestro.Trajectory.from_json_file(path), odd)
    assert (tmp_path / "trajectory.json").read_text(encoding="utf-8") == odd.to_json()


def test_file_errors(tmp_path):
    with pytest.raises(kestro.KestroError, match="cannot open"):
        kestro.Trajectory.from_json_file(tmp_path / "missing.json")
    with pytest.raises(kestro.KestroError, match="cannot"):
        kestro.Trajectory.from_json_file(tmp_path)
    with pytest.raises(kestro.KestroError, match="cannot open"):
        ramp().to_json_file(tmp_path / "no" / "such" / "dir.json")
    with pytest.raises(kestro.KestroError, match="cannot open"):
        ramp().to_json_file(tmp_path)
    (tmp_path / "bad.json").write_text("{", encoding="utf-8")
    with pytest.raises(kestro.KestroError, match="from_json"):
        kestro.Trajectory.from_json_file(tmp_path / "bad.json")
    with pytest.raises(TypeError):
        ramp().to_json_file(5)


@pytest.mark.skipif(not pathlib.Path("/dev/full").exists(), reason="needs /dev/full")
def test_a_device_is_no_file_to_write():
    with pytest.raises(kestro.KestroError, match="cannot open /dev/full: it is a character device"):
        ramp(2000, 7).to_json_file("/dev/full")


# A file-size limit makes the write fail part way, as a full disk would.
FAILED_WRITE = r"""
import resource, signal, sys
from trajectory_factory import ramp
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))
import kestro
try:
    ramp(2000, 7).to_json_file(sys.argv[1])
except kestro.KestroError as error:
    print(error)
"""


def test_a_failed_write_is_reported_and_keeps_the_old_file(tmp_path):
    target = tmp_path / "trajectory.json"
    target.write_text("precious")
    process = subprocess.run(
        [sys.executable, "-c", FAILED_WRITE, str(target)],
        capture_output=True,
        text=True,
        timeout=60,
        cwd=pathlib.Path(__file__).parent,
    )
    assert process.returncode == 0, process.stderr
    assert f"cannot write {target}" in process.stdout
    assert target.read_text() == "precious"
    assert os.listdir(tmp_path) == ["trajectory.json"]


def test_table():
    t = make_trajectory([0.0, 0.25], [[1.0, -0.5], [12.345678, 0.0]])
    assert t.as_table() == (
        "  step   time [s]          q1          q2\n"
        "     0     0.0000      1.0000     -0.5000\n"
        "     1     0.2500     12.3457      0.0000\n"
    )
    assert kestro.Trajectory(1).as_table() == "  step   time [s]          q1\n"


# In a process of its own, measuring how far its peak memory grows: a count that nothing backs
# must not decide how much memory an operation takes.
ABSURD_SIZES = r"""
import json, resource, sys
import kestro

def outcome(call):
    try:
        result = call()
        return ["ok", len(result)] if isinstance(result, str) else ["ok", None]
    except Exception as error:
        return [type(error).__name__, str(error)]

def document(dofs):
    return json.dumps({"id": "", "motion": "", "degrees_of_freedom": dofs, "duration": 1.0, "times": [0.0, 1.0],
                       "positions": [[0.0], [1.0]], "velocities": [[0.0], [0.0]], "accelerations": [[0.0], [0.0]]})

before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
results = {
    "at_time": outcome(lambda: kestro.Trajectory.from_json(document(250_000_000)).at_time(0.1)),
    "at_time, 2**64 - 1": outcome(lambda: kestro.Trajectory.from_json(document(2**64 - 1)).at_time(0.1)),
    "at_time, empty": outcome(lambda: kestro.Trajectory(2**64 - 1).at_time(0.1)),
    "as_table, empty": outcome(lambda: kestro.Trajectory(10**8).as_table()),
}
results["growth"] = (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before) * 1024
print(json.dumps(results))
"""


def test_absurd_degrees_of_freedom_take_no_memory(tmp_path):
    script = tmp_path / "absurd.py"
    script.write_text(ABSURD_SIZES)
    process = subprocess.run([sys.executable, str(script)], capture_output=True, timeout=120)
    assert process.returncode == 0, process.stderr.decode()
    results = json.loads(process.stdout)
    for case in ("at_time", "at_time, 2**64 - 1"):
        kind, message = results[case]
        assert kind == "KestroError" and "does not have one value per degree of freedom" in message, case
    assert results["at_time, empty"][0] == "KestroError" and "no steps" in results["at_time, empty"][1]
    assert results["as_table, empty"] == ["ok", 12 * 1001 + 17 + 1]
    assert results["growth"] < 256 * 2**20


def test_table_without_steps_names_at_most_a_thousand_joints():
    assert (
        kestro.Trajectory(1000).as_table()
        == "  step   time [s]" + "".join(f"{f'q{j}':>12}" for j in range(1, 1001)) + "\n"
    )
    header = kestro.Trajectory(10**8).as_table()
    assert header.startswith("  step   time [s]          q1          q2")
    assert header.endswith("       q999         ...  q100000000\n")
    # Steps back every column they fill.
    wide = make_trajectory([0.0], [[0.5] * 1500])
    assert wide.as_table().splitlines()[0].endswith("      q1500")
