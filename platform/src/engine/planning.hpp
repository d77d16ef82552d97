#pragma once
// Joint-space planning: path search, then time parameterisation of the path found. The planner's
// point-to-point calls, the engine's benchmark and its tests all plan through here; the planner
// adds what belongs to a motion (points, goal sets, seeds, losses, linear sections, records).

#include <cstddef>
#include <expected>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/path_search.hpp"
#include "engine/time_parameterisation.hpp"
#include "kestro/scene/trajectory.hpp"

namespace kestro::engine {

// From `start` through `waypoints` (each passed exactly; each leg searched and shortened on its
// own) to one of `goals`, or, without goals, to a goal drawn from `goal_set`.
struct JointMotionRequest {
    Config start;
    std::vector<Config> goals;  // the last leg's: any of them, the nearest first
    std::vector<Config> seeds;  // intermediate configurations the last leg tries first
    JointBounds joint_limits;
    KinematicLimits limits;
    double delta_time = 0.001;  // s
    // Defaulted, so that a request of the fields above alone is complete.
    std::vector<Config> waypoints = {};
    GoalSampler goal_set = {};
    // Fixed vertices passed before `start` and after the goal (linear sections): the motion begins
    // at the first of `before` and ends at the last of `after`. Their edges are the caller's to check.
    std::vector<Config> before = {}, after = {};
    // How the motion runs along `before` and `after`: slower by `speed`, at rest where they meet
    // the searched path (`stop`), kept on their polylines by the blends (`straight`).
    struct SectionPace {
        double speed = 1.0;
        bool stop = false;
        bool straight = false;
    };
    SectionPace before_pace = {}, after_pace = {};
    // Velocity and acceleration at the motion's two ends; empty: at rest.
    Config start_velocity = {}, start_acceleration = {}, goal_velocity = {}, goal_acceleration = {};
};

struct JointMotion {
    Trajectory trajectory;         // sampled at k * delta_time; the executed samples
    std::vector<Config> vertices;  // the path's vertices, start and goal included
    PathSearchStats stats;         // of every leg together
};

struct PlanningFailure {
    enum class Code {
        StartOutsideLimits,
        GoalOutsideLimits,
        StartInvalid,
        GoalInvalid,
        NoGoal,
        PathNotFound,
        TimingFailed,  // no timing within the limits, or one whose samples leave the valid space
    };
    Code code;
    std::string message;
};

template <class T>
using PlanningResult = std::expected<T, PlanningFailure>;

// The search alone: the vertices from the first of `before` to the last of `after`. Malformed
// input throws KestroError.
PlanningResult<JointMotion> search_joint_motion(const JointMotionRequest& request, const MotionValidator& validator,
                                                const PathSearchSettings& search, std::mt19937& rng,
                                                const PathLoss& loss = {});

// The pace of a searched path of `vertex_count` vertices (before, searched, after) for time_path;
// empty when the sections run as the rest.
PathPace pace_of(const JointMotionRequest& request, std::size_t vertex_count);

// Times the vertices under `limits`. At rest at both ends: time_path at `pace`, blending where
// the samples that leave the polyline stay valid and the deadline allows; else Ruckig state to
// state through the interior vertices (the pace unused), every sample chord checked with the
// validator (when given).
PlanningResult<Trajectory> time_joint_motion(const std::vector<Config>& vertices, const BoundaryState& start,
                                             const BoundaryState& goal, const KinematicLimits& limits,
                                             double delta_time, const Deadline& deadline,
                                             const MotionValidator* validator, const PathPace& pace = {});

// Search, then timing, under one deadline (the search settings') and one validator, which
// checks the edges searched and the samples that leave them. Time-dependent checks (moving
// robots) are the caller's, on the returned samples.
PlanningResult<JointMotion> plan_joint_motion(const JointMotionRequest& request, const MotionValidator& validator,
                                              const PathSearchSettings& search, std::mt19937& rng,
                                              const PathLoss& loss = {});

// The first sample that is invalid, or whose chord from the sample before is; none when all are valid.
std::optional<std::size_t> first_invalid_sample(const Trajectory& trajectory, const MotionValidator& validator);
inline bool samples_valid(const Trajectory& trajectory, const MotionValidator& validator) {
    return !first_invalid_sample(trajectory, validator);
}

}  // namespace kestro::engine
