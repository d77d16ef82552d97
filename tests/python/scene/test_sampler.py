import math
import pickle
import random

import pytest

from kestro import (
    CartesianRegion,
    CartesianRegionBound,
    CartesianWaypoint,
    Frame,
    Region,
    Sampler,
    Waypoint,
)


class MersenneTwister:
    """MT19937 as Matsumoto and Nishimura published it, seeded by init_genrand."""

    def __init__(self, seed):
        self.state = [seed % 2**32]
        for i in range(1, 624):
            previous = self.state[-1]
            self.state.append((1812433253 * (previous ^ (previous >> 30)) + i) % 2**32)
        self.index = 624

    def __call__(self):
        if self.index == 624:
            for i in range(624):
                y = (self.state[i] & 0x80000000) | (self.state[(i + 1) % 624] & 0x7FFFFFFF)
                self.state[i] = self.state[(i + 397) % 624] ^ (y >> 1) ^ (0x9908B0DF if y & 1 else 0)
            self.index = 0
        y = self.state[self.index]
        self.index += 1
        y ^= y >> 11
        y ^= (y << 7) & 0x9D2C5680
        y ^= (y << 15) & 0xEFC60000
        return y ^ (y >> 18)


class Reference:
    """The sampler's draws, computed independently of the module."""

    def __init__(self, seed):
        self.engine = MersenneTwister(seed)

    def unit(self):
        low, high = self.engine(), self.engine()
        # the exact integer rounded once to the nearest double, then scaled exactly
        return float(high * 2**32 + low) * 2.0**-64

    def draw(self, lo, hi):
        return (hi - lo) * self.unit() + lo

    def waypoint(self, region):
        n = len(region.min_position)
        position, velocity, acceleration = [], [], []
        for i in range(n):
            position.append(self.draw(region.min_position[i], region.max_position[i]))
            velocity.append(self.draw(region.min_velocity[i], region.max_velocity[i]))
            acceleration.append(self.draw(region.min_acceleration[i], region.max_acceleration[i]))
        return position, velocity, acceleration

    def frame(self, lo, hi):
        x, y, z, gamma, alpha = (self.draw(getattr(lo, k), getattr(hi, k)) for k in ("x", "y", "z", "gamma", "alpha"))
        return Frame.from_euler(x, y, z, alpha * math.sin(gamma), alpha * math.cos(gamma), gamma)


def test_reference_twister_matches_the_published_sequence():
    engine = MersenneTwister(5489)
    outputs = [engine() for _ in range(10000)]
    assert outputs[:3] == [3499211612, 581869302, 3890346734]
    assert outputs[-1] == 4123659995  # the 10000th output the C++ standard requires of mt19937
    # and CPython's own twister, put in the same state, agrees
    other = MersenneTwister(2024)
    python = random.Random()
    python.setstate((3, tuple(other.state) + (624,), None))
    assert [python.getrandbits(32) for _ in range(1500)] == [other() for _ in range(1500)]


REGION = Region([0.0, -1.0, 2.5], [1.0, 1.0, 2.5])
REGION.min_velocity = [-0.5, 0.0, 3.0]
REGION.max_velocity = [0.5, 1e-3, -3.0]  # reversed bounds in the last joint
REGION.min_acceleration = [-10.0, 0.0, 1e300]
REGION.max_acceleration = [10.0, 1.0, -1e300]


@pytest.mark.parametrize("seed", [0, 1, 5489, 2**32 - 1, 123456789])
def test_joint_samples_are_exactly_the_reference_draws(seed):
    sampler, reference = Sampler(seed), Reference(seed)
    for _ in range(3):
        waypoint = sampler.sample(REGION)
        assert type(waypoint) is Waypoint
        assert (waypoint.position, waypoint.velocity, waypoint.acceleration) == reference.waypoint(REGION)


def test_first_draw_takes_the_first_output_as_the_low_half():
    waypoint = Sampler(5489).sample(Region([0.0], [1.0]))
    assert waypoint.position == [(581869302 * 2**32 + 3499211612) / 2**64]
    assert waypoint.position == [0.1354770042967805]


def test_equal_bounds_give_exactly_that_value_and_reversed_bounds_a_value_between():
    waypoint = Sampler(3).sample(REGION)
    assert waypoint.position[2] == 2.5
    assert -3.0 <= waypoint.velocity[2] <= 3.0


def test_only_the_lower_thirty_two_bits_of_the_seed_count():
    assert Sampler(77).sample(REGION).position == Sampler(77 + 2**32).sample(REGION).position
    assert Sampler(2**64 - 1).sample(REGION).position == Sampler(2**32 - 1).sample(REGION).position
    assert Sampler(77).sample(REGION).position != Sampler(78).sample(REGION).position


def test_unseeded_samplers_start_from_their_own_state():
    region = Region([0.0] * 4, [1.0] * 4)
    assert Sampler().sample(region).position != Sampler().sample(region).position


@pytest.mark.parametrize("seed", [-1, 2**64, 1.0, "1", None])
def test_seed_must_be_an_unsigned_64_bit_integer(seed):
    with pytest.raises(TypeError, match="incompatible constructor arguments"):
        Sampler(seed)


def test_longer_lists_contribute_their_first_values_only():
    region = Region([0.0], [1.0, 50.0])
    region.min_velocity = [0.0, 7.0, 8.0]
    region.max_velocity = [1.0, 9.0]
    sampler, reference = Sampler(9), Reference(9)
    assert sampler.sample(region).position == [reference.draw(0.0, 1.0)]


def test_empty_region_draws_nothing():
    sampler = Sampler(4)
    empty = sampler.sample(Region([], [1.0]))
    assert (empty.position, empty.velocity, empty.acceleration) == ([], [], [])
    assert sampler.sample(REGION).position == Sampler(4).sample(REGION).position


@pytest.mark.parametrize(
    "short", ["max_position", "min_velocity", "max_velocity", "min_acceleration", "max_acceleration"]
)
def test_short_bound_list_is_refused_before_drawing(short):
    region = Region([0.0, 0.0], [1.0, 1.0])
    setattr(region, short, [1.0])
    sampler = Sampler(12)
    with pytest.raises(ValueError) as raised:
        sampler.sample(region)
    assert str(raised.value) == f"The region's {short} has fewer values (1) than its min_position (2)."
    assert sampler.sample(REGION).position == Sampler(12).sample(REGION).position


def test_joint_sample_carries_nothing_of_the_region():
    region = Region([0.0], [1.0])
    region.name, region.tags, region.origin = "bin", ["a"], Frame(x=1.0)
    waypoint = Sampler(1).sample(region)
    assert (waypoint.name, waypoint.tags, waypoint.origin.matrix) == ("", [], Frame().matrix)


LOW = CartesianRegionBound(-0.5, 0.0, 1.0, -math.pi, 0.0)
HIGH = CartesianRegionBound(0.5, 0.2, 1.0, math.pi, 0.3)


def cartesian_region(origin=None, reference_config=None):
    region = CartesianRegion(LOW, HIGH, HIGH, LOW, LOW, LOW, reference_config)
    if origin is not None:
        region.origin = origin
    return region


def test_cartesian_sample_is_exactly_the_reference_draw_at_the_identity():
    region = cartesian_region(reference_config=[0.1, 0.2])
    sampler, reference = Sampler(31), Reference(31)
    for _ in range(3):
        waypoint = sampler.sample(region)
        assert type(waypoint) is CartesianWaypoint
        expected = [reference.frame(LOW, HIGH), reference.frame(HIGH, LOW), reference.frame(LOW, LOW)]
        assert [waypoint.position.matrix, waypoint.velocity.matrix, waypoint.acceleration.matrix] == [
            f.matrix for f in expected
        ]
        assert waypoint.reference_config == [0.1, 0.2]
        assert waypoint.name == "" and waypoint.tags == []


def test_cartesian_sample_moves_only_the_pose_by_the_origin():
    origin = Frame.from_euler(1.0, -2.0, 0.5, 0.3, -0.2, 1.1)
    sampler, reference = Sampler(8), Reference(8)
    waypoint = sampler.sample(cartesian_region(origin))
    position, velocity, acceleration = reference.frame(LOW, HIGH), reference.frame(HIGH, LOW), reference.frame(LOW, LOW)
    assert waypoint.position.matrix == pytest.approx((origin * position).matrix, abs=1e-14)
    assert waypoint.velocity.matrix == velocity.matrix
    assert waypoint.acceleration.matrix == acceleration.matrix
    assert waypoint.reference_config is None


def test_cartesian_sample_without_angles_is_the_origin_followed_by_a_translation():
    origin = Frame.from_euler(0.0, 0.0, 1.0, 0.0, 0.0, math.pi / 2)
    region = CartesianRegion(CartesianRegionBound(1.0, 0.0, 0.0), CartesianRegionBound(2.0, 0.0, 0.0))
    region.origin = origin
    waypoint = Sampler(5).sample(region)
    x = Reference(5).draw(1.0, 2.0)
    assert waypoint.position.rotation.matrix == pytest.approx(origin.rotation.matrix, abs=1e-15)
    assert waypoint.position.translation == pytest.approx([0.0, x, 1.0], abs=1e-15)


def test_both_kinds_of_sample_draw_from_one_stream():
    region = cartesian_region()
    sampler, reference = Sampler(100), Reference(100)
    first = sampler.sample(REGION)
    second = sampler.sample(region)
    third = sampler.sample(REGION)
    assert first.position == reference.waypoint(REGION)[0]
    assert second.position.matrix == reference.frame(LOW, HIGH).matrix
    reference.frame(HIGH, LOW), reference.frame(LOW, LOW)
    assert third.position == reference.waypoint(REGION)[0]


def test_sample_overloads_and_keywords():
    sampler = Sampler(seed=6)
    assert type(sampler.sample(region=REGION)) is Waypoint
    assert type(sampler.sample(cartesian_region=cartesian_region())) is CartesianWaypoint
    for wrong in (CartesianRegionBound(0, 0, 0), [0.0], None):
        with pytest.raises(TypeError, match="incompatible function arguments"):
            sampler.sample(wrong)
    with pytest.raises(TypeError):
        sampler.sample(cartesian_region=REGION)


def test_sampler_has_no_docstrings_and_cannot_be_pickled():
    assert Sampler.__doc__ is None
    assert [n for n in Sampler.__dict__ if not n.startswith("__")] == ["_pybind11_conduit_v1_", "sample"]
    assert Sampler.__init__.__doc__ == (
        "__init__(*args, **kwargs)\nOverloaded function.\n\n"
        "1. __init__(self: kestro.Sampler) -> None\n\n"
        "2. __init__(self: kestro.Sampler, seed: int) -> None\n"
    )
    assert Sampler.sample.__doc__ == (
        "sample(*args, **kwargs)\nOverloaded function.\n\n"
        "1. sample(self: kestro.Sampler, region: kestro.Region) -> kestro.Waypoint\n\n"
        "2. sample(self: kestro.Sampler, cartesian_region: kestro.CartesianRegion) -> kestro.CartesianWaypoint\n"
    )
    with pytest.raises(TypeError, match="cannot pickle"):
        pickle.dumps(Sampler(1))
