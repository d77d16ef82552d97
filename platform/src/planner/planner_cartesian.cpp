// Cartesian planning calls of the planner: linear motions, path following, bimanual motions and
// the transfer of a trajectory from one arm to another.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/fail.hpp"
#include "engine/cartesian.hpp"
#include "engine/path_search.hpp"
#include "engine/time_parameterisation.hpp"
#include "kestro/core/error.hpp"
#include "kestro/planner/planner.hpp"
#include "kestro/robots/robots.hpp"
#include "planner/cartesian_lines.hpp"
#include "planner/failures.hpp"
#include "planner/motion_plans.hpp"
#include "planner/points.hpp"
#include "planner/robot_group.hpp"
#include "planner/timing.hpp"
#include "planner/validity.hpp"

namespace kestro {

namespace {

using engine::CartesianFailure;
using engine::CartesianTrack;
using engine::JointSpline;
using planning::error;
using planning::failure;

constexpr Failures fail{"planner"};

// Joints of a transferred motion that move further than this (rad) between two samples have
// jumped to another solution branch.
constexpr double transfer_max_jump = 0.5;

Config slice(const Config& q, std::size_t offset, std::size_t count) {
    return Config(q.begin() + static_cast<std::ptrdiff_t>(offset),
                  q.begin() + static_cast<std::ptrdiff_t>(offset + count));
}

// The arms a motion moves, in joint-vector order.
struct ArmSet {
    planning::RobotGroup group;
    std::vector<std::shared_ptr<RobotArm>> arms;
    std::vector<std::size_t> offsets;
    std::size_t dof = 0;
};

ArmSet arms_of(const planning::Snapshot& snapshot, const std::shared_ptr<Robot>& robot) {
    ArmSet set;
    set.group = planning::make_group(snapshot, robot);
    for (const auto& member : set.group.copies) {
        for (auto sub = member->next_sub_robot(nullptr); sub; sub = member->next_sub_robot(sub)) {
            auto arm = std::dynamic_pointer_cast<RobotArm>(sub);
            if (!arm) fail(snapshot.operation, "the robot '" + member->name + "' is made of parts that are not arms");
            set.offsets.push_back(set.dof);
            set.dof += arm->degrees_of_freedom;
            set.arms.push_back(std::move(arm));
        }
    }
    if (set.dof != set.group.dof)
        fail(snapshot.operation, "the arms of the robots do not add up to their degrees of freedom");
    return set;
}

// A point of one arm: its joints, or only the pose its TCP must reach.
struct ArmEnd {
    std::optional<Config> joints;
    Frame pose;
};

bool at_rest(const Waypoint& waypoint) {
    const auto zero = [](const Config& values) {
        return std::all_of(values.begin(), values.end(), [](double v) { return v == 0.0; });
    };
    return zero(waypoint.velocity) && zero(waypoint.acceleration);
}

using ArmPoint = std::variant<std::vector<double>, Waypoint, CartesianWaypoint>;

Expected<ArmEnd> arm_end(const ArmPoint& point, const RobotArm& arm, const char* which) {
    const std::size_t dof = arm.degrees_of_freedom;
    auto joints = [&](const Config& q) -> Expected<ArmEnd> {
        if (q.size() != dof) {
            return std::unexpected(error(PlanningError::DegreesOfFreedom,
                                         std::string("the ") + which + " has " + std::to_string(q.size()) +
                                             " joint values, the arm '" + arm.name + "' has " + std::to_string(dof) +
                                             " degrees of freedom"));
        }
        return ArmEnd{q, arm.calculate_tcp(q)};
    };
    if (const auto* q = std::get_if<std::vector<double>>(&point)) return joints(*q);
    if (const auto* waypoint = std::get_if<Waypoint>(&point)) {
        if (!at_rest(*waypoint)) {
            return std::unexpected(
                error(PlanningError::NotSupported, std::string("a Cartesian motion starts and ends at rest; the ") +
                                                       which + " waypoint has a velocity or an acceleration"));
        }
        return joints(waypoint->position);
    }
    const auto& cartesian = std::get<CartesianWaypoint>(point);
    if (cartesian.reference_config && cartesian.reference_config->size() != dof) {
        return std::unexpected(error(PlanningError::DegreesOfFreedom,
                                     std::string("the reference configuration of the ") + which + " has " +
                                         std::to_string(cartesian.reference_config->size()) + " values, the arm '" +
                                         arm.name + "' has " + std::to_string(dof) + " degrees of freedom"));
    }
    return ArmEnd{std::nullopt, cartesian.position};
}

Expected<std::vector<ArmEnd>> resolve_ends(const ExactPoint& point, const ArmSet& arms, const char* which) {
    std::vector<ArmEnd> ends;
    if (const auto* map = std::get_if<MultiRobotPoint>(&point)) {
        for (const auto& arm : arms.arms) {
            const auto found = map->find(arm->name);
            if (found == map->end()) {
                return std::unexpected(
                    error(PlanningError::DegreesOfFreedom,
                          std::string("the ") + which + " has no point for the arm '" + arm->name + "'"));
            }
            const ArmPoint sub = std::visit([](const auto& p) -> ArmPoint { return p; }, found->second);
            auto end = arm_end(sub, *arm, which);
            if (!end) return std::unexpected(end.error());
            ends.push_back(std::move(*end));
        }
        return ends;
    }
    if (const auto* cartesian = std::get_if<CartesianWaypoint>(&point)) {
        if (arms.arms.size() != 1) {
            return std::unexpected(error(PlanningError::NotSupported, std::string("a Cartesian ") + which +
                                                                          " needs one arm; give a "
                                                                          "multi-robot point for several"));
        }
        auto end = arm_end(*cartesian, *arms.arms.front(), which);
        if (!end) return std::unexpected(end.error());
        ends.push_back(std::move(*end));
        return ends;
    }
    // A joint list or a waypoint covers the whole joint vector.
    Config q;
    if (const auto* list = std::get_if<std::vector<double>>(&point)) {
        q = *list;
    } else {
        const auto& waypoint = std::get<Waypoint>(point);
        if (!at_rest(waypoint)) {
            return std::unexpected(
                error(PlanningError::NotSupported, std::string("a Cartesian motion starts and ends at rest; the ") +
                                                       which + " waypoint has a velocity or an acceleration"));
        }
        q = waypoint.position;
    }
    if (q.size() != arms.dof) {
        return std::unexpected(
            error(PlanningError::DegreesOfFreedom, std::string("the ") + which + " has " + std::to_string(q.size()) +
                                                       " joint values, the robot has " + std::to_string(arms.dof) +
                                                       " degrees of freedom"));
    }
    for (std::size_t i = 0; i < arms.arms.size(); ++i) {
        const Config part = slice(q, arms.offsets[i], arms.arms[i]->degrees_of_freedom);
        ends.push_back(ArmEnd{part, arms.arms[i]->calculate_tcp(part)});
    }
    return ends;
}

// The joints of a start: given, or by inverse kinematics from the waypoint's reference (else the
// arm's default position).
Expected<Config> start_joints(const ExactPoint& point, const ArmSet& arms, const std::vector<ArmEnd>& ends) {
    Config q(arms.dof);
    for (std::size_t i = 0; i < arms.arms.size(); ++i) {
        const RobotArm& arm = *arms.arms[i];
        Config joints;
        if (ends[i].joints) {
            joints = *ends[i].joints;
        } else {
            std::optional<Config> reference;
            if (const auto* cartesian = std::get_if<CartesianWaypoint>(&point)) reference = cartesian->reference_config;
            if (const auto* map = std::get_if<MultiRobotPoint>(&point)) {
                if (const auto* c = std::get_if<CartesianWaypoint>(&map->at(arm.name))) reference = c->reference_config;
            }
            auto solution = arm.inverse_kinematics(ends[i].pose, reference);
            if (!solution) {
                return failure(PlanningError::InverseKinematics,
                               "the start pose of the arm '" + arm.name + "' has no inverse-kinematics solution");
            }
            joints = std::move(*solution);
        }
        std::copy(joints.begin(), joints.end(), q.begin() + static_cast<std::ptrdiff_t>(arms.offsets[i]));
    }
    if (!arms.group.joint_limits.contains(q)) {
        return failure(PlanningError::JointLimitsExceeded, planning::outside_limits(arms.group, q));
    }
    return q;
}

Expected<void> goals_within_limits(const ArmSet& arms, const std::vector<ArmEnd>& goals) {
    for (std::size_t i = 0; i < arms.arms.size(); ++i) {
        if (!goals[i].joints) continue;
        const RobotArm& arm = *arms.arms[i];
        const engine::JointBounds bounds{arm.min_position, arm.max_position};
        if (!bounds.contains(*goals[i].joints)) {
            return failure(PlanningError::GoalOutsideLimits,
                           planning::outside_limits(bounds, *goals[i].joints, arm.name));
        }
    }
    return {};
}

PlanningError cartesian_error(const CartesianFailure& failed, const std::string& what) {
    return error(PlanningError::InverseKinematics, what + ": " + failed.message);
}

// Every sample within the limits and free of collision (unless ignored), chords between samples
// at the collision-check resolution, and robots moving along their trajectories where they are
// at the same time. `time_offset` is the time of the first sample within the whole motion.
std::optional<PlanningError> check_trajectory(const planning::Snapshot& snapshot, const ArmSet& arms,
                                              const Trajectory& trajectory, bool ignore_collisions,
                                              double time_offset = 0.0) {
    const engine::MotionValidator validator = planning::make_validator(snapshot, arms.group, ignore_collisions);
    const std::size_t n = trajectory.size();
    if (!validator.is_valid(trajectory.positions.front())) {
        return error(PlanningError::Collision, "the start is in collision");
    }
    if (!validator.is_valid(trajectory.positions.back())) {
        return error(PlanningError::Collision, "the goal is in collision");
    }
    for (std::size_t k = 1; k < n; ++k) {
        if (!validator.is_valid(trajectory.positions[k - 1], trajectory.positions[k])) {
            return error(PlanningError::Collision,
                         "the motion runs into a collision at " + text::number(trajectory.times[k]) + " s");
        }
    }
    if (!ignore_collisions) {
        if (auto met = planning::meets_moving_robot(snapshot, arms.group, trajectory, time_offset)) return met;
    }
    return std::nullopt;
}

// Straight TCP lines (translation on the line, orientation by slerp), one per arm, on one common
// parameter so that the arms start and arrive together. Arms given goal joints end in them.
Expected<JointSpline> sample_lines(const ArmSet& arms, const Config& start, const std::vector<ArmEnd>& goals,
                                   const std::string& what) {
    engine::CartesianPathRequest request;
    request.start = start;
    request.joint_limits = arms.group.joint_limits;
    for (std::size_t i = 0; i < arms.arms.size(); ++i) {
        const RobotArm& arm = *arms.arms[i];
        auto line =
            std::make_shared<LinearPath>(arm.calculate_tcp(slice(start, arms.offsets[i], arm.degrees_of_freedom)),
                                         goals[i].pose);
        const double length = line->length();
        request.length = std::max(request.length, length);
        CartesianTrack track;
        track.arm = &arm;
        track.offset = arms.offsets[i];
        track.goal = goals[i].joints;
        track.pose = [line, length](double u) { return line->position(u * length); };
        request.tracks.push_back(std::move(track));
    }
    auto spline = engine::sample_cartesian_path(request);
    if (!spline) return std::unexpected(cartesian_error(spline.error(), what));
    return std::move(*spline);
}

Expected<Trajectory> time_spline(const JointSpline& spline, const ArmSet& arms, double delta_time,
                                 std::optional<double> velocity = std::nullopt) {
    auto timed = engine::time_joint_spline(spline, arms.group.limits, delta_time, velocity);
    if (!timed) return failure(PlanningError::PathNotFound, "the Cartesian path could not be timed: " + timed.error());
    return std::move(*timed);
}

Expected<Trajectory> linear_trajectory(const ArmSet& arms, const Config& start, const std::vector<ArmEnd>& goals,
                                       double delta_time, const std::string& what, double speed = 1.0) {
    auto spline = sample_lines(arms, start, goals, what);
    if (!spline) return std::unexpected(spline.error());
    std::optional<double> velocity;
    if (speed < 1.0) velocity = speed * spline->feasible_velocity(arms.group.limits);
    return time_spline(*spline, arms, delta_time, velocity);
}

std::vector<Config> ends_of(const Trajectory& trajectory) {
    return {trajectory.positions.front(), trajectory.positions.back()};
}

// Where a path turns without a tangent, the TCP must stop: its velocity would jump there.
bool smooth_join(const PathSegment& before, const PathSegment& after) {
    const double lb = before.length(), la = after.length();
    const double step = std::min({1e-6, lb / 2.0, la / 2.0});
    if (!(step > 0.0)) return false;
    const Frame b0 = before.position(lb - step), b1 = before.position(lb);
    const Frame a0 = after.position(0.0), a1 = after.position(step);
    const Eigen::Vector3d tb = (b1.translation() - b0.translation()) / step;
    const Eigen::Vector3d ta = (a1.translation() - a0.translation()) / step;
    const Eigen::AngleAxisd rb(Eigen::Matrix3d(b1.linear() * b0.linear().transpose()));
    const Eigen::AngleAxisd ra(Eigen::Matrix3d(a1.linear() * a0.linear().transpose()));
    const Eigen::Vector3d wb = rb.angle() * rb.axis() / step, wa = ra.angle() * ra.axis() / step;
    return (tb - ta).norm() < 1e-3 && (wb - wa).norm() < 1e-3;
}

// A run of segments followed without a stop.
struct Piece {
    std::vector<std::shared_ptr<PathSegment>> segments;
    std::vector<double> lengths;
    double length = 0.0;

    Frame position(double s) const {
        for (std::size_t i = 0; i < segments.size(); ++i) {
            if (s <= lengths[i] || i + 1 == segments.size()) return segments[i]->position(std::min(s, lengths[i]));
            s -= lengths[i];
        }
        return segments.back()->position(lengths.back());
    }
};

std::vector<Piece> pieces_of(const Path& path, const char* operation) {
    std::vector<Piece> pieces;
    for (const auto& segment : path.segments) {
        if (!segment) fail(operation, "the path holds an empty segment");
        const double length = segment->length();
        if (!(length > 0.0)) continue;
        if (pieces.empty() || !smooth_join(*pieces.back().segments.back(), *segment)) pieces.emplace_back();
        pieces.back().segments.push_back(segment);
        pieces.back().lengths.push_back(length);
        pieces.back().length += length;
    }
    return pieces;
}

Trajectory at_rest(const Config& q) {
    Trajectory trajectory(q.size());
    trajectory.times = {0.0};
    trajectory.positions = {q};
    trajectory.velocities = {Config(q.size(), 0.0)};
    trajectory.accelerations = {Config(q.size(), 0.0)};
    return trajectory;
}

}  // namespace

// --- Linear motions ---------------------------------------------------------------------------

Expected<planning::PlannedTrajectory> planning::plan_linear(Call& call, const LinearMotion& motion,
                                                            double time_offset) {
    const Snapshot& snapshot = call.snapshot;
    const ArmSet arms = arms_of(snapshot, motion.robot);
    auto start_ends = resolve_ends(motion.start, arms, "start");
    if (!start_ends) return std::unexpected(start_ends.error());
    auto goal_ends = resolve_ends(motion.goal, arms, "goal");
    if (!goal_ends) return std::unexpected(goal_ends.error());
    auto start = start_joints(motion.start, arms, *start_ends);
    if (!start) return std::unexpected(start.error());
    if (auto within = goals_within_limits(arms, *goal_ends); !within) return std::unexpected(within.error());
    auto trajectory = linear_trajectory(arms, *start, *goal_ends, snapshot.delta_time, "linear motion");
    if (!trajectory) return std::unexpected(trajectory.error());
    if (auto collision = check_trajectory(snapshot, arms, *trajectory, motion.ignore_collisions, time_offset)) {
        return std::unexpected(*collision);
    }
    trajectory->motion = motion.name;
    auto vertices = ends_of(*trajectory);
    return PlannedTrajectory{std::move(*trajectory), std::move(vertices)};
}

// --- Path following ---------------------------------------------------------------------------

Expected<planning::PlannedTrajectory> planning::plan_path_following(Call& call, const PathFollowingMotion& motion,
                                                                    double time_offset) {
    const Snapshot& snapshot = call.snapshot;
    const ArmSet arms = arms_of(snapshot, motion.robot);
    if (arms.arms.size() != 1) fail(call.snapshot.operation, "a path-following motion needs one robot arm");
    const RobotArm& arm = *arms.arms.front();
    if (motion.path.segments.empty()) fail(call.snapshot.operation, "the path of the motion has no segments");
    if (!(motion.velocity > 0.0) || !std::isfinite(motion.velocity)) {
        fail(call.snapshot.operation,
             "the path velocity is " + text::number(motion.velocity) + ", not positive and finite");
    }
    if (motion.reference_config && motion.reference_config->size() != arms.dof) {
        return failure(PlanningError::DegreesOfFreedom,
                       "the reference configuration has " + std::to_string(motion.reference_config->size()) +
                           " values, the arm has " + std::to_string(arms.dof) + " degrees of freedom");
    }
    auto start = arm.inverse_kinematics(motion.path.position(0.0), motion.reference_config);
    if (!start) return failure(PlanningError::InverseKinematics, "the start of the path has no solution");
    std::vector<JointSpline> splines;
    std::vector<Config> vertices{*start};
    const std::vector<Piece> pieces = pieces_of(motion.path, call.snapshot.operation);
    for (const Piece& piece : pieces) {
        engine::CartesianPathRequest request;
        request.start = vertices.back();
        request.length = piece.length;
        request.joint_limits = arms.group.joint_limits;
        CartesianTrack track;
        track.arm = &arm;
        track.pose = [&piece](double u) { return piece.position(u * piece.length); };
        request.tracks.push_back(std::move(track));
        auto spline = engine::sample_cartesian_path(request);
        if (!spline) return std::unexpected(cartesian_error(spline.error(), "path following"));
        vertices.push_back(spline->knots().back());
        splines.push_back(std::move(*spline));
    }
    // One cruise velocity for the whole path: the requested one, or the fastest every piece allows.
    double feasible = INFINITY;
    for (const JointSpline& spline : splines)
        feasible = std::min(feasible, spline.feasible_velocity(arms.group.limits));
    if (motion.velocity > feasible && !motion.soft_failure) {
        return failure(PlanningError::JointLimitsExceeded, "the path velocity " + text::number(motion.velocity) +
                                                               " m/s breaks the joint limits; at most " +
                                                               text::number(feasible) + " m/s is feasible");
    }
    const double velocity = std::min(motion.velocity, feasible);
    Trajectory trajectory = at_rest(*start);
    for (const JointSpline& spline : splines) {
        auto timed = time_spline(spline, arms, snapshot.delta_time, velocity);
        if (!timed) return std::unexpected(timed.error());
        trajectory.append(*timed);
    }
    if (auto collision = check_trajectory(snapshot, arms, trajectory, !motion.check_collision, time_offset)) {
        return std::unexpected(*collision);
    }
    trajectory.motion = motion.name;
    return PlannedTrajectory{std::move(trajectory), std::move(vertices)};
}

// --- Bimanual motions -------------------------------------------------------------------------

namespace {

// A bimanual motion in three parts, each from rest to rest: the linear retraction, the
// joint-space motion through the waypoints, the linear approach (the outer two may be empty).
struct BimanualPlan {
    Config start;
    std::optional<Trajectory> retraction;
    Trajectory middle;
    std::vector<Config> middle_vertices;
    std::optional<Trajectory> approach;
};

std::size_t arm_index(const ArmSet& arms, const std::string& name) {
    for (std::size_t i = 0; i < arms.arms.size(); ++i) {
        if (arms.arms[i]->name == name) return i;
    }
    fail(arms.group.operation, "the linear section names the arm '" + name + "', which the motion does not move");
}

// Joints for every arm of a point: given, or by inverse kinematics from the point's reference,
// else from `reference` (the motion's start).
Expected<Config> exact_joints(const ExactPoint& point, const ArmSet& arms, const Config& reference, const char* which) {
    auto ends = resolve_ends(point, arms, which);
    if (!ends) return std::unexpected(ends.error());
    Config q(arms.dof);
    for (std::size_t i = 0; i < arms.arms.size(); ++i) {
        const RobotArm& arm = *arms.arms[i];
        Config joints;
        if ((*ends)[i].joints) {
            joints = *(*ends)[i].joints;
        } else {
            std::optional<Config> guide = slice(reference, arms.offsets[i], arm.degrees_of_freedom);
            if (const auto* map = std::get_if<MultiRobotPoint>(&point)) {
                const auto* c = std::get_if<CartesianWaypoint>(&map->at(arm.name));
                if (c && c->reference_config) guide = c->reference_config;
            }
            auto solution = arm.inverse_kinematics((*ends)[i].pose, guide);
            if (!solution) {
                return failure(PlanningError::InverseKinematics, std::string("the ") + which + " pose of the arm '" +
                                                                     arm.name + "' has no inverse-kinematics solution");
            }
            joints = std::move(*solution);
        }
        std::copy(joints.begin(), joints.end(), q.begin() + static_cast<std::ptrdiff_t>(arms.offsets[i]));
    }
    if (!arms.group.joint_limits.contains(q)) {
        return failure(PlanningError::GoalOutsideLimits,
                       (std::string(which) == "goal" ? std::string() : std::string("at the ") + which + ", ") +
                           planning::outside_limits(arms.group, q));
    }
    return q;
}

// Goals of a linear section for every arm: the sectioned arms to their pose times the offset
// (in the TCP frame), the others staying where they are.
std::vector<ArmEnd> section_goals(const ArmSet& arms, const Config& from, const MultiRobotLinearSection& sections,
                                  double& speed) {
    std::vector<ArmEnd> goals;
    for (std::size_t i = 0; i < arms.arms.size(); ++i) {
        const Config q = slice(from, arms.offsets[i], arms.arms[i]->degrees_of_freedom);
        goals.push_back(ArmEnd{q, arms.arms[i]->calculate_tcp(q)});
    }
    for (const auto& [name, section] : sections) {
        const std::size_t i = arm_index(arms, name);
        if (!(section.speed > 0.0) || !std::isfinite(section.speed)) {
            fail(arms.group.operation, "the linear section of the arm '" + name + "' has the speed " +
                                           text::number(section.speed) + "; it must be positive");
        }
        speed = std::min(speed, section.speed);
        goals[i] = ArmEnd{std::nullopt, Frame(goals[i].pose * section.offset)};
    }
    return goals;
}

Expected<BimanualPlan> plan_bimanual(const planning::Snapshot& snapshot, const BimanualMotion& motion,
                                     const ArmSet& arms) {
    BimanualPlan plan;
    const ExactPoint start_point = motion.start, goal_point = motion.goal;
    auto start_ends = resolve_ends(start_point, arms, "start");
    if (!start_ends) return std::unexpected(start_ends.error());
    auto start = start_joints(start_point, arms, *start_ends);
    if (!start) return std::unexpected(start.error());
    plan.start = *start;
    auto goal = exact_joints(goal_point, arms, *start, "goal");
    if (!goal) return std::unexpected(goal.error());
    std::vector<Config> waypoints;
    for (const MultiRobotPoint& point : motion.waypoints) {
        auto q = exact_joints(ExactPoint(point), arms, *start, "waypoint");
        if (!q) return std::unexpected(q.error());
        waypoints.push_back(std::move(*q));
    }
    const double dt = snapshot.delta_time;

    if (motion.is_coordinated) {
        if (arms.arms.size() != 2) fail(snapshot.operation, "a coordinated motion needs a robot of two arms");
        if (motion.linear_retraction || motion.linear_approach) {
            return failure(PlanningError::NotSupported,
                           "a coordinated motion moves both arms as one; it has no linear sections of its own");
        }
        std::size_t leader = 0;
        if (motion.leader_arm) {
            // The call's arms are copies: the leader is known by its id.
            const auto found = std::find_if(arms.arms.begin(), arms.arms.end(),
                                            [&](const auto& arm) { return arm->id == motion.leader_arm->id; });
            if (found == arms.arms.end())
                fail(snapshot.operation, "the leader arm is not an arm of the motion's robot");
            leader = static_cast<std::size_t>(found - arms.arms.begin());
        }
        const std::size_t follower = 1 - leader;
        const RobotArm& lead = *arms.arms[leader];
        const RobotArm& follow = *arms.arms[follower];
        const auto part = [&](const Config& q, std::size_t i) {
            return slice(q, arms.offsets[i], arms.arms[i]->degrees_of_freedom);
        };
        const Frame offset = Frame(lead.calculate_tcp(part(*start, leader)).inverse(Eigen::Isometry) *
                                   follow.calculate_tcp(part(*start, follower)));
        // The leader's TCP on straight lines through the waypoints, the follower at the offset.
        std::vector<Config> stops = waypoints;
        stops.push_back(*goal);
        plan.middle = at_rest(*start);
        plan.middle_vertices = {*start};
        for (const Config& stop : stops) {
            const Frame lead_goal = lead.calculate_tcp(part(stop, leader));
            const Frame follow_goal = follow.calculate_tcp(part(stop, follower));
            const Frame expected = Frame(lead_goal * offset);
            if (expected.translational_distance(follow_goal) > 1e-6 || expected.angular_distance(follow_goal) > 1e-6) {
                return failure(PlanningError::InverseKinematics,
                               "the follower's goal or waypoint is not at its start offset to the leader");
            }
            const Config from = plan.middle_vertices.back();
            auto line = std::make_shared<LinearPath>(lead.calculate_tcp(part(from, leader)), lead_goal);
            const double length = line->length();
            engine::CartesianPathRequest request;
            request.start = from;
            request.length = length;
            request.joint_limits = arms.group.joint_limits;
            CartesianTrack lead_track{&lead, arms.offsets[leader],
                                      [line, length](double u) { return line->position(u * length); },
                                      part(stop, leader)};
            CartesianTrack follow_track{&follow, arms.offsets[follower],
                                        [line, length, offset](double u) {
                                            return Frame(line->position(u * length) * offset);
                                        },
                                        part(stop, follower)};
            request.tracks = {lead_track, follow_track};
            auto spline = engine::sample_cartesian_path(request);
            if (!spline) return std::unexpected(cartesian_error(spline.error(), "coordinated motion"));
            auto timed = time_spline(*spline, arms, dt);
            if (!timed) return std::unexpected(timed.error());
            plan.middle.append(*timed);
            plan.middle_vertices.push_back(stop);
        }
        return plan;
    }

    Config from = *start;
    if (motion.linear_retraction) {
        double speed = 1.0;
        const auto goals = section_goals(arms, *start, *motion.linear_retraction, speed);
        auto retraction = linear_trajectory(arms, *start, goals, dt, "linear retraction", speed);
        if (!retraction) return std::unexpected(retraction.error());
        from = retraction->positions.back();
        plan.retraction = std::move(*retraction);
    }
    Config to = *goal;
    if (motion.linear_approach) {
        // Planned backwards from the goal, then reversed: the approach ends exactly at the goal.
        double speed = 1.0;
        const auto goals = section_goals(arms, *goal, *motion.linear_approach, speed);
        auto approach = linear_trajectory(arms, *goal, goals, dt, "linear approach", speed);
        if (!approach) return std::unexpected(approach.error());
        to = approach->positions.back();
        plan.approach = approach->reverse();
    }
    const engine::MotionValidator validator = planning::make_validator(snapshot, arms.group, false);
    std::mt19937 rng(snapshot.seed);
    engine::JointMotionRequest request{from, {to}, {}, arms.group.joint_limits, arms.group.limits, dt};
    request.waypoints = std::move(waypoints);
    auto middle = engine::plan_joint_motion(request, validator, snapshot.search, rng);
    if (!middle) return std::unexpected(planning::from_engine_failure(middle.error()));
    plan.middle_vertices = std::move(middle->vertices);
    plan.middle = std::move(middle->trajectory);
    return plan;
}

ArmSet bimanual_arms(const planning::Snapshot& snapshot, const BimanualMotion& motion) {
    return arms_of(snapshot, std::static_pointer_cast<Robot>(motion.robot));
}

}  // namespace

Expected<planning::PlannedTrajectory> planning::plan_bimanual_motion(Call& call, const BimanualMotion& motion,
                                                                     double time_offset) {
    const Snapshot& snapshot = call.snapshot;
    const ArmSet arms = bimanual_arms(snapshot, motion);
    auto plan = plan_bimanual(snapshot, motion, arms);
    if (!plan) return std::unexpected(plan.error());
    Trajectory trajectory = at_rest(plan->start);
    std::vector<Config> vertices{plan->start};
    if (plan->retraction) trajectory.append(*plan->retraction);
    trajectory.append(plan->middle);
    vertices.insert(vertices.end(), plan->middle_vertices.begin(), plan->middle_vertices.end());
    if (plan->approach) {
        trajectory.append(*plan->approach);
        vertices.push_back(plan->approach->positions.back());
    }
    vertices.erase(std::unique(vertices.begin(), vertices.end()), vertices.end());
    if (auto collision = check_trajectory(snapshot, arms, trajectory, false, time_offset)) {
        return std::unexpected(*collision);
    }
    trajectory.motion = motion.name;
    return PlannedTrajectory{std::move(trajectory), std::move(vertices)};
}

Expected<planning::Planned<PathCommand>> planning::plan_bimanual_path(Call& call, const BimanualMotion& motion) {
    const Snapshot& snapshot = call.snapshot;
    const ArmSet arms = bimanual_arms(snapshot, motion);
    auto plan = plan_bimanual(snapshot, motion, arms);
    if (!plan) return std::unexpected(plan.error());
    PathCommand command;
    command.start = plan->start;
    std::vector<Config> vertices{plan->start};
    const auto add = [&](const Config& goal, bool linear) {
        if (goal == vertices.back()) return;
        SegmentCommand segment;
        segment.goal = goal;
        segment.is_cartesian_linear = linear;
        command.segments.push_back(std::move(segment));
        vertices.push_back(goal);
    };
    if (plan->retraction) add(plan->retraction->positions.back(), true);
    for (std::size_t i = 1; i < plan->middle_vertices.size(); ++i) add(plan->middle_vertices[i], motion.is_coordinated);
    if (plan->approach) add(plan->approach->positions.back(), true);
    return Planned<PathCommand>{std::move(command), std::move(vertices)};
}

Expected<Trajectory> Planner::plan(const LinearMotion& motion) {
    planning::Call call(*this);
    return call.finish(planning::plan_linear(call, motion));
}

Expected<Trajectory> Planner::plan(const PathFollowingMotion& motion) {
    planning::Call call(*this);
    return call.finish(planning::plan_path_following(call, motion));
}

Expected<Trajectory> Planner::plan(const BimanualMotion& motion) {
    planning::Call call(*this);
    return call.finish(planning::plan_bimanual_motion(call, motion));
}

Expected<PathCommand> Planner::plan_path(const BimanualMotion& motion) {
    planning::Call call(*this, "plan_path");
    return call.finish(planning::plan_bimanual_path(call, motion));
}

// --- Transfer ---------------------------------------------------------------------------------

Expected<Trajectory> Planner::transfer_trajectory(const Trajectory& trajectory,
                                                  const std::shared_ptr<RobotArm>& robot_from,
                                                  const std::shared_ptr<RobotArm>& robot_to, const Frame& offset) {
    if (!robot_from || !robot_to) fail("transfer_trajectory", "a robot arm handle is empty");
    trajectory.check_consistent("transfer_trajectory");
    if (trajectory.degrees_of_freedom != robot_from->degrees_of_freedom) {
        return failure(PlanningError::DegreesOfFreedom, "the trajectory has " +
                                                            std::to_string(trajectory.degrees_of_freedom) +
                                                            " degrees of freedom, the arm it comes from " +
                                                            std::to_string(robot_from->degrees_of_freedom));
    }
    const std::size_t n = trajectory.size();
    const std::size_t dof = robot_to->degrees_of_freedom;
    Trajectory result(dof);
    result.id = trajectory.id;
    result.motion = trajectory.motion;
    result.duration = trajectory.duration;
    result.times = trajectory.times;
    result.positions.reserve(n);
    const engine::JointBounds bounds{robot_to->min_position, robot_to->max_position};
    for (std::size_t k = 0; k < n; ++k) {
        const Frame target = Frame(robot_from->calculate_tcp(trajectory.positions[k]) * offset);
        std::optional<Config> q;
        if (k == 0) {
            q = robot_to->inverse_kinematics(target, std::nullopt);
        } else {
            const Config& previous = result.positions.back();
            q = engine::solve_pose_from(*robot_to, target, previous, &previous);
            if (!q || !bounds.contains(*q)) q = robot_to->inverse_kinematics(target, previous);
            // Another solution branch is no continuation of the motion.
            if (q && engine::max_joint_distance(*q, previous) > transfer_max_jump) {
                return failure(PlanningError::InverseKinematics, "the joints of the receiving arm would jump at " +
                                                                     text::number(trajectory.times[k]) + " s");
            }
        }
        if (!q) {
            return failure(PlanningError::InverseKinematics, "the receiving arm cannot reach the TCP pose at " +
                                                                 text::number(trajectory.times[k]) + " s");
        }
        result.positions.push_back(std::move(*q));
    }
    // Velocities and accelerations by central differences; the ends keep the source's state of
    // rest where it is at rest.
    const auto differentiate = [&](const std::vector<Config>& values, const std::vector<Config>& source_ends) {
        std::vector<Config> rates(n, Config(dof, 0.0));
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t a = k == 0 ? 0 : k - 1, b = k + 1 == n ? k : k + 1;
            const double span = result.times[b] - result.times[a];
            if (!(span > 0.0)) continue;
            for (std::size_t j = 0; j < dof; ++j) rates[k][j] = (values[b][j] - values[a][j]) / span;
        }
        const auto still = [](const Config& c) {
            return std::all_of(c.begin(), c.end(), [](double v) { return v == 0.0; });
        };
        if (n > 0 && still(source_ends.front())) std::fill(rates.front().begin(), rates.front().end(), 0.0);
        if (n > 0 && still(source_ends.back())) std::fill(rates.back().begin(), rates.back().end(), 0.0);
        return rates;
    };
    result.velocities = differentiate(result.positions, trajectory.velocities);
    result.accelerations = differentiate(result.velocities, trajectory.accelerations);
    return result;
}

}  // namespace kestro
