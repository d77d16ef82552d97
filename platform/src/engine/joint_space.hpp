#pragma once
// Joint-space basics of the planning engine: limits, distances, the caller's random draws and the
// validity interface that path search and time parameterisation check against.
//
// Nothing here keeps global or static mutable state: every random draw comes from the generator
// the caller passes in, so the engine may run in any number of threads at once, each with its own
// generator and validator.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "engine/deadline.hpp"
#include "kestro/motion/path.hpp"
#include "kestro/scene/trajectory.hpp"

namespace kestro::engine {

// Per-joint kinematic limits, in rad/s, rad/s^2 and rad/s^3 (or m for prismatic joints). Every
// value must be positive and finite.
struct KinematicLimits {
    Config max_velocity;
    Config max_acceleration;
    Config max_jerk;
};

// The limits of the same path run slower in time by `factor` (in (0, 1]): velocity, acceleration
// and jerk scaled by the factor, its square and its cube, so that every profile stretches alike.
KinematicLimits slowed(const KinematicLimits& limits, double factor);

// Joint positions this close in every joint (rad, or m for prismatic joints) are one position: a
// goal so near the start is reached, whatever rounding put it there. It lies far below any joint
// encoder's resolution, so taking it in one time step asks nothing of the joints. It is the
// tolerance that makes two poses one: every kind of motion asks `reached` (joints) or compares
// with this number (poses), so that a joint goal is the start for all of them or for none.
inline constexpr double reached_tolerance = reached_pose_tolerance;

// An axis-aligned box of joint space (the joint limits, or a goal region). lower <= upper.
struct JointBounds {
    Config lower;
    Config upper;

    bool contains(const Config& q) const;  // inclusive; false on a length mismatch or NaN
};

// Throw KestroError (category "planning") naming `operation` unless the values fit `dof`.
void require_limits(const KinematicLimits& limits, std::size_t dof, const char* operation);
void require_bounds(const JointBounds& bounds, std::size_t dof, const char* operation);
void require_config(const Config& q, std::size_t dof, const char* what, const char* operation);

double distance(const Config& a, const Config& b);               // Euclidean
double max_joint_distance(const Config& a, const Config& b);     // largest single-joint difference

// The goal `to` is the start `from`: within reached_tolerance in every joint (false for NaN).
inline bool reached(const Config& from, const Config& to) { return max_joint_distance(from, to) <= reached_tolerance; }
double path_length(const std::vector<Config>& path);             // sum of Euclidean segment lengths
Config interpolate(const Config& a, const Config& b, double t);  // a + t (b - a), exact at t = 0, 1
// Whether `check` holds at the interior states k / n (k = 1 .. n - 1) of the straight segment
// from `from` to `to`. They are visited coarse to fine (the odd multiples of n / 2, then of n / 4,
// ...), so that a blocked segment fails early; the first failure ends the walk.
bool interior_states_pass(const Config& from, const Config& to, std::size_t n,
                          const std::function<bool(const Config&)>& check);

// Draws written out rather than taken from <random>'s distributions, whose results differ
// between standard libraries: the same seed gives the same numbers everywhere.
double uniform01(std::mt19937& rng);                          // [0, 1), 53 random bits
double uniform(std::mt19937& rng, double low, double high);   // [low, high)
double standard_normal(std::mt19937& rng);                    // Box-Muller, one value per call
std::size_t uniform_index(std::mt19937& rng, std::size_t n);  // [0, n), n > 0, unbiased
Config sample_uniform(std::mt19937& rng, const JointBounds& bounds);

// Whether configurations and straight joint-space segments are valid (within the joint limits and
// free of collision, as the caller defines it). The engine never calls the checks from more than
// the thread it runs in; a validator shared between threads needs thread-safe checks.
class MotionValidator {
public:
    using StateCheck = std::function<bool(const Config&)>;
    using SegmentCheck = std::function<bool(const Config& from, const Config& to)>;

    // Segments are checked by states at `resolution`: no joint moves more than `resolution` (rad)
    // between two checked states, both ends included. Checking goes coarse to fine (midpoints
    // first), so a blocked segment is usually rejected after few checks.
    MotionValidator(StateCheck state_check, double resolution);
    // Segments are checked by the caller's own test (for example a swept-volume check); it must
    // cover both ends.
    MotionValidator(StateCheck state_check, SegmentCheck segment_check);
    // The same, with a test that proves every state of an axis-aligned box of joint space valid
    // at once (false when it cannot: the box may still hold only valid states). Curved motions
    // are then proven by the boxes around runs of their samples, which hold the chords between
    // them, rather than chord by chord.
    using BoxCheck = std::function<bool(const Config& lower, const Config& upper)>;
    // The segment test may give up, refusing, once the deadline passes: a proof along an
    // obstacle can take long.
    using BoundedSegmentCheck = std::function<bool(const Config& from, const Config& to, const Deadline& deadline)>;
    MotionValidator(StateCheck state_check, BoundedSegmentCheck segment_check, BoxCheck box_check);

    bool is_valid(const Config& q) const { return state_check_(q); }
    bool is_valid(const Config& from, const Config& to) const;
    // The same, but refused when the deadline passes first (only with a bounded segment test).
    bool is_valid(const Config& from, const Config& to, const Deadline& deadline) const;
    bool checks_boxes() const { return static_cast<bool>(box_check_); }
    bool box_valid(const Config& lower, const Config& upper) const { return box_check_(lower, upper); }
    double resolution() const { return resolution_; }

private:
    StateCheck state_check_;
    SegmentCheck segment_check_;
    BoundedSegmentCheck bounded_segment_check_;
    BoxCheck box_check_;
    double resolution_ = 0.0;
};

}  // namespace kestro::engine
