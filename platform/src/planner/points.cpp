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
#include "kestro/core/error.hpp"
#include "kestro/robots/robots.hpp"
#include "planner/failures.hpp"

namespace kestro::planning {

namespace {

constexpr Failures fail{"planner"};

std::string count_text(std::size_t n) { return std::to_string(n); }

bool all_finite(const Config& values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

const char* role_text(Role role) {
    switch (role) {
        case Role::Start: return "start";
        case Role::Goal: return "goal";
        case Role::Waypoint: return "waypoint";
    }
    return "point";
}

// Arms of a robot in joint-vector order.
std::vector<std::shared_ptr<Robot>> sub_robots(const std::shared_ptr<Robot>& robot) {
    std::vector<std::shared_ptr<Robot>> parts;
    for (auto part = robot->next_sub_robot(nullptr); part; part = robot->next_sub_robot(part)) parts.push_back(part);
    return parts;
}

Expected<Config> solve_ik(const RobotArm& arm, const Frame& pose, const std::optional<Config>& reference,
                          const std::string& what) {
    if (reference && reference->size() != arm.degrees_of_freedom) {
        return failure(PlanningError::DegreesOfFreedom, "the reference configuration of the " + what + " has " +
                                                            count_text(reference->size()) + " values, the robot has " +
                                                            count_text(arm.degrees_of_freedom) + " degrees of freedom");
    }
    if (reference && !all_finite(*reference)) {
        return failure(PlanningError::InverseKinematics,
                       "the reference configuration of the " + what + " holds a value that is not finite");
    }
    auto solution = arm.inverse_kinematics(pose, reference);
    if (!solution) {
        return failure(PlanningError::InverseKinematics,
                       "the " + what + " pose has no inverse-kinematics solution within the joint limits");
    }
    return *solution;
}

// One robot's exact point (not a multi-robot point) as its joint state.
Expected<engine::BoundaryState> resolve_single(const std::variant<Config, Waypoint, CartesianWaypoint>& point,
                                               const std::shared_ptr<Robot>& robot, Role role,
                                               const std::optional<Config>& ik_reference) {
    const std::size_t dof = robot->get_degrees_of_freedom();
    const std::string what = role_text(role);
    engine::BoundaryState state;
    if (const auto* q = std::get_if<Config>(&point)) {
        state.position = *q;
    } else if (const auto* w = std::get_if<Waypoint>(&point)) {
        state.position = w->position;
        state.velocity = w->velocity;
        state.acceleration = w->acceleration;
    } else {
        const auto& c = std::get<CartesianWaypoint>(point);
        const auto arm = std::dynamic_pointer_cast<RobotArm>(robot);
        if (!arm) {
            return failure(PlanningError::NotSupported,
                           "a Cartesian " + what + " needs a robot arm; '" + robot->name + "' is not one");
        }
        const std::optional<Config> reference =
            c.reference_config ? c.reference_config
                               : (ik_reference && ik_reference->size() == dof ? ik_reference : std::nullopt);
        auto q = solve_ik(*arm, c.position, reference, what);
        if (!q) return std::unexpected(q.error());
        state.position = std::move(*q);
        // Cartesian velocity and acceleration are not turned into joint values: the point is reached at rest.
    }
    for (const Config* values : {&state.position, &state.velocity, &state.acceleration}) {
        if (values == &state.position || !values->empty()) {
            if (values->size() != dof) {
                return failure(PlanningError::DegreesOfFreedom, "the " + what + " has " + count_text(values->size()) +
                                                                    " values where the robot '" + robot->name +
                                                                    "' has " + count_text(dof) + " degrees of freedom");
            }
        }
    }
    if (!all_finite(state.position) || !all_finite(state.velocity) || !all_finite(state.acceleration)) {
        return failure(role == Role::Start ? PlanningError::JointLimitsExceeded : PlanningError::GoalOutsideLimits,
                       "the " + what + " holds a value that is not finite");
    }
    if (state.velocity.empty()) state.velocity.assign(dof, 0.0);
    if (state.acceleration.empty()) state.acceleration.assign(dof, 0.0);
    return state;
}

void append(engine::BoundaryState& whole, const engine::BoundaryState& part) {
    whole.position.insert(whole.position.end(), part.position.begin(), part.position.end());
    whole.velocity.insert(whole.velocity.end(), part.velocity.begin(), part.velocity.end());
    whole.acceleration.insert(whole.acceleration.end(), part.acceleration.begin(), part.acceleration.end());
}

std::variant<Config, Waypoint, CartesianWaypoint> single_of(const ExactPoint& point) {
    if (const auto* q = std::get_if<Config>(&point)) return *q;
    if (const auto* w = std::get_if<Waypoint>(&point)) return *w;
    return std::get<CartesianWaypoint>(point);
}

}  // namespace

bool within_limits(const RobotGroup& group, const Config& q) { return group.joint_limits.contains(q); }

namespace {

// The shortest text that reads back as the same double, so a value just past a limit never
// prints as the limit itself.
std::string exact_text(double value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// The first joint outside the bounds, with how it is outside ("is at ...").
std::optional<std::pair<std::size_t, std::string>> first_outside(const engine::JointBounds& bounds, const Config& q) {
    const std::size_t n = std::min({q.size(), bounds.lower.size(), bounds.upper.size()});
    for (std::size_t j = 0; j < n; ++j) {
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

std::string outside_limits(const engine::JointBounds& bounds, const Config& q, const std::string& robot) {
    if (const auto found = first_outside(bounds, q)) {
        return "joint " + count_text(found->first) + " of the robot '" + robot + "' " + found->second;
    }
    return "its " + count_text(q.size()) + " joint values do not match the robot '" + robot + "'";
}

std::string outside_limits(const RobotGroup& group, const Config& q) {
    const auto found = first_outside(group.joint_limits, q);
    if (!found) return "its " + count_text(q.size()) + " joint values do not match the robots";
    std::size_t i = 0;
    while (i + 1 < group.offsets.size() && group.offsets[i + 1] <= found->first) ++i;
    const std::size_t offset = i < group.offsets.size() ? group.offsets[i] : 0;
    const std::string robot = i < group.robots.size() ? group.robots[i]->name : std::string();
    return "joint " + count_text(found->first - offset) + " of the robot '" + robot + "' " + found->second;
}

Expected<engine::BoundaryState> resolve_exact(const ExactPoint& point, const RobotGroup& group, Role role,
                                              const std::optional<Config>& ik_reference) {
    engine::BoundaryState state;
    if (const auto* map = std::get_if<MultiRobotPoint>(&point)) {
        // Every key must name a robot of the group or an arm of one.
        std::size_t used = 0;
        for (std::size_t i = 0; i < group.copies.size(); ++i) {
            const auto& robot = group.copies[i];
            const std::optional<Config> reference = ik_reference && ik_reference->size() == group.dof
                                                        ? std::optional(group.part(*ik_reference, i))
                                                        : std::nullopt;
            if (const auto found = map->find(robot->name); found != map->end()) {
                auto part = resolve_single(found->second, robot, role, reference);
                if (!part) return part;
                append(state, *part);
                ++used;
                continue;
            }
            const auto arms = sub_robots(robot);
            if (arms.size() < 2) {
                return failure(PlanningError::DegreesOfFreedom, std::string("the multi-robot ") + role_text(role) +
                                                                    " has no point for the robot '" + robot->name +
                                                                    "'");
            }
            std::size_t offset = 0;
            for (const auto& arm : arms) {
                const std::size_t dof = arm->get_degrees_of_freedom();
                const auto found_arm = map->find(arm->name);
                if (found_arm == map->end()) {
                    return failure(PlanningError::DegreesOfFreedom, std::string("the multi-robot ") + role_text(role) +
                                                                        " has no point for the robot '" + arm->name +
                                                                        "'");
                }
                std::optional<Config> arm_reference;
                if (reference && reference->size() >= offset + dof) {
                    arm_reference = Config(reference->begin() + static_cast<std::ptrdiff_t>(offset),
                                           reference->begin() + static_cast<std::ptrdiff_t>(offset + dof));
                }
                auto part = resolve_single(found_arm->second, arm, role, arm_reference);
                if (!part) return part;
                append(state, *part);
                offset += dof;
                ++used;
            }
        }
        if (used != map->size()) {
            for (const auto& [name, _] : *map) {
                bool known = false;
                for (const auto& robot : group.copies) {
                    if (robot->name == name) known = true;
                    for (const auto& arm : sub_robots(robot)) known = known || arm->name == name;
                }
                if (!known)
                    fail(group.operation,
                         "the multi-robot point names the robot '" + name + "', which the motion does not move");
            }
        }
    } else {
        if (group.robots.size() == 1 || !std::holds_alternative<CartesianWaypoint>(point)) {
            // A joint list or waypoint covers the whole group; a Cartesian point needs one arm.
            if (std::holds_alternative<CartesianWaypoint>(point)) {
                auto one = resolve_single(single_of(point), group.copies.front(), role, ik_reference);
                if (!one) return one;
                state = std::move(*one);
            } else {
                // Checked against the whole group's length.
                const std::size_t dof = group.dof;
                const auto& p = single_of(point);
                if (const auto* q = std::get_if<Config>(&p)) {
                    state.position = *q;
                } else {
                    const auto& w = std::get<Waypoint>(p);
                    state.position = w.position;
                    state.velocity = w.velocity;
                    state.acceleration = w.acceleration;
                }
                for (const Config* values : {&state.position, &state.velocity, &state.acceleration}) {
                    if ((values == &state.position || !values->empty()) && values->size() != dof) {
                        return failure(PlanningError::DegreesOfFreedom,
                                       std::string("the ") + role_text(role) + " has " + count_text(values->size()) +
                                           " values where the robots have " + count_text(dof) + " degrees of freedom");
                    }
                }
                if (!all_finite(state.position) || !all_finite(state.velocity) || !all_finite(state.acceleration)) {
                    return failure(role == Role::Start ? PlanningError::JointLimitsExceeded
                                                       : PlanningError::GoalOutsideLimits,
                                   std::string("the ") + role_text(role) + " holds a value that is not finite");
                }
                if (state.velocity.empty()) state.velocity.assign(dof, 0.0);
                if (state.acceleration.empty()) state.acceleration.assign(dof, 0.0);
            }
        } else {
            return failure(PlanningError::NotSupported, std::string("a Cartesian ") + role_text(role) +
                                                            " needs a motion of one robot arm; give a robot or a "
                                                            "multi-robot point");
        }
    }
    if (!within_limits(group, state.position)) {
        // The kind's own text already says the start or the goal lies outside.
        return failure(role == Role::Start ? PlanningError::JointLimitsExceeded : PlanningError::GoalOutsideLimits,
                       (role == Role::Waypoint ? "at the waypoint, " : "") + outside_limits(group, state.position));
    }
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

Frame region_pose(const CartesianRegion& region, const CartesianRegionBound& d) {
    return Frame(region.origin *
                 Frame::from_euler(d.x, d.y, d.z, d.alpha * std::sin(d.gamma), d.alpha * std::cos(d.gamma), d.gamma));
}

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
            if (!std::isfinite(a) || !std::isfinite(b)) {
                return failure(PlanningError::GoalOutsideLimits, "the goal region has a bound that is not finite");
            }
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
        std::optional<Config> reference = region->reference_config ? region->reference_config : std::optional(start);
        if (reference->size() != arm->degrees_of_freedom) {
            return failure(PlanningError::DegreesOfFreedom, "the reference configuration of the goal region has " +
                                                                count_text(reference->size()) + " values");
        }
        goal.cartesian = true;
        auto failures = goal.ik_failures;
        const CartesianRegion copy = *region;
        goal.sampler = [arm, copy, reference, failures](std::mt19937& rng) -> std::optional<Config> {
            const auto draw = [&](double a, double b) {
                return a == b ? a : engine::uniform(rng, std::min(a, b), std::max(a, b));
            };
            CartesianRegionBound d;
            d.x = draw(copy.min_position.x, copy.max_position.x);
            d.y = draw(copy.min_position.y, copy.max_position.y);
            d.z = draw(copy.min_position.z, copy.max_position.z);
            d.gamma = draw(copy.min_position.gamma, copy.max_position.gamma);
            d.alpha = draw(copy.min_position.alpha, copy.max_position.alpha);
            auto q = arm->inverse_kinematics(region_pose(copy, d), reference);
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

Waypoint end_waypoint(const Trajectory& trajectory) {
    const State last = trajectory.back();
    Waypoint w(last.position, last.velocity);
    w.acceleration = last.acceleration;
    return w;
}

}  // namespace kestro::planning
