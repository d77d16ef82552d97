#pragma once
// What the planning calls share: the robots a motion moves, point resolution (joint lists,
// waypoints, Cartesian points through inverse kinematics, multi-robot points, goal sets), the
// validator over the environment's snapshot, timing a joint path, the time-dependent check
// against moving robots and the failure constructors. The call itself is in call.hpp.
//
// Internal to the planner's and the trainer's sources.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "engine/joint_space.hpp"
#include "engine/path_search.hpp"
#include "engine/time_parameterisation.hpp"
#include "kestro/environment/environment.hpp"
#include "kestro/planner/planner.hpp"
#include "kestro/planner/planning_result.hpp"
#include "kestro/scene/point.hpp"
#include "kestro/planner/return_code.hpp"
#include "kestro/robots/robot.hpp"
#include "planner/call.hpp"
#include "kestro/scene/trajectory.hpp"

namespace kestro::planning {

using engine::Clock;

// --- Failures ---------------------------------------------------------------------------------
// A failure of the kind of `kind` (one of PlanningError's statics) with a text that says more.
PlanningError error(const PlanningError& kind, const std::string& description);
inline std::unexpected<PlanningError> failure(const PlanningError& kind, const std::string& description) {
    return std::unexpected(error(kind, description));
}

// --- The robots a motion moves ------------------------------------------------------------------
// One robot (a motion's robot) or all robots of the environment in `get_robots` order, their
// joint vectors concatenated in that order; a dual arm contributes its left, then its right arm.
struct RobotGroup {
    std::vector<std::shared_ptr<Robot>> robots;  // the originals: keys for collision queries only
    std::vector<std::shared_ptr<Robot>> copies;  // what the call reads of them
    std::vector<std::size_t> offsets;  // where each robot's values start in the joint vector
    std::size_t dof = 0;
    engine::JointBounds joint_limits;
    engine::KinematicLimits limits;

    // The one arm the group consists of, or empty (several robots, or a dual arm).
    std::shared_ptr<RobotArm> single_arm() const;
    // The robot's part of a joint vector of the group.
    Config part(const Config& q, std::size_t robot_index) const;
};

// `robot` empty: every robot of the environment. A robot the environment does not hold is
// misuse and throws KestroError (category "planner"); so does an environment without robots.
RobotGroup make_group(const Snapshot& snapshot, const std::shared_ptr<Robot>& robot);


// --- Points -----------------------------------------------------------------------------------
enum class Role { Start, Goal, Waypoint };

// An exact point as a boundary state of the group (velocity and acceleration filled, zeros for
// joint lists). Cartesian points go through inverse kinematics with their reference
// configuration, else `ik_reference` (the start, for goals and waypoints), else the arm's default
// position. Checks: length (DegreesOfFreedom), joint limits (JointLimitsExceeded for a start,
// GoalOutsideLimits otherwise), inverse kinematics (InverseKinematics). Collisions are not
// checked here. A MultiRobotPoint holds one point per robot of the group, keyed by the robot's
// name or, for a dual arm, by each arm's name.
Expected<engine::BoundaryState> resolve_exact(const ExactPoint& point, const RobotGroup& group, Role role,
                                              const std::optional<Config>& ik_reference = std::nullopt);

// The exact alternative of a point, or WaypointRegionMismatch for a region.
Expected<ExactPoint> exact_or_mismatch(const Point& point, const char* what);

// A goal: one exact state, or a goal set that the search samples.
struct Goal {
    std::optional<engine::BoundaryState> exact;
    engine::GoalSampler sampler;   // set for regions
    bool cartesian = false;        // the sampler goes through inverse kinematics
    std::shared_ptr<std::size_t> ik_failures = std::make_shared<std::size_t>(0);
};

// Regions become goal sets within the region's bounds (joint regions) or through inverse
// kinematics of poses drawn in the region (Cartesian regions, from the reference configuration
// else `start`). Lengths are checked here (DegreesOfFreedom); a joint region wholly outside the
// joint limits is GoalOutsideLimits.
Expected<Goal> resolve_goal(const Point& point, const RobotGroup& group, const Config& start);

// A Cartesian region's pose for a draw of x, y, z, gamma, alpha (the region's own convention,
// shared with the Sampler): origin * from_euler(x, y, z, alpha sin gamma, alpha cos gamma, gamma).
Frame region_pose(const CartesianRegion& region, const CartesianRegionBound& drawn);

// Whether q lies within the group's joint limits (inclusive).
bool within_limits(const RobotGroup& group, const Config& q);
// For a failure's text: the first joint of q outside the limits, its value and the limit it
// passes ("joint 2 of the robot 'arm' is at 3.1, above its upper limit 2.9"); joints count from 0
// within their robot.
std::string outside_limits(const RobotGroup& group, const Config& q);
std::string outside_limits(const engine::JointBounds& bounds, const Config& q, const std::string& robot);

// --- Collision --------------------------------------------------------------------------------
// True when the group at q collides with the scene, itself or other robots at their stored
// positions (or, with `others`, robots placed as given).
bool in_collision(const Environment::Snapshot& scene, const RobotGroup& group, const Config& q,
                  const std::vector<RobotPosition>& others = {});

// Whether the validator certifies straight segments exactly (one robot whose link motion is
// bounded): then every state on a segment it accepts is free of collision, not only its samples.
bool certifies_segments(const Environment::Snapshot& scene, const RobotGroup& group);

// Joint limits, and collisions unless `ignore_collisions`. Segments are certified by
// conservative advancement where `certifies_segments`, else checked at states eps_collision apart.
engine::MotionValidator make_validator(const Snapshot& snapshot, const RobotGroup& group, bool ignore_collisions);

// The first sample index at which the group collides with a robot of
// `dynamic_robot_trajectories`, each at its trajectory's state for the sample's time
// (sample time + time_offset_of_call - the trajectory's time_offset, held at its ends); none when
// none does or there are none. Robots of the group itself are skipped.
std::optional<std::size_t> first_dynamic_collision(const Snapshot& snapshot, const RobotGroup& group,
                                                   const Trajectory& trajectory, double time_offset_of_call = 0.0);

// The failure of every planning call whose trajectory meets a moving robot (a Collision, with
// the time within the trajectory); none when it meets none.
std::optional<PlanningError> meets_moving_robot(const Snapshot& snapshot, const RobotGroup& group,
                                                const Trajectory& trajectory, double time_offset_of_call = 0.0);

// --- Timing -----------------------------------------------------------------------------------
// A searched path from rest to rest: blended where that stays valid (checked with the
// validator) and the deadline allows, else stopping at the vertices. Failure: PathNotFound (no
// timing for the limits, or more samples than a trajectory holds).
Expected<Trajectory> time_joint_path(const std::vector<Config>& vertices, const RobotGroup& group,
                                     double delta_time, const engine::MotionValidator* validator,
                                     const engine::Deadline& deadline = {});

// A path between boundary states with velocities or accelerations: Ruckig through the interior
// vertices, every sample chord checked with the validator (when given); PathNotFound when the
// executed motion leaves the valid space or cannot be timed.
Expected<Trajectory> time_joint_path(const engine::BoundaryState& start, const engine::BoundaryState& goal,
                                     const std::vector<Config>& vertices, const RobotGroup& group, double delta_time,
                                     const engine::MotionValidator* validator);

// Whether every sample lies within the limits and consecutive samples are valid segments.
bool samples_valid(const Trajectory& trajectory, const engine::MotionValidator& validator);

// The PlanningError for an engine path failure (start/goal outside limits, in collision, no goal,
// not found).
PlanningError from_path_failure(const engine::PathFailure& failure, const Goal* goal = nullptr);

// A joint list of the group as a waypoint at the state of a trajectory's last sample.
Waypoint end_waypoint(const Trajectory& trajectory);

// --- Cartesian lines --------------------------------------------------------------------------
// Joint positions along the straight Cartesian line from `from` to `to` (translation on the line,
// orientation along the shortest arc), one pose per step of at most `max_step` (m, and rad of
// turn), each solved from the previous solution; `first` is the position at `from` and comes first.
// InverseKinematics when a pose has no solution or a joint jumps by more than `max_jump` rad
// between neighbours.
Expected<std::vector<Config>> cartesian_line(const RobotArm& arm, const Frame& from, const Frame& to,
                                             const Config& first, double max_step = 0.01, double max_jump = 0.3);

}  // namespace kestro::planning
