#pragma once
// Joint positions along straight Cartesian lines.

#include <vector>

#include "engine/joint_space.hpp"
#include "kestro/planner/planning_result.hpp"
#include "kestro/robots/robot.hpp"
#include "kestro/scene/frame.hpp"

namespace kestro::planning {

// Joint positions along the straight Cartesian line from `from` to `to` (translation on the line,
// orientation along the shortest arc), one pose per step of at most `max_step` (m, and rad of
// turn), each solved from the previous solution; `first` is the position at `from` and comes first.
// InverseKinematics when a pose has no solution or a joint jumps by more than `max_jump` rad
// between neighbours.
Expected<std::vector<Config>> cartesian_line(const RobotArm& arm, const Frame& from, const Frame& to,
                                             const Config& first, double max_step = 0.01, double max_jump = 0.3);

}  // namespace kestro::planning
