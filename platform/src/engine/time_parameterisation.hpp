#pragma once
// Jerk-limited, time-optimal time parameterisation through Ruckig.
//
// Every trajectory produced here is sampled at k * delta_time from 0; its duration is a whole
// number of time steps, so the last sample falls exactly on the end of the motion. A motion whose
// optimal duration is not a whole number of steps is stretched to the next one by solving again
// for that duration, which keeps every limit (slowing a profile down never needs more velocity,
// acceleration or jerk). The first sample holds the start state and the last the goal state
// exactly (bit for bit), so consecutive motions join without a gap.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "engine/deadline.hpp"
#include "engine/joint_space.hpp"
#include "kestro/scene/trajectory.hpp"

namespace kestro::engine {

// The values equal those of LowLevelMotion's enumerations, so a cast converts them.
enum class ControlInterface : std::int32_t { Position = 0, Velocity = 1 };
enum class Synchronization : std::int32_t { Phase = 0, Time = 1, TimeIfNecessary = 2, None = 3 };
enum class DurationDiscretization : std::int32_t { Continuous = 0, Discrete = 1 };

// A kinematic state at the start or the end of a motion. Empty velocity or acceleration means
// zero (a plain joint list is a state at rest).
struct BoundaryState {
    Config position;
    Config velocity;
    Config acceleration;
};

// The most samples a trajectory may hold (at 8 bytes per value and three values per joint, a
// 7-joint trajectory of this length takes 1.7 GB). A timing that would take more fails before
// anything is sampled.
inline constexpr std::size_t max_trajectory_samples = 10'000'000;

struct TimingSettings {
    ControlInterface control_interface = ControlInterface::Position;
    Synchronization synchronization = Synchronization::Phase;
    DurationDiscretization duration_discretization = DurationDiscretization::Continuous;
    std::optional<double> minimum_duration;  // s; the motion lasts at least this long
};

struct TimingFailure {
    enum class Code {
        InvalidInput,  // a boundary state Ruckig cannot reach or leave within the limits
        NoSolution,    // Ruckig found no profile (numerical failure, duration beyond its range)
    };
    Code code;
    std::string message;
};

template <class T>
using TimingResult = std::expected<T, TimingFailure>;

// State to state under the settings (the low-level motion): through `intermediate_positions` in
// order, each reached exactly and passed with a blended velocity (see time_path), every section
// with the given synchronisation. The minimum duration is spread over the sections in proportion
// to their durations.
//
// - Position control with Phase: when the boundary states of a section are collinear with its
//   displacement (always so at rest), the section is solved as one degree of freedom along the
//   straight line, so every sample lies on it, even when the duration is stretched. Otherwise
//   Ruckig's phase synchronisation, falling back to time synchronisation as Ruckig does.
// - None: joints move independently; joints whose goal velocity or acceleration is not zero are
//   time-synchronised, so that every joint is in its goal state at the end.
// - Continuous: Ruckig's optimum, then stretched to whole time steps. Discrete: Ruckig's discrete
//   duration mode, which rounds up before synchronising.
// - Velocity control: positions are integrated from the velocity profile and end where they do;
//   the goal position and the intermediate positions are ignored, as in Ruckig.
//
// - Position control, a goal within reached_tolerance of the start in every joint, both at rest:
//   reached. The section stands at the start for the minimum duration (none: no time) and ends
//   on the exact goal, one step after the start when the two differ at all.
//
// Throws KestroError on malformed input (lengths, non-finite values, limits not positive,
// delta_time not positive). The result's `motion` is left empty for the caller to name.
TimingResult<Trajectory> time_state_to_state(const BoundaryState& start, const BoundaryState& goal,
                                             const std::vector<Config>& intermediate_positions,
                                             const KinematicLimits& limits, double delta_time,
                                             const TimingSettings& settings = {});

enum class VertexTransition {
    Stop,   // come to rest at every vertex: the executed path is the polyline itself
    Blend,  // pass interior vertices with a velocity where that is valid and faster
};

// Where a path runs slower, stops, or keeps to its line. Sections are numbered by their first
// vertex in the path as given; empty vectors change nothing.
struct PathPace {
    // Per section: a factor in (0, 1] that slows it down in time (see `slowed`).
    std::vector<double> speeds;
    // Per vertex: the path comes to rest there.
    std::vector<bool> stops;
    // Per section: blends keep it on its line. A vertex between it and a section that is not
    // straight passes with a velocity along it; the other section leaves its line instead.
    std::vector<bool> straight;
};

struct PathTimingOptions {
    VertexTransition transition = VertexTransition::Blend;
    // Scales the velocity through a blended vertex (0 < scale <= 1): smaller keeps the curve
    // closer to the corner at the cost of time.
    double blend_velocity_scale = 1.0;
    // Blending checks samples and may take long; once this passes, the vertices become stops.
    Deadline deadline;
    PathPace pace;
};

// A path of joint-space vertices, at rest at both ends, each straight section on its line.
//
// Blend: every interior vertex is passed at a velocity that, per joint, is the smaller of the
// mean velocities of the two sections beside it when the joint moves the same way in both, and
// zero otherwise. Sections with a velocity at either end leave the line near the vertex, so with a
// validator each such section is checked sample to sample (straight chords between consecutive
// samples, at the validator's resolution); a section that fails makes its two vertices stops
// again, until everything executed is valid. Sections between two stops are on the line, which
// the caller has checked already (the path search checks every edge). The blended timing is
// kept only when it is faster than stopping at every vertex.
//
// Consecutive duplicate vertices are merged. One vertex gives a one-sample trajectory; vertices
// within reached_tolerance of each other are one step apart.
TimingResult<Trajectory> time_path(const std::vector<Config>& vertices, const KinematicLimits& limits,
                                   double delta_time, const PathTimingOptions& options = {},
                                   const MotionValidator* validator = nullptr);

// Ruckig's own phase-synchronised optimum for state to state (continuous duration, no rounding,
// the true limits): the yardstick time_path and time_state_to_state are measured against.
// `on_line` tells whether Ruckig kept the joints on the straight line (it falls back to time
// synchronisation, which leaves the line, when the scaled profile would break a limit).
struct PhaseOptimum {
    double duration;
    bool on_line;
};
TimingResult<PhaseOptimum> phase_synchronised_optimum(const BoundaryState& start, const BoundaryState& goal,
                                                      const KinematicLimits& limits);

}  // namespace kestro::engine
