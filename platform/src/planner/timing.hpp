#pragma once
// Timing a searched joint path for the robots of a motion.

#include <vector>

#include "engine/deadline.hpp"
#include "engine/joint_space.hpp"
#include "engine/time_parameterisation.hpp"
#include "kestro/planner/planning_result.hpp"
#include "kestro/scene/trajectory.hpp"
#include "planner/robot_group.hpp"

namespace kestro::planning {}  // namespace kestro::planning
