/*
 * Turns straight Cartesian moves into joint positions for one or more arms. cartesian_line walks
 * one arm along a line in fixed steps, solving each pose from the previous solution and rejecting
 * jumps. sample_lines builds a request with one track per arm on a shared parameter and hands it
 * to the engine's sampler; linear_trajectory then times the resulting spline. section_targets and
 * section_speed turn linear sections into those targets and into the slowest speed factor.
 */
#include "planner/cartesian_lines.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/fail.hpp"
#include "core/text.hpp"
#include "engine/joint_space.hpp"
#include "kestro/core/error.hpp"
#include "kestro/motion/path.hpp"
#include "kestro/robots/robots.hpp"
#include "planner/failures.hpp"
#include "planner/timing.hpp"

namespace kestro::planning {

namespace {

// Throws KestroError for invalid input, naming the operation; planning failures are returned
// rather than thrown.
constexpr Failures fail{"planner"};

}  // namespace

Expected<std::vector<Config>> cartesian_line(const RobotArm& arm, const Frame& from, const Frame& to,
                                             const Config& first, double max_step, double max_jump) {
    // Mixes metres and radians, so max_step bounds both: 0.05 m with 0.2 rad at 0.01 gives 20
    // steps.
    const double span = std::max(from.translational_distance(to), from.angular_distance(to));
    // At least one step, so identical frames still give two entries.
    const std::size_t steps = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(span / max_step)));
    // The result holds steps + 1 positions, first included; each solve is seeded by the last one
    // kept.
    std::vector<Config> line{first};
    for (std::size_t k = 1; k <= steps; ++k) {
        const Frame pose = from.interpolate(static_cast<double>(k) / static_cast<double>(steps), to);
        auto q = arm.inverse_kinematics(pose, line.back());
        if (!q) {
            return failure(PlanningError::InverseKinematics,
                           "a pose on the linear section has no inverse-kinematics "
                           "solution within the joint limits");
        }
        // Rejects the line even when both solutions are valid, since a jump between neighbours
        // means the arm would not follow the line.
        if (engine::max_joint_distance(*q, line.back()) > max_jump) {
            return failure(PlanningError::InverseKinematics,
                           "the joints would jump on the linear section (a singularity or the joint limits)");
        }
        line.push_back(std::move(*q));
    }
    return line;
}

PlanningError cartesian_error(const engine::CartesianFailure& failed, const std::string& what) {
    // Running out of time maps to PathNotFound; any other code maps to InverseKinematics, with
    // `what` prefixed to the engine's message.
    const bool late = failed.code == engine::CartesianFailure::Code::OutOfTime;
    return error(late ? PlanningError::PathNotFound : PlanningError::InverseKinematics, what + ": " + failed.message);
}

Expected<engine::JointSpline> sample_lines(const RobotGroup& group, const Config& start,
                                           const std::vector<ArmTarget>& targets, const engine::Deadline& deadline,
                                           const std::string& what) {
    engine::CartesianPathRequest request;
    request.start = start;
    request.deadline = deadline;
    request.joint_limits = group.joint_limits;
    // targets must hold one entry per arm, in group.arms order.
    for (std::size_t i = 0; i < group.arms.size(); ++i) {
        const RobotArm& arm = *group.arms[i].arm;
        auto line = std::make_shared<LinearPath>(arm.calculate_tcp(group.arm_part(start, i)), targets[i].pose);
        const double length = line->length();
        // The common length is the longest line's; each track scales the shared u in [0, 1] by its
        // own length, so a line half as long moves half as far per unit of u and all arrive at u =
        // 1.
        request.length = std::max(request.length, length);
        request.tracks.push_back({&arm, group.arms[i].offset,
                                  [line, length](double u) { return line->position(u * length); }, targets[i].joints});
    }
    auto spline = engine::sample_cartesian_path(request);
    if (!spline) return std::unexpected(cartesian_error(spline.error(), what));
    return std::move(*spline);
}

Expected<Trajectory> linear_trajectory(const RobotGroup& group, const Config& start,
                                       const std::vector<ArmTarget>& targets, double delta_time,
                                       const engine::Deadline& deadline, const std::string& what, double speed) {
    auto spline = sample_lines(group, start, targets, deadline, what);
    if (!spline) return std::unexpected(spline.error());
    // A speed of 1 or more keeps the group's own limits.
    return time_spline(*spline, speed < 1.0 ? engine::slowed(group.limits, speed) : group.limits, delta_time);
}

double section_speed(const char* operation, const LinearSection& section, const std::string& which) {
    // Written as !(x > 0) so that NaN fails too; infinity fails isfinite.
    if (!(section.speed > 0.0) || !std::isfinite(section.speed)) {
        fail(operation, which + " has the speed " + text::number(section.speed) + "; it must be positive");
    }
    // 2.5 becomes 1.0, 0.4 stays 0.4.
    return std::min(section.speed, 1.0);
}

std::vector<ArmTarget> section_targets(const RobotGroup& group, const Config& from,
                                       const MultiRobotLinearSection& sections, double& speed) {
    std::vector<ArmTarget> targets;
    for (std::size_t i = 0; i < group.arms.size(); ++i) {
        const Config q = group.arm_part(from, i);
        // Every arm starts as a target at its current joints and pose, so arms without a section
        // stay put.
        targets.push_back({q, group.arms[i].arm->calculate_tcp(q)});
    }
    for (const auto& [name, section] : sections) {
        const std::size_t i = group.arm_named(name);
        const std::string which = "the linear section of the arm '" + name + "'";
        // Only ever lowered, so the caller's starting value caps the result.
        speed = std::min(speed, section_speed(group.operation, section, which));
        // The offset multiplies on the right, so it acts in the TCP frame; clearing the joints
        // lets the arm end wherever the line's solution lands.
        targets[i] = {std::nullopt, Frame(targets[i].pose * section.offset)};
    }
    return targets;
}

}  // namespace kestro::planning
