/*
 * Turns the points of a planning call into joint states of a robot group, and checks them.
 * parts_of splits a point into parts in joint-vector order: the whole group, one robot, or one arm
 * of a dual arm. resolve_part gives each part a position, velocity and acceleration, using inverse
 * kinematics for Cartesian points, and resolve_exact joins the parts and checks them against the
 * group's limits. resolve_goal also turns regions into goal samplers. resolve_targets gives each
 * arm either a pose alone or joints with their pose, for Cartesian motions. The require_finite
 * overloads report non-finite input as misuse through `fail`, not as a PlanningError.
 */
#include "planner/points.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/fail.hpp"
#include "core/text.hpp"
#include "kestro/core/error.hpp"
#include "kestro/robots/robots.hpp"
#include "planner/failures.hpp"
#include "robots/describe.hpp"
#include "scene/finite_pose.hpp"

namespace kestro::planning {

namespace {

// Misuse found here goes through this with the "planner" category: non-finite values, and names in
// a multi-robot point that the motion does not move.
constexpr Failures fail{"planner"};

std::string count_text(std::size_t n) { return std::to_string(n); }

const char* role_text(Role role) {
    switch (role) {
        case Role::Start: return "start";
        case Role::Goal: return "goal";
        case Role::Waypoint: return "waypoint";
    }
    // Reached only for a Role value outside the three enumerators.
    return "point";
}

// The reference's length is checked first, so a wrong-length reference gives DegreesOfFreedom
// rather than an inverse-kinematics failure. An empty result from the arm becomes
// InverseKinematics.
Expected<Config> solve_ik(const RobotArm& arm, const Frame& pose, const std::optional<Config>& reference,
                          const std::string& what) {
    if (reference && reference->size() != arm.degrees_of_freedom) {
        return failure(PlanningError::DegreesOfFreedom, "the reference configuration of the " + what + " has " +
                                                            count_text(reference->size()) + " values, the robot has " +
                                                            count_text(arm.degrees_of_freedom) + " degrees of freedom");
    }
    auto solution = arm.inverse_kinematics(pose, reference);
    if (!solution) {
        return failure(PlanningError::InverseKinematics,
                       "the " + what + " pose has no inverse-kinematics solution within the joint limits");
    }
    return *solution;
}

using SinglePoint = std::variant<Config, Waypoint, CartesianWaypoint>;

// The part of a point that gives joints [offset, offset + dof) of the group: the point of one
// robot or arm of it, or of the whole group (no robot).
struct Part {
    // A joint list, waypoint or Cartesian pose for joints [offset, offset + dof) of the group.
    SinglePoint point;
    // A copy from the group, or an arm of a dual arm; null when the part covers the whole group.
    std::shared_ptr<Robot> robot;
    std::size_t offset = 0;
    std::size_t dof = 0;
};

// A point split into the parts it gives, in joint-vector order. A MultiRobotPoint holds one point
// per robot of the group, keyed by the robot's name or, for a dual arm, by each arm's name.
Expected<std::vector<Part>> parts_of(const ExactPoint& point, const RobotGroup& group, Role role) {
    // A Cartesian point is allowed only for a group of exactly one robot. That robot is not
    // checked to be an arm here; resolve_part rejects non-arms.
    if (const auto* cartesian = std::get_if<CartesianWaypoint>(&point)) {
        if (group.robots.size() != 1) {
            return failure(PlanningError::NotSupported, std::string("a Cartesian ") + role_text(role) +
                                                            " needs a motion of one robot arm; give a robot or a "
                                                            "multi-robot point");
        }
        return std::vector<Part>{{*cartesian, group.copies.front(), 0, group.dof}};
    }
    const auto* map = std::get_if<MultiRobotPoint>(&point);
    // A joint list or waypoint with no robot name covers the whole group from offset 0.
    if (!map) {
        SinglePoint whole = std::holds_alternative<Config>(point) ? SinglePoint(std::get<Config>(point))
                                                                  : SinglePoint(std::get<Waypoint>(point));
        return std::vector<Part>{{std::move(whole), nullptr, 0, group.dof}};
    }
    const auto no_point = [&](const Robot& robot) {
        return failure(PlanningError::DegreesOfFreedom,
                       std::string("the multi-robot ") + role_text(role) + " has no point for " + describe(robot));
    };
    const auto single = [](const auto& p) { return std::visit([](const auto& q) { return SinglePoint(q); }, p); };
    std::vector<Part> parts;
    // Robots are visited in group order, so the parts come in joint-vector order. Example: robot A
    // (6 joints, offset 0) and dual arm B, named only by its arms L (offset 6, 7 joints) and R
    // (offset 13). This gives parts A[0,6), L[6,13), R[13,20).
    for (std::size_t i = 0; i < group.copies.size(); ++i) {
        const auto& robot = group.copies[i];
        const std::size_t begin = group.offsets[i], end = begin + robot->get_degrees_of_freedom();
        // A robot's own name wins. If it is present, entries for its arms are not used for this
        // robot.
        if (const auto found = map->find(robot->name); found != map->end()) {
            parts.push_back({single(found->second), robot, begin, end - begin});
            continue;
        }
        std::vector<const RobotGroup::Arm*> arms;
        for (const auto& arm : group.arms) {
            if (arm.offset >= begin && arm.offset < end) arms.push_back(&arm);
        }
        // Only a robot with two or more arms in its joint range may be given arm by arm. A
        // single-arm robot that is not named has no point.
        if (arms.size() < 2) return no_point(*robot);
        for (const RobotGroup::Arm* arm : arms) {
            const auto found = map->find(arm->arm->name);
            if (found == map->end()) return no_point(*arm->arm);
            parts.push_back({single(found->second), arm->arm, arm->offset, arm->arm->degrees_of_freedom});
        }
    }
    // Checked after every robot has a part, so a missing robot returns its failure before an
    // unknown name is reported as misuse.
    for (const auto& [name, _] : *map) {
        const bool known =
            std::any_of(group.copies.begin(), group.copies.end(), [&](const auto& r) { return r->name == name; }) ||
            std::any_of(group.arms.begin(), group.arms.end(), [&](const auto& a) { return a.arm->name == name; });
        if (!known) {
            fail(group.operation,
                 "the multi-robot point names the robot '" + name + "', which the motion does not move");
        }
    }
    return parts;
}

// A part's joint state. Cartesian points go through inverse kinematics from their reference
// configuration, else `reference`.
Expected<engine::BoundaryState> resolve_part(const Part& part, Role role, const std::optional<Config>& reference) {
    // The result holds `part.dof` values in each vector. A missing velocity or acceleration
    // becomes zeros, so callers can index all three by joint.
    const std::string what = role_text(role);
    engine::BoundaryState state;
    if (const auto* q = std::get_if<Config>(&part.point)) {
        state.position = *q;
    } else if (const auto* w = std::get_if<Waypoint>(&part.point)) {
        state.position = w->position;
        state.velocity = w->velocity;
        state.acceleration = w->acceleration;
    } else {
        const auto& c = std::get<CartesianWaypoint>(part.point);
        // The part's robot must be an arm at run time; a Cartesian part on a non-arm robot gives
        // NotSupported.
        const auto arm = std::dynamic_pointer_cast<RobotArm>(part.robot);
        if (!arm) {
            return failure(PlanningError::NotSupported,
                           "a Cartesian " + what + " needs a robot arm; " + describe(*part.robot) + " is not one");
        }
        // The point's own reference configuration wins over the one passed in.
        auto q = solve_ik(*arm, c.position, c.reference_config ? c.reference_config : reference, what);
        if (!q) return std::unexpected(q.error());
        state.position = std::move(*q);
        // Cartesian velocity and acceleration are not turned into joint values: the point is reached at rest.
    }
    const std::string whose = part.robot ? describe(*part.robot) + " has" : std::string("the robots have");
    for (const Config* values : {&state.position, &state.velocity, &state.acceleration}) {
        // The position must always have dof values. Velocity and acceleration may be empty,
        // meaning at rest, but if given they must match too.
        if ((values == &state.position || !values->empty()) && values->size() != part.dof) {
            return failure(PlanningError::DegreesOfFreedom, "the " + what + " has " + count_text(values->size()) +
                                                                " values where " + whose + " " + count_text(part.dof) +
                                                                " degrees of freedom");
        }
    }
    if (state.velocity.empty()) state.velocity.assign(part.dof, 0.0);
    if (state.acceleration.empty()) state.acceleration.assign(part.dof, 0.0);
    return state;
}

// Precondition: offset + count is at most q.size().
Config slice(const Config& q, std::size_t offset, std::size_t count) {
    return Config(q.begin() + static_cast<std::ptrdiff_t>(offset),
                  q.begin() + static_cast<std::ptrdiff_t>(offset + count));
}

// Parts arrive in joint-vector order, so appending them builds the group's vector. The three
// vectors grow together.
void append(engine::BoundaryState& whole, const engine::BoundaryState& part) {
    whole.position.insert(whole.position.end(), part.position.begin(), part.position.end());
    whole.velocity.insert(whole.velocity.end(), part.velocity.begin(), part.velocity.end());
    whole.acceleration.insert(whole.acceleration.end(), part.acceleration.begin(), part.acceleration.end());
}

// A start outside the limits is JointLimitsExceeded; a goal or waypoint is GoalOutsideLimits.
PlanningError outside_error(Role role, const std::string& text) {
    return error(role == Role::Start ? PlanningError::JointLimitsExceeded : PlanningError::GoalOutsideLimits,
                 std::string("at the ") + role_text(role) + ", " + text);
}

}  // namespace

// Reports the first non-finite entry with its index, for example "… holds nan at index 3".
void require_finite(const char* operation, const std::string& what, const Config& values) {
    for (std::size_t j = 0; j < values.size(); ++j) {
        if (!std::isfinite(values[j])) {
            fail(operation, what + " holds " + text::number(values[j]) + " at index " + count_text(j));
        }
    }
}

void require_finite(const char* operation, const std::string& what, const Frame& frame) {
    require_finite_pose(fail, operation, what, frame);
}

namespace {

// Checks the five values of a Cartesian bound, naming the first non-finite one.
void require_finite_bound(const char* operation, const std::string& what, const CartesianRegionBound& bound) {
    const std::pair<const char*, double> values[] = {
        {"x", bound.x}, {"y", bound.y}, {"z", bound.z}, {"gamma", bound.gamma}, {"alpha", bound.alpha}};
    for (const auto& [name, value] : values) {
        if (!std::isfinite(value)) fail(operation, what + " holds " + text::number(value) + " in " + name);
    }
}

// Every value a point of any kind holds, named as "<field> of <what>".
struct FiniteCheck {
    const char* operation;

    void operator()(const std::string& what, const Config& q) const {
        require_finite(operation, "the joint position of " + what, q);
    }
    void operator()(const std::string& what, const Waypoint& w) const {
        require_finite(operation, "the joint position of " + what, w.position);
        require_finite(operation, "the velocity of " + what, w.velocity);
        require_finite(operation, "the acceleration of " + what, w.acceleration);
    }
    void operator()(const std::string& what, const CartesianWaypoint& c) const {
        require_finite(operation, "the pose of " + what, c.position);
        require_finite(operation, "the velocity of " + what, c.velocity);
        require_finite(operation, "the acceleration of " + what, c.acceleration);
        reference(what, c.reference_config);
    }
    void operator()(const std::string& what, const MultiRobotPoint& map) const {
        for (const auto& [name, point] : map) {
            std::visit([&](const auto& p) { (*this)(what + " for '" + name + "'", p); }, point);
        }
    }
    void operator()(const std::string& what, const Region& region) const {
        require_finite(operation, "the lower bound of " + what, region.min_position);
        require_finite(operation, "the upper bound of " + what, region.max_position);
    }
    void operator()(const std::string& what, const CartesianRegion& region) const {
        require_finite(operation, "the origin of " + what, region.origin);
        require_finite_bound(operation, "the lower bound of " + what, region.min_position);
        require_finite_bound(operation, "the upper bound of " + what, region.max_position);
        reference(what, region.reference_config);
    }
    // An absent reference configuration is nothing to check.
    void reference(const std::string& what, const std::optional<Config>& config) const {
        if (config) require_finite(operation, "the reference configuration of " + what, *config);
    }
};

}  // namespace

void require_finite(const char* operation, const std::string& what, const Point& point) {
    std::visit([&](const auto& p) { FiniteCheck{operation}(what, p); }, point);
}

void require_finite(const char* operation, const std::string& what, const ExactPoint& point) {
    std::visit([&](const auto& p) { FiniteCheck{operation}(what, p); }, point);
}

// Inclusive, per the header; the bound test is JointBounds::contains.
bool within_limits(const RobotGroup& group, const Config& q) { return group.joint_limits.contains(q); }

namespace {

// The shortest text that reads back as the same double, so a value just past a limit never
// prints as the limit itself.
std::string exact_text(double value) {
    // std::to_chars with no format writes the shortest text that parses back to the same double.
    // 32 characters hold any double written this way.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// The first joint outside the bounds, with how it is outside ("is at ...").
std::optional<std::pair<std::size_t, std::string>> first_outside(const engine::JointBounds& bounds, const Config& q) {
    // Only joints present in q and in both bounds are compared, so a length mismatch never indexes
    // past the end.
    const std::size_t n = std::min({q.size(), bounds.lower.size(), bounds.upper.size()});
    for (std::size_t j = 0; j < n; ++j) {
        // Tested first because every comparison with NaN is false, so a NaN would pass both bound
        // tests.
        if (std::isnan(q[j])) return std::pair(j, std::string("is not a number"));
        if (q[j] < bounds.lower[j]) {
            return std::pair(j, "is at " + exact_text(q[j]) + ", below its lower limit " + exact_text(bounds.lower[j]));
        }
        if (q[j] > bounds.upper[j]) {
            return std::pair(j, "is at " + exact_text(q[j]) + ", above its upper limit " + exact_text(bounds.upper[j]));
        }
    }
    return std::nullopt;
}

}  // namespace

// Joints count from 0 within `robot`. When no compared joint is outside, the text blames the
// number of values.
std::string outside_limits(const engine::JointBounds& bounds, const Config& q, const Robot& robot) {
    if (const auto found = first_outside(bounds, q)) {
        return "joint " + count_text(found->first) + " of " + describe(robot) + " " + found->second;
    }
    return "its " + count_text(q.size()) + " joint values do not match " + describe(robot);
}

// Maps a group joint index back to its robot through the ascending offsets. Example: offsets {0,
// 6} and joint 8 outside give i = 1, so the text reads "joint 2 of" robot 1.
std::string outside_limits(const RobotGroup& group, const Config& q) {
    const auto found = first_outside(group.joint_limits, q);
    if (!found) return "its " + count_text(q.size()) + " joint values do not match the robots";
    std::size_t i = 0;
    while (i + 1 < group.offsets.size() && group.offsets[i + 1] <= found->first) ++i;
    const std::size_t offset = i < group.offsets.size() ? group.offsets[i] : 0;
    const std::string robot = i < group.robots.size() ? describe(*group.robots[i]) : std::string("the robot");
    return "joint " + count_text(found->first - offset) + " of " + robot + " " + found->second;
}

// Every part is resolved and appended, then the whole state is checked: positions against the
// group's joint limits, then each joint's velocity and acceleration magnitude against the
// kinematic limits.
Expected<engine::BoundaryState> resolve_exact(const ExactPoint& point, const RobotGroup& group, Role role,
                                              const std::optional<Config>& ik_reference) {
    auto parts = parts_of(point, group, role);
    if (!parts) return std::unexpected(parts.error());
    engine::BoundaryState state;
    for (const Part& part : *parts) {
        std::optional<Config> reference;
        // The reference is used only when it covers the whole group, and each part gets its own
        // slice. A reference of another length is dropped silently and inverse kinematics falls
        // back to the part's own reference, or none.
        if (ik_reference && ik_reference->size() == group.dof) reference = slice(*ik_reference, part.offset, part.dof);
        auto resolved = resolve_part(part, role, reference);
        if (!resolved) return resolved;
        append(state, *resolved);
    }
    if (!within_limits(group, state.position))
        return std::unexpected(outside_error(role, outside_limits(group, state.position)));
    // After resolve_part, velocity and acceleration each hold group.dof values, so every j is in
    // range.
    for (std::size_t j = 0; j < group.dof; ++j) {
        if (std::abs(state.velocity[j]) > group.limits.max_velocity[j] ||
            std::abs(state.acceleration[j]) > group.limits.max_acceleration[j]) {
            return failure(role == Role::Start ? PlanningError::JointLimitsExceeded : PlanningError::GoalOutsideLimits,
                           std::string("the ") + role_text(role) + "'s velocity or acceleration of joint " +
                               count_text(j) + " exceeds its limit");
        }
    }
    return state;
}

// Both vectors must be all exact zeros; an empty vector also counts as rest.
Expected<void> require_rest(const engine::BoundaryState& state, Role role) {
    const auto zero = [](const Config& values) {
        return std::all_of(values.begin(), values.end(), [](double v) { return v == 0.0; });
    };
    if (zero(state.velocity) && zero(state.acceleration)) return {};
    return failure(PlanningError::NotSupported, std::string("a Cartesian motion starts and ends at rest; the ") +
                                                    role_text(role) + " has a velocity or an acceleration");
}

// For a Cartesian motion's goal, each arm gets either a pose only (Cartesian part) or joints plus
// the pose they reach. Arms covered by no part keep a default ArmTarget.
Expected<std::vector<ArmTarget>> resolve_targets(const ExactPoint& point, const RobotGroup& group) {
    constexpr Role role = Role::Goal;
    auto parts = parts_of(point, group, role);
    if (!parts) return std::unexpected(parts.error());
    std::vector<ArmTarget> targets(group.arms.size());
    Config joints(group.dof);
    for (const Part& part : *parts) {
        // Unlike resolve_part, no inverse kinematics here: only the pose is kept, and the
        // reference is only checked for its length.
        if (const auto* cartesian = std::get_if<CartesianWaypoint>(&part.point)) {
            const auto arm = std::dynamic_pointer_cast<RobotArm>(part.robot);
            if (!arm) {
                return failure(PlanningError::NotSupported,
                               "a Cartesian goal needs a robot arm; '" + part.robot->name + "' is not one");
            }
            const auto& reference = cartesian->reference_config;
            if (reference && reference->size() != part.dof) {
                return failure(PlanningError::DegreesOfFreedom,
                               "the reference configuration of the goal has " + count_text(reference->size()) +
                                   " values, the robot has " + count_text(part.dof) + " degrees of freedom");
            }
            // Only the pose: the Cartesian path decides the configuration.
            for (std::size_t i = 0; i < group.arms.size(); ++i) {
                // An arm gets the pose only when its offset is exactly the Cartesian part's
                // offset.
                if (group.arms[i].offset == part.offset) targets[i].pose = cartesian->position;
            }
            continue;
        }
        auto state = resolve_part(part, role, std::nullopt);
        if (!state) return std::unexpected(state.error());
        // A joint target must be at rest, like a Cartesian one.
        if (auto rest = require_rest(*state, role); !rest) return std::unexpected(rest.error());
        // Limits are checked against this part's slice of the group limits, so the failure text
        // can name the part's own robot and joint.
        const engine::JointBounds bounds{slice(group.joint_limits.lower, part.offset, part.dof),
                                         slice(group.joint_limits.upper, part.offset, part.dof)};
        if (!bounds.contains(state->position)) {
            return std::unexpected(outside_error(role, part.robot
                                                           ? outside_limits(bounds, state->position, *part.robot)
                                                           : outside_limits(group, state->position)));
        }
        std::copy(state->position.begin(), state->position.end(),
                  joints.begin() + static_cast<std::ptrdiff_t>(part.offset));
        for (std::size_t i = 0; i < group.arms.size(); ++i) {
            const auto& arm = group.arms[i];
            // Only marks the arm. Its joints are filled after the loop, once `joints` holds every
            // part's positions, because an arm's slice may come from a part that covers several
            // arms.
            if (arm.offset >= part.offset && arm.offset < part.offset + part.dof) targets[i].joints.emplace();
        }
    }
    for (std::size_t i = 0; i < group.arms.size(); ++i) {
        if (!targets[i].joints) continue;
        // The pose comes from the arm's forward kinematics, so a joint target also carries the
        // pose it reaches.
        targets[i].joints = group.arm_part(joints, i);
        targets[i].pose = group.arms[i].arm->calculate_tcp(*targets[i].joints);
    }
    return targets;
}

// Joint and Cartesian regions are rejected; every other alternative converts directly to
// ExactPoint.
Expected<ExactPoint> exact_or_mismatch(const Point& point, const char* what) {
    return std::visit(
        [&](const auto& p) -> Expected<ExactPoint> {
            using P = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<P, Region> || std::is_same_v<P, CartesianRegion>) {
                return failure(PlanningError::WaypointRegionMismatch,
                               std::string("the ") + what + " is a region where an exact point is needed");
            } else {
                return ExactPoint(p);
            }
        },
        point);
}

// Example: alpha = 0.2 and gamma = 0 give the fourth angle 0 and the fifth 0.2. With gamma = π/2
// the 0.2 moves to the fourth angle.
Frame region_pose(const CartesianRegion& region, const CartesianRegionBound& d) {
    return Frame(region.origin *
                 Frame::from_euler(d.x, d.y, d.z, d.alpha * std::sin(d.gamma), d.alpha * std::cos(d.gamma), d.gamma));
}

// An exact point resolves once, with `start` as the inverse-kinematics reference. A joint region
// becomes a box sampler. A Cartesian region becomes a sampler that solves inverse kinematics for
// each draw.
Expected<Goal> resolve_goal(const Point& point, const RobotGroup& group, const Config& start) {
    Goal goal;
    if (const auto* region = std::get_if<Region>(&point)) {
        const std::size_t dof = group.dof;
        if (region->min_position.size() != dof || region->max_position.size() != dof) {
            return failure(PlanningError::DegreesOfFreedom,
                           "the goal region has " + count_text(region->min_position.size()) +
                               " values where the robots have " + count_text(dof) + " degrees of freedom");
        }
        engine::JointBounds box;
        for (std::size_t j = 0; j < dof; ++j) {
            const double a = region->min_position[j], b = region->max_position[j];
            // Clipped to the joint limits: the part of the region the robot can reach.
            const double low = std::max(std::min(a, b), group.joint_limits.lower[j]);
            const double high = std::min(std::max(a, b), group.joint_limits.upper[j]);
            if (low > high) {
                return failure(PlanningError::GoalOutsideLimits,
                               "the goal region lies outside the joint limits of joint " + count_text(j));
            }
            box.lower.push_back(low);
            box.upper.push_back(high);
        }
        goal.sampler = engine::box_goal_sampler(std::move(box));
        return goal;
    }
    if (const auto* region = std::get_if<CartesianRegion>(&point)) {
        const auto arm = group.single_arm();
        if (!arm) {
            return failure(PlanningError::NotSupported, "a Cartesian goal region needs a motion of one robot arm");
        }
        // `start` is the fallback reference. With a single arm, its length must equal the arm's
        // degrees of freedom, or this fails DegreesOfFreedom.
        std::optional<Config> reference = region->reference_config ? region->reference_config : std::optional(start);
        if (reference->size() != arm->degrees_of_freedom) {
            return failure(PlanningError::DegreesOfFreedom, "the reference configuration of the goal region has " +
                                                                count_text(reference->size()) + " values");
        }
        goal.cartesian = true;
        // Shared through shared_ptr, so the count kept in the Goal rises with each failed draw of
        // the sampler's copies.
        auto failures = goal.ik_failures;
        // The sampler keeps its own copy of the region, so it stays usable after `point` is gone.
        const CartesianRegion copy = *region;
        goal.sampler = [arm, copy, reference, failures](std::mt19937& rng) -> std::optional<Config> {
            const auto draw = [&](double a, double b) {
                // Equal bounds give that value without a draw. Otherwise the bounds are ordered,
                // so a region given high-to-low still draws.
                return a == b ? a : engine::uniform(rng, std::min(a, b), std::max(a, b));
            };
            CartesianRegionBound d;
            d.x = draw(copy.min_position.x, copy.max_position.x);
            d.y = draw(copy.min_position.y, copy.max_position.y);
            d.z = draw(copy.min_position.z, copy.max_position.z);
            d.gamma = draw(copy.min_position.gamma, copy.max_position.gamma);
            d.alpha = draw(copy.min_position.alpha, copy.max_position.alpha);
            auto q = arm->inverse_kinematics(region_pose(copy, d), reference);
            // A failed draw returns empty and is counted; the search decides whether to draw
            // again.
            if (!q) ++*failures;
            return q;
        };
        return goal;
    }
    auto exact = exact_or_mismatch(point, "goal");
    if (!exact) return std::unexpected(exact.error());
    auto state = resolve_exact(*exact, group, Role::Goal, start);
    if (!state) return std::unexpected(state.error());
    goal.exact = std::move(*state);
    return goal;
}

// Extra goal states for a Cartesian or multi-robot point with exactly one Cartesian part. Each one
// keeps the first resolution and swaps in another inverse-kinematics solution for that arm's
// joints. Any failure along the way gives an empty list rather than an error.
std::vector<engine::BoundaryState> further_goal_solutions(const Point& point, const RobotGroup& group,
                                                          const Config& start, std::size_t limit) {
    const auto* exact = std::get_if<CartesianWaypoint>(&point);
    const auto* map = std::get_if<MultiRobotPoint>(&point);
    if (!exact && !map) return {};
    const ExactPoint whole = exact ? ExactPoint(*exact) : ExactPoint(*map);
    auto parts = parts_of(whole, group, Role::Goal);
    if (!parts) return {};
    const Part* cartesian = nullptr;
    for (const Part& part : *parts) {
        if (!std::holds_alternative<CartesianWaypoint>(part.point)) continue;
        if (cartesian) return {};  // several arms' solutions would multiply; the first of each stands
        cartesian = &part;
    }
    const auto arm = cartesian ? std::dynamic_pointer_cast<RobotArm>(cartesian->robot) : nullptr;
    if (!arm) return {};
    // The first resolution supplies the other parts' joints and the velocities and accelerations
    // every extra state copies.
    auto first = resolve_exact(whole, group, Role::Goal, start);
    if (!first) return {};
    const auto& c = std::get<CartesianWaypoint>(cartesian->point);
    if (c.reference_config && c.reference_config->size() != cartesian->dof) return {};
    const Config reference =
        c.reference_config ? *c.reference_config : slice(start, cartesian->offset, cartesian->dof);
    auto solutions = arm->inverse_kinematics_solutions(c.position, reference, limit);
    std::vector<engine::BoundaryState> further;
    // Index 0 is skipped. A solution equal to the first state, or outside the group limits, is
    // dropped, so at most limit − 1 states return.
    for (std::size_t i = 1; i < solutions.size(); ++i) {
        engine::BoundaryState state = *first;
        std::copy(solutions[i].begin(), solutions[i].end(),
                  state.position.begin() + static_cast<std::ptrdiff_t>(cartesian->offset));
        if (state.position != first->position && within_limits(group, state.position))
            further.push_back(std::move(state));
    }
    return further;
}

// Reads the trajectory's last sample and keeps its velocity and acceleration, so a following call
// can start in motion.
Waypoint end_waypoint(const Trajectory& trajectory) {
    const State last = trajectory.back();
    Waypoint w(last.position, last.velocity);
    w.acceleration = last.acceleration;
    return w;
}

}  // namespace kestro::planning
