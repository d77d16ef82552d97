#pragma once
// Timing a searched joint path for the robots of a motion.

#include <vector>

#include "engine/deadline.hpp"
#include "engine/joint_space.hpp"
#include "engine/time_parameterisation.hpp"
#include "kestro/planner/planning_result.hpp"
#include "kestro/scene/trajectory.hpp"
#include "planner/robot_group.hpp"

namespace kestro::planning {

// A searched path from rest to rest: blended where that stays valid (checked with the
// validator) and the deadline allows, else stopping at the vertices. Failure: PathNotFound (no
// timing for the limits, or more samples than a trajectory holds).
Expected<Trajectory> time_joint_path(const std::vector<Config>& vertices, const RobotGroup& group, double delta_time,
                                     const engine::MotionValidator* validator, const engine::Deadline& deadline = {});

// A path between boundary states with velocities or accelerations: Ruckig through the interior
// vertices, every sample chord checked with the validator (when given); PathNotFound when the
// executed motion leaves the valid space or cannot be timed.
Expected<Trajectory> time_joint_path(const engine::BoundaryState& start, const engine::BoundaryState& goal,
                                     const std::vector<Config>& vertices, const RobotGroup& group, double delta_time,
                                     const engine::MotionValidator* validator);

}  // namespace kestro::planning
