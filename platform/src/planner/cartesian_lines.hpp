#pragma once
// Joint positions along straight Cartesian lines. A point-to-point motion's linear sections become
// vertices of its searched path (`cartesian_line`, checked like edges); a Cartesian motion follows
// the line itself (`sample_lines`, a spline through solutions at most 1 mm apart, timed along it).

#include <optional>
#include <string>
#include <vector>

#include "engine/cartesian.hpp"
#include "engine/joint_space.hpp"
#include "kestro/motion/motions.hpp"
#include "kestro/planner/planning_result.hpp"
#include "kestro/robots/robot.hpp"
#include "kestro/scene/frame.hpp"
#include "planner/points.hpp"
#include "planner/robot_group.hpp"

namespace kestro::planning {

// Joint positions along the straight Cartesian line from `from` to `to` (translation on the line,
// orientation along the shortest arc), one pose per step of at most `max_step` (m, and rad of
// turn), each solved from the previous solution; `first` is the position at `from` and comes first.
// InverseKinematics when a pose has no solution or a joint jumps by more than `max_jump` rad
// between neighbours.
Expected<std::vector<Config>> cartesian_line(const RobotArm& arm, const Frame& from, const Frame& to,
                                             const Config& first, double max_step = 0.01, double max_jump = 0.3);

// The arms' TCPs on straight lines from their poses at `start` to their targets (translation on
// the line, orientation by slerp), on one common parameter so that they start and arrive
// together; arms with target joints end in them. InverseKinematics, naming `what`, when the
// lines cannot be followed; PathNotFound when the deadline passes first.
Expected<engine::JointSpline> sample_lines(const RobotGroup& group, const Config& start,
                                           const std::vector<ArmTarget>& targets, const engine::Deadline& deadline,
                                           const std::string& what);

// Those lines from rest to rest, slowed down in time by `speed` (in (0, 1]; engine::slowed).
Expected<Trajectory> linear_trajectory(const RobotGroup& group, const Config& start,
                                       const std::vector<ArmTarget>& targets, double delta_time,
                                       const engine::Deadline& deadline, const std::string& what, double speed = 1.0);

// The factor by which a linear section slows its part of the motion down in time: its speed,
// at most 1 (the robot's limits). A speed that is not positive and finite throws KestroError
// naming `which` ("the linear retraction") and the value.
double section_speed(const char* operation, const LinearSection& section, const std::string& which);

// The targets of linear sections from `from`: each named arm to its TCP pose times the section's
// offset (in the TCP frame), the others staying where they are. `speed` becomes the smallest
// section speed. A section of an arm the motion does not move, or with a speed that is not
// positive and finite, throws KestroError.
std::vector<ArmTarget> section_targets(const RobotGroup& group, const Config& from,
                                       const MultiRobotLinearSection& sections, double& speed);

// The PlanningError for a Cartesian path that cannot be followed.
PlanningError cartesian_error(const engine::CartesianFailure& failed, const std::string& what);

}  // namespace kestro::planning
