import math
import pickle
import random
import struct

import pytest

import kestro

NAN = float("nan")
NEG_NAN = struct.unpack("<d", struct.pack("<Q", 0xFFF8000000000000))[0]
INF = float("inf")


def test_default_state_and_docstrings():
    state = kestro.State()
    assert (state.time, state.position, state.velocity, state.acceleration, len(state)) == (0.0, [], [], [], 0)
    assert repr(state) == str(state) == "<kestro.State at time=0 [s] with position= >"
    assert kestro.State.__doc__.startswith("The complete kinematic state of a robot along a trajectory\n\n")
    assert kestro.State.__init__.__doc__ == "__init__(self: kestro.State) -> None\n"
    docs = {
        "time": "The unscaled time",
        "position": "Joint position [rad]",
        "velocity": "Joint velocity [rad/s]",
        "acceleration": "Joint acceleration [rad/s^2]",
    }
    for name, doc in docs.items():
        assert getattr(kestro.State, name).__doc__ == doc
    assert kestro.State.__len__.__doc__ == (
        "__len__(self: kestro.State) -> int\n\nGet the degrees of freedom of the joint space\n\n"
        "Returns:\n    The degrees of freedom of the joint space.\n"
    )
    assert not hasattr(state, "__dict__")


@pytest.mark.parametrize(
    "time, position, text",
    [
        (0.123456, [0.123456], "0.123456 [s] with position= 0.1235"),
        (2.5, [0.1, -0.0, 12345.6, 0.00001], "2.5 [s] with position= 0.1, -0, 1.235e+04, 1e-05"),
        (1234567.0, [NAN, NEG_NAN, INF, -INF], "1.23457e+06 [s] with position= nan, nan, inf, -inf"),
        (-0.0, [9999.5, 0.0001, 0.00009999, 1e100], "-0 [s] with position= 1e+04, 0.0001, 9.999e-05, 1e+100"),
        (1e-05, [1.0, 100.0, 1234.0, 5e-324], "1e-05 [s] with position= 1, 100, 1234, 4.941e-324"),
        (INF, [-1.5, 123456.0], "inf [s] with position= -1.5, 1.235e+05"),
    ],
)
def test_text_form(time, position, text):
    state = kestro.State()
    state.time = time
    state.position = position
    state.velocity = [7.0]  # never written
    assert repr(state) == f"<kestro.State at time={text}>"


def test_numbers_are_written_as_the_c_library_writes_them():
    # Python's %-formatting follows the C library; it writes every NaN as "nan" too.
    generator = random.Random(5)
    values = [struct.unpack("<d", struct.pack("<Q", generator.getrandbits(64)))[0] for _ in range(2000)]
    values += [generator.uniform(-1e6, 1e6) for _ in range(2000)] + [
        round(generator.uniform(-10, 10), 3) for _ in range(500)
    ]
    state = kestro.State()
    state.position = values
    assert repr(state).split("position= ")[1][:-1] == ", ".join("%.4g" % v for v in values)
    for v in values[:300]:
        state.time = v
        assert repr(state).split(" [s]")[0] == "<kestro.State at time=" + (
            "%g" % v if not math.isnan(v) else ("-nan" if math.copysign(1, v) < 0 else "nan")
        )


def test_lists_are_copies_and_length_counts_positions():
    state = kestro.State()
    state.position = (1.0, 2, 3.5, 4.0, 5.0, 6.0)  # any sequence of numbers
    state.velocity = []
    assert len(state) == 6
    read = state.position
    read.append(9.0)
    assert state.position == [1.0, 2.0, 3.5, 4.0, 5.0, 6.0]
    for bad in ("123", b"12", [1.0, "x"], None):
        with pytest.raises(TypeError):
            state.acceleration = bad
    assert state.acceleration == []


def test_state_cannot_be_pickled():
    with pytest.raises(TypeError, match="cannot pickle 'kestro.State' object"):
        pickle.dumps(kestro.State())
