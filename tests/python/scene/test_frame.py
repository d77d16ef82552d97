import copy
import math
import pickle
import subprocess
import sys

import numpy as np
import pytest

import kestro

Frame = kestro.Frame
nan = float("nan")
CONFLICT = "\n[kestro.exception.frame]\n\tEuler angles and quaternion input is conflicting.\n"
IDENTITY = [1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0]


def bits(values):
    """Values compared exactly: NaN equals NaN, and -0.0 differs from 0.0."""
    return [float(v).hex() for v in values]


def rotation_z(angle, x=0.0, y=0.0, z=0.0):
    return Frame.from_euler(x, y, z, 0.0, 0.0, angle)


@pytest.mark.parametrize(
    "kwargs, expected",
    [
        ({}, Frame.from_quaternion(0, 0, 0, 1, 0, 0, 0)),
        ({"x": 1, "y": 2, "z": 3}, Frame.from_quaternion(1, 2, 3, 1, 0, 0, 0)),
        ({"a": 0.0, "b": 0.0, "c": 0.0, "qw": 0.0, "qz": 1.0}, Frame.from_quaternion(0, 0, 0, 0, 0, 0, 1)),
        ({"a": -0.0, "qw": 2.0}, Frame.from_quaternion(0, 0, 0, 2, 0, 0, 0)),
        ({"c": 0.1, "qx": -0.0}, Frame.from_euler(0, 0, 0, 0, 0, 0.1)),
        ({"x": 4, "a": 0.3, "b": -0.2, "c": 0.1}, Frame.from_euler(4, 0, 0, 0.3, -0.2, 0.1)),
        ({"a": nan}, Frame.from_euler(0, 0, 0, nan, 0, 0)),
        ({"qw": nan}, Frame.from_quaternion(0, 0, 0, nan, 0, 0, 0)),
    ],
)
def test_constructor_takes_angles_or_quaternion(kwargs, expected):
    assert bits(Frame(**kwargs).matrix) == bits(expected.matrix)


@pytest.mark.parametrize(
    "kwargs",
    [{"c": 0.1, "qw": -1.0}, {"a": nan, "qw": 0.9}, {"b": 0.2, "qz": 1e-300}, {"a": 1, "qx": nan}],
)
def test_constructor_refuses_angles_with_a_quaternion(kwargs):
    with pytest.raises(kestro.exceptions.KestroError) as error:
        Frame(**kwargs)
    assert str(error.value) == CONFLICT


def test_constructor_takes_numbers_only():
    assert Frame(1, 2, 3).translation == [1.0, 2.0, 3.0]
    for bad in (("1",), (None,), ([1.0],)):
        with pytest.raises(TypeError, match="incompatible constructor arguments"):
            Frame(*bad)
    with pytest.raises(TypeError):
        Frame(w=1.0)


def test_identity_and_equality_by_identity():
    assert Frame().matrix == Frame.Identity().matrix == IDENTITY
    f = Frame()
    assert f == f and Frame() != Frame()
    assert hash(f) == hash(f)


def test_product_composes_right_to_left():
    shift, turn = Frame.from_translation(1, 0, 0), rotation_z(math.pi / 2)
    assert (shift * turn).translation == [1.0, 0.0, 0.0]
    assert (turn * shift).translation == pytest.approx([0.0, 1.0, 0.0], abs=1e-15)
    a, b = Frame(1, 2, 3, a=0.3, b=-0.4, c=2.0), Frame(-4, 5, 0.5, a=1.1, c=-0.7)
    assert np.allclose((a * b).array, a.array @ b.array, rtol=0, atol=1e-14)
    assert bits((a * b).matrix) == bits(a.__mul__(b).matrix)


def test_product_and_inverse_ignore_the_last_row_of_their_operands():
    odd = Frame.from_matrix([1, 0, 0, 7, 0, 1, 0, 8, 0, 0, 1, 9, 1, 2, 3, 5])
    assert (odd * odd).matrix == [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 4, 6, 1]
    assert odd.inverse().matrix == [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -2, -3, 1]
    assert odd.rotation.matrix == IDENTITY


def test_inverse_undoes_a_rigid_frame():
    f = Frame(1, 2, 3, a=0.3, b=-0.4, c=2.0)
    assert (f * f.inverse()).matrix == pytest.approx(IDENTITY, abs=1e-15)
    assert (f.inverse() * f).matrix == pytest.approx(IDENTITY, abs=1e-15)
    # The inverse transposes the rotation block; a scaled block is not inverted.
    scaled = Frame.from_matrix([2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1])
    assert scaled.inverse().matrix == scaled.matrix


def test_product_takes_two_frames_only():
    f = Frame()
    with pytest.raises(TypeError, match=r"__mul__\(\): incompatible function arguments"):
        f * 2
    with pytest.raises(TypeError, match="unsupported operand type"):
        2 * f
    with pytest.raises(TypeError, match="incompatible function arguments"):
        f * None


def test_product_of_subclasses_and_in_place():
    class Pose(Frame):
        pass

    p = Pose(1, 2, 3)
    assert type(p * p) is Frame and (p * p).translation == [2.0, 4.0, 6.0]
    assert (Frame(1) * p).translation == (p * Frame(1)).translation == [2.0, 2.0, 3.0]
    f = g = Frame(2)
    f *= Frame(3)
    assert f.translation == [5.0, 0.0, 0.0] and g.translation == [2.0, 0.0, 0.0]


def test_rotation_and_translation_split_a_frame():
    f = Frame(1, 2, 3, a=0.3, b=-0.4, c=2.0)
    assert f.translation == [1.0, 2.0, 3.0] == f.matrix[12:15]
    r = f.rotation
    assert r.translation == [0.0, 0.0, 0.0]
    assert r.matrix[:12] == f.matrix[:12] and r.matrix[15] == 1.0
    assert (Frame.from_translation(*f.translation) * r).matrix == f.matrix


S = math.sqrt(0.5)


@pytest.mark.parametrize(
    "matrix, quaternion",
    [
        (IDENTITY, [1.0, 0.0, 0.0, 0.0]),
        (rotation_z(math.pi / 2).matrix, [S, 0.0, 0.0, S]),
        # A turn of 270 degrees: w stays positive on the trace branch.
        (rotation_z(-math.pi / 2).matrix, [S, 0.0, 0.0, -S]),
        # Half turns go through the diagonal branch, picking the largest diagonal element.
        ([-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1], [0.0, 0.0, 0.0, 1.0]),
        ([1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1], [0.0, 1.0, 0.0, 0.0]),
        ([-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1], [0.0, 0.0, 1.0, 0.0]),
        # Not normalised: a scaled block gives a scaled quaternion.
        ([2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1], [math.sqrt(7) / 2, 0.0, 0.0, 0.0]),
    ],
)
def test_quaternion(matrix, quaternion):
    assert Frame.from_matrix(matrix).quaternion == pytest.approx(quaternion, abs=1e-15)


def test_quaternion_of_a_broken_matrix_does_not_crash():
    q = Frame.from_matrix([nan] * 16).quaternion
    assert len(q) == 4 and all(math.isnan(v) for v in q)
    q = Frame.from_matrix([0.0] * 16).quaternion  # trace 0: the diagonal branch divides by 2
    assert q[1] == 0.5


def test_quaternion_round_trip():
    f = Frame(1, 2, 3, a=0.3, b=-0.4, c=2.0)
    back = Frame.from_quaternion(*f.translation, *f.quaternion)
    assert back.matrix == pytest.approx(f.matrix, abs=1e-15)


@pytest.mark.parametrize(
    "values",
    [
        Frame(1, 2, 3, a=0.3, b=-0.4, c=2.0).matrix,
        [1e300, -0.0, nan, 5e-324, -1.5, float("inf"), 0.1, 1 / 3, 2, 3, 4, 5, 6, 7, 8, 9],
    ],
)
def test_matrix_round_trip_is_exact(values):
    assert bits(Frame.from_matrix(values).matrix) == bits(values)


@pytest.mark.parametrize("values", [tuple(IDENTITY), np.array(IDENTITY), range(16)])
def test_from_matrix_takes_any_sequence_of_sixteen_numbers(values):
    assert Frame.from_matrix(values).matrix == [float(v) for v in values]


@pytest.mark.parametrize("values", [IDENTITY[:15], IDENTITY + [1.0], np.eye(4), "0123456789abcdef", [None] * 16])
def test_from_matrix_refuses_anything_else(values):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        Frame.from_matrix(values)


@pytest.mark.parametrize("angles", [(0.3, -0.4, 2.0), (-3.0, 1.2, -0.1), (0.0, 0.0, 0.0)])
def test_euler_round_trip(angles):
    f = Frame.from_euler(1, -2, 3, *angles)
    assert f.euler[:3] == [1.0, -2.0, 3.0]
    assert f.euler[3:] == pytest.approx(list(angles), abs=1e-14)
    assert Frame.from_euler(*f.euler).matrix == pytest.approx(f.matrix, abs=1e-15)


def test_euler_convention_turns_about_x_then_y_then_z():
    turn = Frame.from_euler(0, 0, 0, 0.3, -0.4, 2.0)
    about = [Frame.from_euler(0, 0, 0, *a) for a in ((0.3, 0, 0), (0, -0.4, 0), (0, 0, 2.0))]
    assert turn.matrix == pytest.approx((about[2] * about[1] * about[0]).matrix, abs=1e-15)
    # A quarter turn about x takes the y-axis to the z-axis.
    assert Frame(a=math.pi / 2).array[:3, 1] == pytest.approx([0, 0, 1], abs=1e-15)


def test_two_vectors_are_brought_into_alignment():
    for v1, v2 in [((1, 0, 0), (0, 3, 0)), ((1, 2, 3), (-3, 0.5, 2)), ((1, 1, 0), (-1, -1, 0))]:
        r = Frame.from_two_vectors(v1, v2).array[:3, :3]
        assert r @ (np.array(v1) / np.linalg.norm(v1)) == pytest.approx(np.array(v2) / np.linalg.norm(v2))
    with pytest.raises(kestro.exceptions.KestroError, match="zero"):
        Frame.from_two_vectors([0, 0, 0], [1, 0, 0])
    for bad in ([1, 0], [1, 0, 0, 0], "abc"):
        with pytest.raises(TypeError):
            Frame.from_two_vectors(bad, [1, 0, 0])


def test_zero_quaternion_has_no_rotation():
    with pytest.raises(kestro.exceptions.KestroError, match="quaternion"):
        Frame(qw=0.0)
    # Any other multiple stands for its rotation.
    assert Frame(qw=-3.0).matrix == IDENTITY


def test_interpolation_and_distances():
    a, b = rotation_z(0.2), rotation_z(1.0, 2, -4, 6)
    middle = a.interpolate(0.5, b)
    assert middle.translation == pytest.approx([1, -2, 3])
    assert middle.euler[3:] == pytest.approx([0, 0, 0.6], abs=1e-15)
    assert a.interpolate(0.0, b).matrix == pytest.approx(a.matrix, abs=1e-15)
    assert a.interpolate(1.0, b).matrix == pytest.approx(b.matrix, abs=1e-15)
    assert a.translational_distance(b) == pytest.approx(math.sqrt(56))
    assert a.angular_distance(b) == pytest.approx(0.8)
    assert rotation_z(3.0).angular_distance(rotation_z(-3.0)) == pytest.approx(2 * math.pi - 6)


def test_array_is_the_matrix_in_its_usual_layout():
    f = Frame(1, 2, 3, a=0.3, b=-0.4, c=2.0)
    array = f.array
    assert array.shape == (4, 4) and array.dtype == np.float64
    assert array.strides == (8, 32)
    assert array.flags.f_contiguous and array.flags.owndata and array.flags.writeable
    assert list(array[:, 3]) == [1.0, 2.0, 3.0, 1.0]
    assert list(array[3]) == [0.0, 0.0, 0.0, 1.0]
    assert list(array.flatten(order="F")) == f.matrix


def test_array_is_a_new_copy_on_every_read():
    f = Frame.from_translation(1, 2, 3)
    first, second = f.array, f.array
    assert first is not second and not np.shares_memory(first, second)
    first[0, 3] = 99.0
    assert f.array[0][3] == 1.0 and f.translation == [1.0, 2.0, 3.0]


def test_numpy_is_imported_on_first_array_only():
    code = (
        "import sys, kestro; f = kestro.Frame(1); print('numpy' in sys.modules); "
        "a = f.array; print('numpy' in sys.modules, type(a).__name__)"
    )
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, timeout=60)
    assert result.stdout.split() == [b"False", b"True", b"ndarray"], result.stderr


@pytest.mark.parametrize(
    "frame, text",
    [
        (Frame.from_translation(1, 2, 3), "position=[1.0000, 2.0000, 3.0000], orientation=[0.0000, 0.0000, 0.0000]"),
        (
            Frame.from_translation(-0.0, -1e-5, 0.5),
            "position=[-0.0000, -0.0000, 0.5000], orientation=[0.0000, 0.0000, 0.0000]",
        ),
        (
            Frame.from_translation(1e6, -1e20, 0.00005),
            "position=[1000000.0000, -100000000000000000000.0000, 0.0001], orientation=[0.0000, 0.0000, 0.0000]",
        ),
        (
            Frame.from_euler(0, 0, 0, -0.0, -0.0, -0.0),
            "position=[0.0000, 0.0000, 0.0000], orientation=[0.0000, 0.0000, 0.0000]",
        ),
        (
            Frame(a=0.12346, b=-1.0, c=math.pi),
            "position=[0.0000, 0.0000, 0.0000], orientation=[0.1235, -1.0000, 3.1416]",
        ),
    ],
)
def test_text_form(frame, text):
    assert repr(frame) == f"<kestro.Frame with {text}>"
    assert str(frame) == repr(frame)


def test_text_form_of_the_largest_numbers():
    text = repr(Frame.from_translation(1.7976931348623157e308, float("inf"), nan))
    assert text.startswith("<kestro.Frame with position=[179769313486231570814527423731704356798070567525844996")
    assert text.endswith(".0000, inf, nan], orientation=[0.0000, 0.0000, 0.0000]>")


def test_state_is_the_matrix():
    assert Frame.Identity().__getstate__() == (IDENTITY,)
    f = Frame(1, 2, 3, a=0.3)
    assert f.__getstate__() == (f.matrix,)


@pytest.mark.parametrize("clone", [lambda f: pickle.loads(pickle.dumps(f)), copy.copy, copy.deepcopy])
def test_pickle_and_copies_are_exact_and_new(clone):
    f = Frame.from_matrix([0.1, 0.2, -0.0, 0, 1 / 3, 0.5, 0.6, 0, 0.7, 0.8, 0.9, 0, 1e300, -2, 5e-324, 1])
    g = clone(f)
    assert type(g) is Frame and g is not f
    assert bits(g.matrix) == bits(f.matrix)


class StateTuple(tuple):
    pass


@pytest.mark.parametrize("state", [(IDENTITY, "ignored", 3), (tuple(IDENTITY),), StateTuple([IDENTITY]), (range(16),)])
def test_setstate_reads_the_first_element_only(state):
    f = Frame.__new__(Frame)
    assert f.__setstate__(state) is None
    assert f.matrix == [float(v) for v in state[0]]


@pytest.mark.parametrize(
    "state, error, message",
    [
        ([IDENTITY], TypeError, "incompatible constructor arguments"),
        (None, TypeError, "incompatible constructor arguments"),
        ((), IndexError, "tuple index out of range"),
        (("abc",), RuntimeError, "Unable to cast Python instance of type <class 'str'>"),
        ((IDENTITY[:15],), RuntimeError, "Unable to cast Python instance of type <class 'list'>"),
        ((IDENTITY + [0.0],), RuntimeError, "Unable to cast Python instance of type <class 'list'>"),
        (([None] * 16,), RuntimeError, "Unable to cast Python instance of type <class 'list'>"),
        ((1.0, IDENTITY), RuntimeError, "Unable to cast Python instance of type <class 'float'>"),
    ],
)
def test_setstate_errors(state, error, message):
    f = Frame.__new__(Frame)
    with pytest.raises(error, match=message):
        f.__setstate__(state)
    # Nothing was stored: a later good state still initialises the object.
    f.__setstate__((IDENTITY,))
    assert f.matrix == IDENTITY


def test_init_and_setstate_do_nothing_on_a_built_frame():
    f = Frame(1, 2, 3)
    assert f.__setstate__((IDENTITY,)) is None
    assert f.__init__(7, 8, 9) is None
    assert f.translation == [1.0, 2.0, 3.0]


def test_members_and_texts():
    names = [n for n in Frame.__dict__ if not n.startswith("__") or n in ("__mul__", "__getstate__")]
    assert names == [
        "_pybind11_conduit_v1_",
        "__mul__",
        "inverse",
        "translational_distance",
        "angular_distance",
        "interpolate",
        "Identity",
        "from_matrix",
        "from_translation",
        "from_quaternion",
        "from_euler",
        "from_two_vectors",
        "matrix",
        "array",
        "euler",
        "translation",
        "quaternion",
        "rotation",
        "__getstate__",
    ]
    assert Frame.__doc__ == (
        "Represents a transformation or pose in 3D Cartesian space.\n\nEncapsulates translation"
        " and rotation in a unified manner for 3D\nposes."
    )
    assert Frame.__init__.__doc__ == (
        "__init__(self: kestro.Frame, x: float = 0.0, y: float = 0.0, z: float = 0.0, a: float = 0.0, "
        "b: float = 0.0, c: float = 0.0, qw: float = 1.0, qx: float = 0.0, qy: float = 0.0, qz: float = 0.0) -> None\n"
    )
    assert Frame.__mul__.__doc__ == "__mul__(self: kestro.Frame, arg0: kestro.Frame) -> kestro.Frame\n"
    assert Frame.__setstate__.__doc__ == "__setstate__(self: kestro.Frame, arg0: tuple) -> None\n"
    assert Frame.from_two_vectors.__doc__ == (
        "from_two_vectors(v1: Annotated[list[float], FixedSize(3)], v2: Annotated[list[float], FixedSize(3)]) "
        "-> kestro.Frame\n\nCreate a Frame representing a rotation that brings two vectors into\nalignment.\n\n"
        "Parameter ``v1``:\n    The first vector.\n\nParameter ``v2``:\n    The second vector.\n\nReturns:\n"
        "    Frame The Frame with the rotation between the two vectors.\n"
    )
    assert Frame.matrix.__doc__ == (
        "Convert the Frame to a 4x4 matrix.\n\nReturns:\n    std::array<double, 16> The Frame as a 4x4 matrix."
    )
    assert Frame.array.fget.__doc__.endswith(": kestro.Frame) -> numpy.ndarray[numpy.float64]\n")
    assert Frame.quaternion.fget.__doc__.endswith(": kestro.Frame) -> Annotated[list[float], FixedSize(4)]\n")
    assert Frame.rotation.fget.__doc__.endswith(": kestro.Frame) -> kestro.Frame\n")
    with pytest.raises(AttributeError):
        Frame().translation = [1, 2, 3]


def test_twist():
    Twist = kestro.Twist
    assert isinstance(Twist(1, 2, 3, 4, 5, 6.5), Twist)
    assert repr(Twist(1, 2, 3, 4, 5, 6)).startswith("<kestro.Twist object at 0x")
    with pytest.raises(TypeError):
        Twist()
    with pytest.raises(TypeError):
        Twist(1, 2, 3, 4, 5, "6")
    with pytest.raises(AttributeError):
        Twist(1, 2, 3, 4, 5, 6).x
    with pytest.raises(TypeError, match="cannot pickle"):
        pickle.dumps(Twist(1, 2, 3, 4, 5, 6))
    assert Twist.__init__.__doc__ == (
        "__init__(self: kestro.Twist, x: float, y: float, z: float, rx: float, ry: float, rz: float) -> None\n\n"
        "Default constructor.\n"
    )
    assert Twist.__doc__.startswith("Represents a velocity in 3D Cartesian space.\n\nThe Twist struct represents")


def test_frame_default_argument(frame_default_probe):
    probe = frame_default_probe
    assert probe.received.__doc__.startswith("received(origin: kestro.Frame = Frame()) -> ")
    (first, origin), (second, _) = probe.received(), probe.received()
    assert first == second  # one default object, shared by every call that omits the argument
    assert origin.matrix == IDENTITY
    given = Frame(1, 2, 3)
    address, received = probe.received(given)
    assert address != first and received.translation == [1.0, 2.0, 3.0]
