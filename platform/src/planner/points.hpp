#pragma once
// Points of a motion as joint states of its robots: joint lists, waypoints, Cartesian points
// through inverse kinematics, multi-robot points, and goal sets from regions.

#include <cstddef>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/path_search.hpp"
#include "engine/time_parameterisation.hpp"
#include "kestro/planner/planning_result.hpp"
#include "kestro/scene/point.hpp"
#include "kestro/scene/trajectory.hpp"
#include "planner/robot_group.hpp"

namespace kestro::planning {

enum class Role { Start, Goal, Waypoint };

// An exact point as a boundary state of the group (velocity and acceleration filled, zeros for
// joint lists). Cartesian points go through inverse kinematics with their reference
// configuration, else `ik_reference` (the start, for goals and waypoints), else the arm's default
// position. Checks: length (DegreesOfFreedom), joint limits (JointLimitsExceeded for a start,
// GoalOutsideLimits otherwise), inverse kinematics (InverseKinematics). Collisions are not
// checked here. A MultiRobotPoint holds one point per robot of the group, keyed by the robot's
// name or, for a dual arm, by each arm's name; a name the group does not move throws KestroError.
Expected<engine::BoundaryState> resolve_exact(const ExactPoint& point, const RobotGroup& group, Role role,
                                              const std::optional<Config>& ik_reference = std::nullopt);

// A Cartesian motion starts and ends at rest: NotSupported for a state that moves.
Expected<void> require_rest(const engine::BoundaryState& state, Role role);

// The goal of a Cartesian motion, per arm of the group: its joints, or only the pose its TCP must
// reach (a Cartesian point, whose configuration the Cartesian path decides). Joints are checked
// as resolve_exact checks them, and must be at rest.
struct ArmTarget {
    std::optional<Config> joints;
    Frame pose;
};
Expected<std::vector<ArmTarget>> resolve_targets(const ExactPoint& point, const RobotGroup& group);

// The exact alternative of a point, or WaypointRegionMismatch for a region.
Expected<ExactPoint> exact_or_mismatch(const Point& point, const char* what);

// A goal: one exact state, or a goal set that the search samples.
struct Goal {
    std::optional<engine::BoundaryState> exact;
    engine::GoalSampler sampler;  // set for regions
    bool cartesian = false;       // the sampler goes through inverse kinematics
    std::shared_ptr<std::size_t> ik_failures = std::make_shared<std::size_t>(0);
};

// Regions become goal sets within the region's bounds (joint regions) or through inverse
// kinematics of poses drawn in the region (Cartesian regions, from the reference configuration
// else `start`). Lengths are checked here (DegreesOfFreedom); a joint region wholly outside the
// joint limits is GoalOutsideLimits.
Expected<Goal> resolve_goal(const Point& point, const RobotGroup& group, const Config& start);

// The goal states of an exact goal with one Cartesian part, beyond the one resolve_goal gives:
// that part's further inverse-kinematics solutions (nearest its reference first; at most
// `limit` solutions counting the first), the rest of the goal unchanged. Empty for other goals.
std::vector<engine::BoundaryState> further_goal_solutions(const Point& point, const RobotGroup& group,
                                                          const Config& start, std::size_t limit);

// A Cartesian region's pose for a draw of x, y, z, gamma, alpha (the region's own convention,
// shared with the Sampler): origin * from_euler(x, y, z, alpha sin gamma, alpha cos gamma, gamma).
Frame region_pose(const CartesianRegion& region, const CartesianRegionBound& drawn);

// A value that is NaN or infinite is misuse, not a planning outcome: KestroError (category
// "planner") naming the operation, what holds it and the value ("plan: the pose of the goal
// holds nan in its translation x"). Every planning call checks its motion's points, paths and
// offsets so before it resolves any of them.
void require_finite(const char* operation, const std::string& what, const Config& values);
void require_finite(const char* operation, const std::string& what, const Frame& frame);
void require_finite(const char* operation, const std::string& what, const Point& point);
void require_finite(const char* operation, const std::string& what, const ExactPoint& point);

// Whether q lies within the group's joint limits (inclusive).
bool within_limits(const RobotGroup& group, const Config& q);
// For a failure's text: the first joint of q outside the limits, its value and the limit it
// passes ("joint 2 of the robot 'arm' is at 3.1, above its upper limit 2.9"); joints count from 0
// within their robot.
std::string outside_limits(const RobotGroup& group, const Config& q);
std::string outside_limits(const engine::JointBounds& bounds, const Config& q, const Robot& robot);

// A joint list of the group as a waypoint at the state of a trajectory's last sample.
Waypoint end_waypoint(const Trajectory& trajectory);

}  // namespace kestro::planning
