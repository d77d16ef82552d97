/*
 * Implements the joint-space helpers: argument checks that stop through the "planning" Failures
 * object, per-joint distances and interpolation, random draws built only on the raw 32-bit output
 * of the caller's mt19937, and the segment tests of MotionValidator. A validator is built in one
 * of three setups. Its two-point is_valid uses the caller's segment test when there is one.
 * Otherwise it checks both ends, then the interior states at the validator's resolution, coarse to
 * fine, through interior_states_pass.
 */
#include "engine/joint_space.hpp"

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <utility>

#include "core/fail.hpp"
#include "kestro/core/error.hpp"

namespace kestro::engine {

namespace {

constexpr Failures fail{"planning"};

// Size comes first, so the loop never reads past the vector; the negated test `!(v > 0)` also
// rejects NaN, since every comparison with NaN is false.
void require_positive(const Config& values, std::size_t dof, const char* name, const char* operation) {
    if (values.size() != dof) {
        fail(operation, std::string(name) + " has " + std::to_string(values.size()) + " values for " +
                            std::to_string(dof) + " degrees of freedom");
    }
    for (std::size_t i = 0; i < dof; ++i) {
        if (!(values[i] > 0.0) || !std::isfinite(values[i])) {
            fail(operation, std::string(name) + " of joint " + std::to_string(i) + " is " + text::number(values[i]) +
                                ", not positive and finite");
        }
    }
}

}  // namespace

bool JointBounds::contains(const Config& q) const {
    if (q.size() != lower.size() || q.size() != upper.size()) {
        return false;
    }
    for (std::size_t i = 0; i < q.size(); ++i) {
        // Written negated, so a NaN in q or in either bound makes the box refuse it.
        if (!(q[i] >= lower[i] && q[i] <= upper[i])) {
            return false;
        }
    }
    return true;
}

// Example with factor 0.5: velocity halves, acceleration drops to a quarter, jerk to an eighth.
// The loop reads all three vectors by the length of max_velocity, so they must have equal lengths.
KinematicLimits slowed(const KinematicLimits& limits, double factor) {
    KinematicLimits out = limits;
    for (std::size_t j = 0; j < out.max_velocity.size(); ++j) {
        out.max_velocity[j] *= factor;
        out.max_acceleration[j] *= factor * factor;
        out.max_jerk[j] *= factor * factor * factor;
    }
    return out;
}

void require_limits(const KinematicLimits& limits, std::size_t dof, const char* operation) {
    require_positive(limits.max_velocity, dof, "max_velocity", operation);
    require_positive(limits.max_acceleration, dof, "max_acceleration", operation);
    require_positive(limits.max_jerk, dof, "max_jerk", operation);
}

void require_bounds(const JointBounds& bounds, std::size_t dof, const char* operation) {
    // Sizes and finiteness are checked before the loop indexes lower[i] and upper[i].
    require_config(bounds.lower, dof, "the lower bound", operation);
    require_config(bounds.upper, dof, "the upper bound", operation);
    for (std::size_t i = 0; i < dof; ++i) {
        if (bounds.lower[i] > bounds.upper[i]) {
            fail(operation, "the lower bound of joint " + std::to_string(i) + " is above its upper bound");
        }
    }
}

void require_config(const Config& q, std::size_t dof, const char* what, const char* operation) {
    if (q.size() != dof) {
        fail(operation, std::string(what) + " has " + std::to_string(q.size()) + " values for " + std::to_string(dof) +
                            " degrees of freedom");
    }
    for (double value : q) {
        if (!std::isfinite(value)) {
            fail(operation, std::string(what) + " is not finite");
        }
    }
}

// Only a's length is used; b must be at least as long.
double distance(const Config& a, const Config& b) {
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = b[i] - a[i];
        sum += d * d;
    }
    return std::sqrt(sum);
}

double max_joint_distance(const Config& a, const Config& b) {
    double largest = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        largest = std::max(largest, std::abs(b[i] - a[i]));
    }
    return largest;
}

double path_length(const std::vector<Config>& path) {
    double length = 0.0;
    for (std::size_t i = 1; i < path.size(); ++i) {
        length += distance(path[i - 1], path[i]);
    }
    return length;
}

Config interpolate(const Config& a, const Config& b, double t) {
    // Exact returns at the ends: a + 1 * (b - a) can round to a value other than b.
    if (t == 0.0) {
        return a;
    }
    if (t == 1.0) {
        return b;
    }
    Config q(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        q[i] = a[i] + t * (b[i] - a[i]);
    }
    return q;
}

double uniform01(std::mt19937& rng) {
    // 27 high bits and 26 low bits join into 53 bits; times 2^-53 the largest result is (2^53 - 1)
    // / 2^53, below 1.
    const std::uint64_t high = static_cast<std::uint32_t>(rng()) >> 5;  // 27 bits
    const std::uint64_t low = static_cast<std::uint32_t>(rng()) >> 6;   // 26 bits
    return static_cast<double>((high << 26) | low) * 0x1p-53;
}

double uniform(std::mt19937& rng, double low, double high) { return low + (high - low) * uniform01(rng); }

double standard_normal(std::mt19937& rng) {
    const double u1 = 1.0 - uniform01(rng);  // (0, 1]: the logarithm stays finite
    const double u2 = uniform01(rng);
    // The cosine branch of Box-Muller only; its sine partner is dropped, so each call uses two
    // uniform draws.
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

std::size_t uniform_index(std::mt19937& rng, std::size_t n) {
    // Rejection keeps every index equally likely; n is far below 2^32 here.
    const std::uint64_t range = n;
    // limit is the largest multiple of range not above 2^32. For n = 3, 2^32 mod 3 is 1, so only
    // the value 2^32 - 1 is redrawn and each residue covers the same count of values. n must be
    // above zero, or the modulo divides by zero.
    const std::uint64_t limit = (std::uint64_t{1} << 32) - ((std::uint64_t{1} << 32) % range);
    while (true) {
        const std::uint64_t value = static_cast<std::uint32_t>(rng());
        if (value < limit) {
            return static_cast<std::size_t>(value % range);
        }
    }
}

Config sample_uniform(std::mt19937& rng, const JointBounds& bounds) {
    Config q(bounds.lower.size());
    for (std::size_t i = 0; i < q.size(); ++i) {
        q[i] = uniform(rng, bounds.lower[i], bounds.upper[i]);
        q[i] = std::min(q[i], bounds.upper[i]);  // rounding must not leave the box
    }
    return q;
}

MotionValidator::MotionValidator(StateCheck state_check, double resolution)
    : state_check_(std::move(state_check)), resolution_(resolution) {
    if (!state_check_) fail("motion_validator", "the state check is empty");
    fail.require_positive("motion_validator", "the collision resolution", resolution);
}

bool interior_states_pass(const Config& from, const Config& to, std::size_t n,
                          const std::function<bool(const Config&)>& check) {
    // stride becomes the largest power of two below n. For n = 6: stride 4 visits k = 4, stride 2
    // visits k = 2, stride 1 visits 1, 3, 5. Every interior index is visited once; n <= 1 has no
    // interior states and passes.
    std::size_t stride = 1;
    while (stride * 2 < n) {
        stride *= 2;
    }
    Config q(from.size());
    // Each index k in 1 .. n - 1 is an odd multiple of exactly one stride.
    for (; stride >= 1 && n > 1; stride /= 2) {
        for (std::size_t k = stride; k < n; k += 2 * stride) {
            // Each t is computed from k directly, so no error builds up across steps.
            const double t = static_cast<double>(k) / static_cast<double>(n);
            for (std::size_t i = 0; i < q.size(); ++i) {
                q[i] = from[i] + t * (to[i] - from[i]);
            }
            if (!check(q)) {
                return false;
            }
        }
    }
    return true;
}

MotionValidator::MotionValidator(StateCheck state_check, SegmentCheck segment_check)
    : state_check_(std::move(state_check)), segment_check_(std::move(segment_check)) {
    if (!state_check_ || !segment_check_) fail("motion_validator", "a check is empty");
}

MotionValidator::MotionValidator(StateCheck state_check, BoundedSegmentCheck segment_check, BoxCheck box_check)
    : state_check_(std::move(state_check)),
      bounded_segment_check_(std::move(segment_check)),
      box_check_(std::move(box_check)) {
    if (!state_check_ || !bounded_segment_check_ || !box_check_) fail("motion_validator", "a check is empty");
    // The two-argument is_valid then runs the bounded test with a deadline that never ends.
    segment_check_ = [check = bounded_segment_check_](const Config& from, const Config& to) {
        return check(from, to, Deadline{});
    };
}

bool MotionValidator::is_valid(const Config& from, const Config& to, const Deadline& deadline) const {
    // The deadline only counts with a bounded test; the other setups ignore it.
    return bounded_segment_check_ ? bounded_segment_check_(from, to, deadline) : is_valid(from, to);
}

bool MotionValidator::is_valid(const Config& from, const Config& to) const {
    if (segment_check_) {
        return segment_check_(from, to);
    }
    // Both ends are tested before any interior state.
    if (!state_check_(to) || !state_check_(from)) {
        return false;
    }
    const double span = max_joint_distance(from, to);
    // Example: span 0.25 rad at resolution 0.1 gives 3 steps, so the states at 1/3 and 2/3 are
    // checked, and no joint moves more than about 0.083 between checks. A span within one
    // resolution needs only the ends.
    const double steps_needed = std::ceil(span / resolution_);
    if (steps_needed <= 1.0) {
        return true;
    }
    return interior_states_pass(from, to, static_cast<std::size_t>(steps_needed), state_check_);
}

}  // namespace kestro::engine
