"""LinearPath, CircularPath and Path: geometry against hand-computed poses, sharing of segments,
operators and refusals."""

import gc
import math

import pytest

from kestro import CircularPath, Frame, LinearPath, Path
from kestro.exceptions import KestroError

from conftest import import_probe

PI = math.pi


def pose(x, y, z, yaw=0.0):
    return Frame.from_euler(x, y, z, 0.0, 0.0, yaw)


def assert_pose(actual, expected, tolerance=1e-12):
    assert max(abs(a - b) for a, b in zip(actual.matrix, expected.matrix)) < tolerance, (actual, expected)


def heading(path, s, h=1e-7):
    a, b = path.position(s - h).translation, path.position(s + h).translation
    d = [q - p for p, q in zip(a, b)]
    n = math.sqrt(sum(v * v for v in d))
    return [v / n for v in d]


class TestGeometry:
    def test_line_moves_linearly_and_turns_by_slerp(self):
        path = Path(LinearPath(pose(0, 0, 0), pose(3, 4, 0, PI / 2)))
        assert path.length == 5.0
        assert_pose(path.position(2.5), pose(1.5, 2.0, 0.0, PI / 4))
        assert_pose(path.position(5.0), pose(3, 4, 0, PI / 2))

    def test_line_that_only_turns_is_as_long_as_its_angle(self):
        path = Path(LinearPath(pose(1, 1, 1), pose(1, 1, 1, PI / 2)))
        assert path.length == pytest.approx(PI / 2, abs=1e-15)
        assert_pose(path.position(PI / 4), pose(1, 1, 1, PI / 4))

    @pytest.mark.parametrize("keep", [True, False])
    def test_quarter_circle(self, keep):
        arc = CircularPath(pose(1, 0, 0), PI / 2, [0, 0, 0], [0, 0, 1], keep)
        path = Path(arc)
        assert path.length == pytest.approx(PI / 2, abs=1e-15)
        h = math.sqrt(0.5)
        # The tool turns with the arc only when kept to the surface.
        assert_pose(path.position(PI / 4), pose(h, h, 0, PI / 4 if keep else 0.0))
        assert_pose(path.position(path.length), pose(0, 1, 0, PI / 2 if keep else 0.0))

    def test_circle_from_start_and_goal(self):
        arc = CircularPath(pose(2, 0, 1), pose(0, 2, 1), [0, 0, 1])
        assert arc.theta == pytest.approx(PI / 2, abs=1e-15)
        assert arc.normal == pytest.approx([0, 0, 1], abs=1e-15)
        assert arc.keep_tool_to_surface_orientation is True
        assert Path(arc).length == pytest.approx(PI, abs=1e-14)

    def test_blended_corner_is_an_arc_tangent_to_both_lines(self):
        path = Path.from_waypoints([pose(0, 0, 0), pose(1, 0, 0), pose(1, 1, 0)], 0.2, False)
        first, arc, last = path.segments
        assert (type(first), type(arc), type(last)) == (LinearPath, CircularPath, LinearPath)
        # A quarter turn of radius 0.2 starts 0.2 * tan(45 deg) before the corner.
        assert_pose(first.goal, pose(0.8, 0, 0))
        assert_pose(arc.start, pose(0.8, 0, 0))
        assert arc.center == pytest.approx([0.8, 0.2, 0.0], abs=1e-15)
        assert arc.theta == pytest.approx(PI / 2, abs=1e-15)
        assert_pose(last.start, pose(1, 0.2, 0), 1e-15)
        assert path.length == pytest.approx(1.6 + 0.1 * PI, abs=1e-14)
        start, end = 0.8, 0.8 + 0.1 * PI
        assert heading(path, start) == pytest.approx([1, 0, 0], abs=1e-6)
        assert heading(path, end) == pytest.approx([0, 1, 0], abs=1e-6)
        for s in (start, end):  # no kink where the arc meets a line
            assert heading(path, s - 1e-5) == pytest.approx(heading(path, s + 1e-5), abs=1e-3)

    def test_blend_radius_shrinks_to_fit_between_close_corners(self):
        corners = [pose(0, 0, 0), pose(0.2, 0, 0), pose(0.2, 0.2, 0), pose(1.2, 0.2, 0)]
        path = Path.from_waypoints(corners, blend_radius=1.0)
        arcs = [s for s in path.segments if isinstance(s, CircularPath)]
        assert len(arcs) == 2
        for arc in arcs:  # radius 0.1: half of the short line each
            assert Path(arc).length == pytest.approx(0.05 * PI, abs=1e-15)

    def test_sampling_is_spaced_by_velocity_times_step_and_ends_on_the_end(self):
        path = Path(LinearPath(pose(0, 0, 0), pose(1, 0, 0, PI / 2)))
        samples = path.sample_positions(0.3, 1.0)
        xs = [0.0, 0.3, 0.6, 0.9, 1.0]
        assert len(samples) == len(xs)
        for sample, x in zip(samples, xs):
            assert_pose(sample, pose(x, 0, 0, x * PI / 2), 1e-15)
        assert samples[-1].matrix == path.position(path.length).matrix
        # A step landing on the end gives no second, nearly equal sample.
        assert len(Path(LinearPath(pose(0, 0, 0), pose(0.9, 0, 0))).sample_positions(0.3, 1.0)) == 4

    def test_sampling_walks_across_segments(self):
        path = Path.from_waypoints([pose(0, 0, 0), pose(1, 0, 0), pose(1, 1, 0)])
        got = path.sample_positions(velocity=0.5, delta_time=1.5)
        for sample, expected in zip(
            got, [pose(0, 0, 0), pose(0.75, 0, 0), pose(1, 0.5, 0), pose(1, 1, 0)], strict=True
        ):
            assert_pose(sample, expected)


@pytest.mark.parametrize(
    "call, words",
    [
        (lambda: Path.from_waypoints([pose(0, 0, 0)]), "at least two waypoints"),
        (lambda: Path.from_waypoints([pose(0, 0, 0), pose(1, 0, 0)], -0.1), "blend radius"),
        (lambda: Path.from_waypoints([pose(0, 0, 0), pose(1, 0, 0)], math.nan), "blend radius"),
        (lambda: CircularPath(pose(1, 0, 0), 1.0, [0, 0, 0], [0, 0, 0]), "normal"),
        (lambda: CircularPath(pose(1, 0, 0), pose(0, 1, 0), [1, 0, 0]), "centre"),
        (lambda: CircularPath(pose(1, 0, 0), pose(-1, 0, 0), [0, 0, 0]), "in line"),
        (lambda: CircularPath(pose(1, 0, 0), pose(0, 3, 0), [0, 0, 0]), "one circle"),
        (lambda: Path(LinearPath(pose(0, 0, 0), pose(1, 0, 0))).position(1.5), "outside"),
        (lambda: Path(LinearPath(pose(0, 0, 0), pose(1, 0, 0))).position(math.nan), "NaN"),
        (lambda: Path().position(0.0), "no segments"),
        (lambda: Path(LinearPath(pose(0, 0, 0), pose(1, 0, 0))).sample_positions(0.0, 0.1), "velocity"),
        (lambda: Path(LinearPath(pose(0, 0, 0), pose(1, 0, 0))).sample_positions(1.0, math.nan), "time step"),
        (lambda: Path(LinearPath(pose(0, 0, 0), pose(1, 0, 0))).sample_positions(1e-7, 1.0), "more than 1000000"),
    ],
)
def test_invalid_geometry_raises_kestro_error(call, words):
    with pytest.raises(KestroError, match=r"\[kestro\.exception\.path\]") as raised:
        call()
    assert words in str(raised.value)


@pytest.mark.parametrize(
    "goal_radius, shown",
    [(3.0, "1 m from the centre and the goal 3 m"), (1.0001000001, "1 m from the centre and the goal 1.0001000001 m")],
)
def test_radii_off_one_circle_are_shown_with_the_digits_that_set_them_apart(goal_radius, shown):
    # 1 and 1.0001 would look exactly the 0.0001 m apart that is taken.
    with pytest.raises(KestroError) as raised:
        CircularPath(pose(1, 0, 0), pose(0, goal_radius, 0), [0, 0, 0])
    assert f"the start lies {shown}: they are not on one circle (at most 0.0001 m apart)" in str(raised.value)


def test_a_segment_changed_after_construction_is_checked_where_it_is_used():
    arc = CircularPath(pose(1, 0, 0), PI / 2, [0, 0, 0], [0, 0, 1])
    path = Path(arc)
    arc.normal = [0, 0, 0]  # the binding writes fields unchecked
    with pytest.raises(KestroError, match="normal"):
        path.position(0.1)


class TestSharingAndOperators:
    def test_empty_path(self):
        assert Path().length == 0.0 and Path().segments == []

    def test_segments_are_the_objects_given_and_length_is_stored(self):
        a, b = pose(0, 0, 0), pose(1, 0, 0)
        line = LinearPath(a, b)
        path = Path(line)
        assert path.segments[0] is line
        path.segments[0].goal = pose(3, 0, 0)
        assert line.goal.matrix == pose(3, 0, 0).matrix
        assert path.length == 1.0  # stored, not recomputed
        assert_pose(path.position(1.0), pose(1, 0, 0))  # the geometry as it is now

    def test_segments_of_a_blended_path_have_their_own_classes_and_stay_alive(self):
        segments = Path.from_waypoints([pose(0, 0, 0), pose(1, 0, 0), pose(1, 1, 0)], 0.1).segments
        gc.collect()
        assert [type(s) for s in segments] == [LinearPath, CircularPath, LinearPath]
        assert segments[1].theta == pytest.approx(PI / 2)

    def test_iadd_extends_the_same_object_and_add_makes_a_new_one(self):
        p = Path(LinearPath(pose(0, 0, 0), pose(1, 0, 0)))
        q = Path(CircularPath(pose(1, 0, 0), PI, [1, 1, 0], [0, 0, 1]))
        before = p
        r = p + q
        assert (len(p.segments), len(q.segments), len(r.segments)) == (1, 1, 2)
        assert r.length == pytest.approx(1 + PI)
        p += q
        assert p is before and len(p.segments) == 2 and p.segments[1] is q.segments[0]
        p += p
        assert len(p.segments) == 4 and p.length == pytest.approx(2 + 2 * PI)

    def test_segments_convert_to_paths_in_operators(self):
        p = Path()
        line = LinearPath(pose(0, 0, 0), pose(1, 0, 0))
        assert (p + line).segments[0] is line
        p += CircularPath(pose(1, 0, 0), PI, [1, 1, 0], [0, 0, 1])
        assert type(p) is Path and type(p.segments[0]) is CircularPath

    @pytest.mark.parametrize("other", [5, None, "path", [LinearPath(Frame(), Frame())]])
    def test_operands_that_are_no_path_are_unsupported(self, other):
        p = Path()
        with pytest.raises(TypeError, match="unsupported operand"):
            p + other
        with pytest.raises(TypeError, match="unsupported operand"):
            p += other

    @pytest.mark.parametrize(
        "call",
        [
            lambda: Path(None),
            lambda: LinearPath(None, Frame()),
            lambda: CircularPath(None, 1.0, [0, 0, 0], [0, 0, 1]),
            lambda: CircularPath(Frame(), 1.0, [1, 2], [0, 0, 1]),
            lambda: Path.from_waypoints([Frame(), None]),
        ],
    )
    def test_none_and_wrong_shapes_fit_no_overload(self, call):
        with pytest.raises(TypeError, match="incompatible"):
            call()

    def test_frame_read_from_a_segment_is_a_view_that_keeps_it_alive(self):
        line = LinearPath(pose(0, 0, 0), pose(1, 0, 0))
        start = line.start
        line.start = pose(5, 0, 0)
        assert start.matrix == pose(5, 0, 0).matrix
        arc = CircularPath(pose(1, 0, 0), PI, [0, 0, 0], [0, 0, 1])
        arc_start = arc.start
        del line, arc
        gc.collect()
        assert start.translation == [5.0, 0.0, 0.0] and arc_start.translation == [1.0, 0.0, 0.0]

    def test_center_and_normal_are_new_lists_of_three(self):
        arc = CircularPath(pose(1, 0, 0), PI, [0, 0, 0], [0, 0, 1])
        center = arc.center
        center[0] = 9.0
        assert arc.center == [0.0, 0.0, 0.0]
        arc.center = (0, 1, 0)
        assert arc.center == [0.0, 1.0, 0.0]
        for bad in ([1, 2], [1, 2, 3, 4], None):
            with pytest.raises(TypeError):
                arc.normal = bad
        assert arc.normal == [0.0, 0.0, 1.0]

    @pytest.mark.parametrize(
        "make, name",
        [
            ("path_with_unregistered_segment", "kestro_probe::BendSegment"),
            ("path_with_empty_segment", "kestro::PathSegment"),
        ],
    )
    def test_segments_without_a_class_raise_the_binding_layers_text(self, make, name):
        path = getattr(import_probe("kestro_motions_probe"), make)()
        with pytest.raises(TypeError) as raised:
            path.segments
        assert str(raised.value) == f"Unregistered type : {name}"
