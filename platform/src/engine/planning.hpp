#pragma once
// Point-to-point planning in joint space: path search, then time parameterisation of the path
// found, for one robot between exact states at rest. The engine's benchmark and tests call it;
// the planner's calls do the same two steps with their motions' seeds, goal sets and losses.

#include <expected>
#include <random>
#include <string>
#include <vector>

#include "engine/path_search.hpp"
#include "engine/time_parameterisation.hpp"
#include "kestro/scene/trajectory.hpp"

namespace kestro::engine {

struct JointMotionRequest {
    Config start;
    std::vector<Config> goals;  // one exact goal, or candidates of a goal set
    std::vector<Config> seeds;  // intermediate configurations to try first
    JointBounds joint_limits;
    KinematicLimits limits;
    double delta_time = 0.001;  // s
};

struct JointMotion {
    Trajectory trajectory;         // sampled at k * delta_time; the executed samples
    std::vector<Config> vertices;  // the path's vertices, start and goal included
    PathSearchStats stats;
};

struct PlanningFailure {
    enum class Code {
        StartOutsideLimits,
        GoalOutsideLimits,
        StartInvalid,
        GoalInvalid,
        NoGoal,
        PathNotFound,
        TimingFailed,  // Ruckig found no trajectory for the path
    };
    Code code;
    std::string message;
};

// Searches a path (find_path) and times it (time_path). With blending, the samples that leave the
// searched polyline are checked with `validator` (see time_path); the rest lie on edges the search
// checked. Time-dependent checks (moving robots) are the caller's, on the returned samples.
std::expected<JointMotion, PlanningFailure> plan_joint_motion(const JointMotionRequest& request,
                                                              const MotionValidator& validator,
                                                              const PathSearchSettings& search,
                                                              const PathTimingOptions& timing, std::mt19937& rng,
                                                              const PathLoss& loss = {});

}  // namespace kestro::engine
