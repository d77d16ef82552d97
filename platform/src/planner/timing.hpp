#pragma once
// Timing what the engine does not time itself: the robots at rest, and sampled Cartesian paths
// under the group's limits. Searched joint paths are timed with the search
// (engine::plan_joint_motion).

#include <optional>

#include "engine/cartesian.hpp"
#include "kestro/planner/planning_result.hpp"
#include "kestro/scene/trajectory.hpp"
#include "planner/robot_group.hpp"

namespace kestro::planning {

// One sample at q, at rest: where a motion made of parts begins.
Trajectory rest_at(const Config& q);

// Rest to rest along the spline under `limits` (the group's, or those slowed for a linear
// section), at most `velocity` (none: the fastest feasible); `top_velocity`, when given, learns
// the largest path velocity reached. PathNotFound when there is no timing.
Expected<Trajectory> time_spline(const engine::JointSpline& spline, const engine::KinematicLimits& limits,
                                 double delta_time, std::optional<double> velocity = std::nullopt,
                                 double* top_velocity = nullptr);

}  // namespace kestro::planning
