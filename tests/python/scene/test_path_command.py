import pickle

import pytest

import kestro
from trajectory_factory import make_trajectory

PathCommand = kestro.PathCommand
SegmentCommand = kestro.PathCommand.SegmentCommand


def corner():
    """Three waypoints: the start, the corner and the end."""
    positions = [[float(k), 0.0] for k in range(5)] + [[4.0, float(k)] for k in range(1, 4)]
    return make_trajectory([0.1 * k for k in range(len(positions))], positions)


@pytest.fixture
def command():
    return PathCommand.from_trajectory(corner(), [0.01, 0.01])


def test_classes_and_docstrings():
    for cls, name in ((PathCommand, "kestro.PathCommand"), (SegmentCommand, "kestro.SegmentCommand")):
        with pytest.raises(TypeError, match=f"^{name}: No constructor defined!$"):
            cls()
    assert (SegmentCommand.__qualname__, SegmentCommand.__module__) == ("PathCommand.SegmentCommand", "kestro")
    assert not hasattr(kestro, "SegmentCommand")
    assert PathCommand.__doc__ == "Represents a robot path that can be followed by a robot controller"
    assert SegmentCommand.__doc__ == "Represents a single segment of a robot path command"
    docs = {
        SegmentCommand.goal: "The goal joint position of this segment [rad]",
        SegmentCommand.blending: "Distance around waypoints for blending [m]",
        SegmentCommand.max_speed: "Relative max. Cartesian speed",
        SegmentCommand.is_cartesian_linear: "Whether this segment is linear in Cartesian space",
        PathCommand.start: "The start joint position of this path",
        PathCommand.segments: "Segments of this path",
        PathCommand.length: "Get total length of the path",
        PathCommand.cumulative_lengths: "Get list of cumulative lengths (Euclidian distance) between the start\n"
        "and segment goal",
    }
    for prop, doc in docs.items():
        assert prop.__doc__ == doc
    assert PathCommand.segments.fget.__doc__.startswith(
        "(arg0: kestro.PathCommand) -> list[kestro.PathCommand.SegmentCommand]"
    )
    assert PathCommand.from_trajectory.__doc__ == (
        "from_trajectory(trajectory: kestro.Trajectory, max_distance: list[float]) -> kestro.PathCommand\n\n"
        "Convert a trajectory to a path command\n"
    )


def test_from_trajectory(command):
    assert command.start == [0.0, 0.0]
    assert [s.goal for s in command.segments] == [[4.0, 0.0], [4.0, 3.0]]
    assert [(s.blending, s.max_speed, s.is_cartesian_linear) for s in command.segments] == [(0.0, 1.0, False)] * 2
    assert command.length == 7.0 and command.cumulative_lengths == [4.0, 7.0]
    assert PathCommand.from_trajectory(corner(), (1, 1)) is not PathCommand.from_trajectory(corner(), [1.0, 1.0])


def test_from_trajectory_takes_a_snapshot():
    trajectory = corner()
    command = PathCommand.from_trajectory(trajectory, [0.01, 0.01])
    trajectory.update_first_position([-1.0, -1.0])
    trajectory += corner()
    assert command.start == [0.0, 0.0] and len(command.segments) == 2


@pytest.mark.parametrize(
    "trajectory, max_distance", [(None, [0.1]), ("t", [0.1]), (corner(), "ab"), (corner(), [0.1, "x"])]
)
def test_from_trajectory_refuses_wrong_types(trajectory, max_distance):
    with pytest.raises(TypeError):
        PathCommand.from_trajectory(trajectory, max_distance)


def test_from_trajectory_library_errors():
    with pytest.raises(kestro.KestroError, match="no steps"):
        PathCommand.from_trajectory(kestro.Trajectory(2), [0.1, 0.1])
    with pytest.raises(kestro.KestroError, match="max_distance"):
        PathCommand.from_trajectory(corner(), [0.1])


def test_text_form(command):
    assert repr(command) == str(command) == ("<kestro.PathCommand with 2 segments:\n  [0, 0]\n  [4, 0]\n  [4, 3]\n>")
    command.start = [0.1, -0.0, 12345.6, 0.00001]
    segment = command.segments[0]
    command.segments = [segment]
    assert repr(command) == "<kestro.PathCommand with 1 segments:\n  [0.1, -0, 1.235e+04, 1e-05]\n  [4, 0]\n>"
    other = command.segments[0]
    other.blending, other.max_speed, other.is_cartesian_linear = 0.5, 0.2, True
    command.segments = [segment, other]
    assert repr(command).endswith("  [4, 0]\n  [4, 0]\n>")
    segment.goal = []
    command.start = []
    command.segments = [segment]
    assert repr(command) == "<kestro.PathCommand with 1 segments:\n  []\n  []\n>"
    command.segments = []
    assert repr(command) == "<kestro.PathCommand with 0 segments:\n  []\n>"


def test_segments_are_copies_both_ways(command):
    first = command.segments[0]
    first.blending = 0.3
    first.goal = [9.0, 9.0]
    assert command.segments[0].blending == 0.0 and command.segments[0].goal == [4.0, 0.0]
    command.segments = (first, first)  # any sequence; the same object twice gives two segments
    first.max_speed = 0.1
    stored = command.segments
    assert [(s.goal, s.blending, s.max_speed) for s in stored] == [([9.0, 9.0], 0.3, 1.0)] * 2
    stored[0].is_cartesian_linear = True
    assert command.segments[1].is_cartesian_linear is False and command.segments[0].is_cartesian_linear is False
    assert command.segments[0] is not command.segments[0]


def test_lengths_are_measured_at_every_read(command):
    segments = command.segments
    segments[1].goal = [4.0, 6.0]
    command.segments = segments
    assert command.length == 10.0 and command.cumulative_lengths == [4.0, 10.0]
    command.segments = []
    assert command.length == 0.0 and command.cumulative_lengths == []
    for name in ("length", "cumulative_lengths"):
        with pytest.raises(AttributeError):
            setattr(command, name, 1.0)


def test_goals_that_do_not_fit_the_start_are_refused(command):
    command.start = [0.0]
    with pytest.raises(kestro.KestroError, match="segment 0 has 2 values but the start has 1"):
        command.length
    with pytest.raises(kestro.KestroError):
        command.cumulative_lengths


@pytest.mark.parametrize(
    "name, value",
    [("start", "12"), ("start", [1.0, None]), ("segments", [None]), ("segments", "ab"), ("segments", [1.0])],
)
def test_setters_keep_the_old_value_on_wrong_types(command, name, value):
    before = repr(command)
    with pytest.raises(TypeError):
        setattr(command, name, value)
    assert repr(command) == before


def test_segment_fields_are_typed(command):
    segment = command.segments[0]
    with pytest.raises(TypeError):
        segment.goal = "12"
    with pytest.raises(TypeError):
        segment.blending = "x"
    assert segment.goal == [4.0, 0.0]


def test_neither_class_pickles(command):
    for value in (command, command.segments[0]):
        with pytest.raises(TypeError, match="cannot pickle"):
            pickle.dumps(value)
