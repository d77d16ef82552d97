/*
 * Turns planner requests into the engine's terms. It copies the planner's settings into a Snapshot
 * under the planner's mutex, and builds a RobotGroup that lays the moved robots' joints end to
 * end. It resolves start, goal and waypoint points into checked joint states or goal samplers, and
 * builds the validators, timing calls and collision checks the search uses. A call works on its
 * snapshot of the settings, and CallRecord::finish waits out any minimum duration, then writes the
 * measured time and intermediate positions back. Most problems with a point come back as failures
 * of Expected, while a robot outside the environment, mismatched limit lengths, a point naming a
 * robot the motion does not move and similar misuse throw KestroError.
 */
#include "planner/planning_support.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

#include "kestro/core/error.hpp"
#include "kestro/robots/robots.hpp"

namespace kestro::planning {

namespace {

// Throws instead of returning a failure: used for calls that cannot go on, as opposed to planning
// failures reported through Expected.
[[noreturn]] void misuse(const std::string& message) { throw KestroError("planner", message); }

std::string count_text(std::size_t n) { return std::to_string(n); }

// True for an empty vector, so emptiness has to be checked separately where it matters.
bool all_finite(const Config& values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// The final return covers a Role value outside the three named ones, which the switch does not
// handle.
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
    // next_sub_robot(nullptr) yields the first part, and each call with the previous part yields
    // the next, until it returns null; if the first call returns null the list is empty.
    for (auto part = robot->next_sub_robot(nullptr); part; part = robot->next_sub_robot(part)) parts.push_back(part);
    return parts;
}

// Checks the reference before calling the solver: a wrong length is a DegreesOfFreedom failure and
// a NaN or infinite value an InverseKinematics failure; what names the point in the messages.
Expected<Config> solve_ik(const RobotArm& arm, const Frame& pose, const std::optional<Config>& reference,
                          const std::string& what) {
    if (reference && reference->size() != arm.degrees_of_freedom) {
        return failure(PlanningError::DegreesOfFreedom,
                       "the reference configuration of the " + what + " has " + count_text(reference->size()) +
                           " values, the robot has " + count_text(arm.degrees_of_freedom) + " degrees of freedom");
    }
    if (reference && !all_finite(*reference)) {
        return failure(PlanningError::InverseKinematics, "the reference configuration of the " + what +
                                                             " holds a value that is not finite");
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
    // Builds the state from whichever alternative the point holds, then checks lengths and
    // finiteness the same way for all three.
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
            return failure(PlanningError::NotSupported, "a Cartesian " + what + " needs a robot arm; '" +
                                                            robot->name + "' is not one");
        }
        // The point's own reference_config wins; otherwise the caller's ik_reference is used only
        // when its length equals this robot's dof. For example, a 12-value group reference offered
        // to a 6-dof arm is dropped, and the solver gets none.
        const std::optional<Config> reference =
            c.reference_config ? c.reference_config
                               : (ik_reference && ik_reference->size() == dof ? ik_reference : std::nullopt);
        auto q = solve_ik(*arm, c.position, reference, what);
        if (!q) return std::unexpected(q.error());
        state.position = std::move(*q);
        // Cartesian velocity and acceleration are not turned into joint values: the point is reached at rest.
    }
    // The position must always match the dof; velocity and acceleration may be empty, meaning at
    // rest, and they are filled with zeros only after these checks.
    for (const Config* values : {&state.position, &state.velocity, &state.acceleration}) {
        if (values == &state.position || !values->empty()) {
            if (values->size() != dof) {
                return failure(PlanningError::DegreesOfFreedom,
                               "the " + what + " has " + count_text(values->size()) + " values where the robot '" +
                                   robot->name + "' has " + count_text(dof) + " degrees of freedom");
            }
        }
    }
    if (!all_finite(state.position) || !all_finite(state.velocity) || !all_finite(state.acceleration)) {
        // Non-finite values count as JointLimitsExceeded at the start and as GoalOutsideLimits for
        // goals and waypoints alike.
        return failure(role == Role::Start ? PlanningError::JointLimitsExceeded : PlanningError::GoalOutsideLimits,
                       "the " + what + " holds a value that is not finite");
    }
    if (state.velocity.empty()) state.velocity.assign(dof, 0.0);
    if (state.acceleration.empty()) state.acceleration.assign(dof, 0.0);
    return state;
}

// Concatenates robot states in group order; the three vectors stay the same length because
// resolve_single fills an empty velocity or acceleration with zeros.
void append(engine::BoundaryState& whole, const engine::BoundaryState& part) {
    whole.position.insert(whole.position.end(), part.position.begin(), part.position.end());
    whole.velocity.insert(whole.velocity.end(), part.velocity.begin(), part.velocity.end());
    whole.acceleration.insert(whole.acceleration.end(), part.acceleration.begin(), part.acceleration.end());
}

// Narrows an ExactPoint to its three one-robot alternatives; on a MultiRobotPoint std::get throws
// std::bad_variant_access, so callers must rule that case out first.
std::variant<Config, Waypoint, CartesianWaypoint> single_of(const ExactPoint& point) {
    if (const auto* q = std::get_if<Config>(&point)) return *q;
    if (const auto* w = std::get_if<Waypoint>(&point)) return *w;
    return std::get<CartesianWaypoint>(point);
}

}  // namespace

// Keeps the kind and extends its text: a kind described as K, given the description D, becomes "K:
// D".
PlanningError error(const PlanningError& kind, const std::string& description) {
    return kind.with_description(kind.description() + ": " + description);
}

// --- Planner access -------------------------------------------------------------------------------

Snapshot PlannerAccess::snapshot(Planner& planner) {
    // started is taken before the lock, so time spent waiting for the mutex counts toward the
    // call's minimum and maximum durations.
    Snapshot s;
    s.started = Clock::now();
    std::lock_guard lock(planner.mutex_);
    s.environment = planner.environment;
    // A planner without an environment is misuse and throws before any setting is copied.
    if (!s.environment) misuse("the planner has no environment");
    s.delta_time = planner.delta_time;
    s.search.eps_steering = planner.pre_eps_steering;
    s.search.max_steps = planner.pre_max_steps;
    s.search.shortcut_steps = planner.pre_optimization_steps;
    s.search.max_optimization_steps = planner.max_optimization_steps;
    s.search.initial_perturbation_scale = planner.initial_perturbation_scale;
    s.search.perturbation_change_steps = planner.perturbation_change_steps;
    s.search.perturbation_scale_change = planner.perturbation_scale_change;
    s.search.max_break_steps = planner.max_break_steps;
    s.search.meaningful_loss_improvement = planner.meaningful_loss_improvement;
    s.eps_collision = planner.pre_eps_collision;
    // Unset durations stay unset in the snapshot.
    if (planner.min_calculation_duration) s.min_calculation_duration = *planner.min_calculation_duration;
    if (planner.max_calculation_duration) {
        s.max_calculation_duration = *planner.max_calculation_duration;
        // An infinite maximum sets no deadline; a negative one is clamped to zero, which puts the
        // deadline at started itself.
        if (std::isfinite(*s.max_calculation_duration)) {
            s.search.deadline = s.started + std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::duration<double>(std::max(0.0, *s.max_calculation_duration)));
        }
    }
    s.dynamic_robot_trajectories = planner.dynamic_robot_trajectories;
    // Each snapshot draws the next value from the planner's generator while holding the lock; the
    // cast keeps the low 32 bits of that value.
    s.seed = static_cast<std::uint32_t>(planner.generator_());
    return s;
}

// Overwrites what the previous call recorded; when calls finish in parallel, the last one to take
// the lock wins.
void PlannerAccess::record(Planner& planner, double calculation_duration, std::vector<Config> intermediate_positions) {
    std::lock_guard lock(planner.mutex_);
    planner.last_calculation_duration = calculation_duration;
    planner.last_intermediate_positions = std::move(intermediate_positions);
}

// Returns a copy of the stored motion, so the caller holds no reference into motions_ once the
// lock is released.
std::optional<AnyMotion> PlannerAccess::find_motion(const Planner& planner, const std::string& name) {
    std::lock_guard lock(planner.mutex_);
    const auto found = planner.motions_.find(name);
    if (found == planner.motions_.end()) return std::nullopt;
    return found->second;
}

void CallRecord::finish(std::vector<Config> intermediate_positions) {
    queries_.release();  // the wait below needs no queries, and changes may go ahead
    // A minimum counts only if it is finite, and it is capped by the maximum: a 2 s minimum with a
    // 1.5 s maximum waits until 1.5 s after started. A negative result gives a time already past,
    // so sleep_until returns at once.
    if (snapshot_.min_calculation_duration && std::isfinite(*snapshot_.min_calculation_duration)) {
        double wanted = *snapshot_.min_calculation_duration;
        if (snapshot_.max_calculation_duration) wanted = std::min(wanted, *snapshot_.max_calculation_duration);
        const auto until = snapshot_.started + std::chrono::duration_cast<Clock::duration>(
                                                   std::chrono::duration<double>(std::max(0.0, wanted)));
        std::this_thread::sleep_until(until);
    }
    // Measured after the wait, so the recorded duration includes it.
    const double seconds = std::chrono::duration<double>(Clock::now() - snapshot_.started).count();
    PlannerAccess::record(planner_, seconds, std::move(intermediate_positions));
}

// --- Robot groups -----------------------------------------------------------------------------

std::shared_ptr<RobotArm> RobotGroup::single_arm() const {
    // Null both for a group of several robots and for a single robot that is not a RobotArm.
    if (robots.size() != 1) return nullptr;
    return std::dynamic_pointer_cast<RobotArm>(robots.front());
}

// offsets[i] is where robot i's joints begin in the group vector. With robots of 6 and 7 dof the
// offsets are 0 and 6, so part(q, 1) returns q[6..13) and needs q to hold at least 13 values. An
// index past the robots throws std::out_of_range from at().
Config RobotGroup::part(const Config& q, std::size_t robot_index) const {
    const std::size_t begin = offsets.at(robot_index);
    const std::size_t end = begin + robots.at(robot_index)->get_degrees_of_freedom();
    if (end > q.size()) misuse("a joint vector of " + count_text(q.size()) + " values is too short for the robots");
    return Config(q.begin() + static_cast<std::ptrdiff_t>(begin), q.begin() + static_cast<std::ptrdiff_t>(end));
}

// When a robot is given, the group holds only that robot, and it must be one of the environment's
// robots, compared by pointer. Without one, all of the environment's robots move together in the
// environment's order. Each robot's limit vectors must match its dof, and they are concatenated in
// the same order as the offsets.
RobotGroup make_group(const Environment& environment, const std::shared_ptr<Robot>& robot) {
    RobotGroup group;
    const auto all = environment.get_robots();
    if (robot) {
        if (std::find(all.begin(), all.end(), robot) == all.end()) {
            misuse("the robot '" + robot->name + "' of the motion is not in the planner's environment");
        }
        group.robots = {robot};
    } else {
        if (all.empty()) misuse("the planner's environment has no robot");
        group.robots = all;
    }
    for (const auto& r : group.robots) {
        // The offset is the dof accumulated before this robot, so it has to be pushed before
        // group.dof grows.
        group.offsets.push_back(group.dof);
        const std::size_t dof = r->get_degrees_of_freedom();
        const auto append_values = [&](Config& to, const Config& from, const char* what) {
            if (from.size() != dof) {
                misuse("the robot '" + r->name + "' has " + count_text(from.size()) + " " + what + " for " +
                       count_text(dof) + " degrees of freedom");
            }
            to.insert(to.end(), from.begin(), from.end());
        };
        append_values(group.joint_limits.lower, r->get_min_position(), "lower joint limits");
        append_values(group.joint_limits.upper, r->get_max_position(), "upper joint limits");
        append_values(group.limits.max_velocity, r->get_max_velocity(), "velocity limits");
        append_values(group.limits.max_acceleration, r->get_max_acceleration(), "acceleration limits");
        append_values(group.limits.max_jerk, r->get_max_jerk(), "jerk limits");
        group.dof += dof;
    }
    return group;
}

// --- Points -----------------------------------------------------------------------------------

bool within_limits(const RobotGroup& group, const Config& q) { return group.joint_limits.contains(q); }

Expected<engine::BoundaryState> resolve_exact(const ExactPoint& point, const RobotGroup& group, Role role,
                                              const std::optional<Config>& ik_reference) {
    engine::BoundaryState state;
    // A multi-robot point is resolved robot by robot in group order, so the joined state follows
    // the offsets whatever order the map keeps.
    if (const auto* map = std::get_if<MultiRobotPoint>(&point)) {
        // Every key must name a robot of the group or an arm of one.
        std::size_t used = 0;
        for (std::size_t i = 0; i < group.robots.size(); ++i) {
            const auto& robot = group.robots[i];
            // The caller's reference is sliced per robot only when it spans the whole group;
            // otherwise each robot gets none.
            const std::optional<Config> reference =
                ik_reference && ik_reference->size() == group.dof ? std::optional(group.part(*ik_reference, i))
                                                                   : std::nullopt;
            // A key with the robot's own name covers the whole robot; the robot is split into its
            // arms only when no such key exists.
            if (const auto found = map->find(robot->name); found != map->end()) {
                auto part = resolve_single(found->second, robot, role, reference);
                if (!part) return part;
                append(state, *part);
                ++used;
                continue;
            }
            const auto arms = sub_robots(robot);
            // A robot with fewer than two arms cannot be given arm by arm, so a missing key for it
            // is a failure.
            if (arms.size() < 2) {
                return failure(PlanningError::DegreesOfFreedom, std::string("the multi-robot ") + role_text(role) +
                                                                    " has no point for the robot '" + robot->name + "'");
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
                // The robot's reference is cut at each arm's running offset; an arm that would run
                // past its end gets no reference.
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
        // Each key taken adds one to used. When the count differs from the map's size, every name
        // is checked, and a name that is neither a group robot nor an arm of one throws.
        if (used != map->size()) {
            for (const auto& [name, _] : *map) {
                bool known = false;
                for (const auto& robot : group.robots) {
                    if (robot->name == name) known = true;
                    for (const auto& arm : sub_robots(robot)) known = known || arm->name == name;
                }
                if (!known) misuse("the multi-robot point names the robot '" + name + "', which the motion does not move");
            }
        }
    } else {
        // The only point that fails this test is a Cartesian one for several robots, and it
        // reaches the NotSupported branch below.
        if (group.robots.size() == 1 || !std::holds_alternative<CartesianWaypoint>(point)) {
            // A joint list or waypoint covers the whole group; a Cartesian point needs one arm.
            if (std::holds_alternative<CartesianWaypoint>(point)) {
                // A single robot that is not an arm is refused inside resolve_single as
                // NotSupported.
                auto one = resolve_single(single_of(point), group.robots.front(), role, ik_reference);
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
                // Same rules as resolve_single, but checked against group.dof: for two 6-dof
                // robots a joint list must hold 12 values, while velocity and acceleration may
                // still be empty.
                for (const Config* values : {&state.position, &state.velocity, &state.acceleration}) {
                    if ((values == &state.position || !values->empty()) && values->size() != dof) {
                        return failure(PlanningError::DegreesOfFreedom,
                                       std::string("the ") + role_text(role) + " has " + count_text(values->size()) +
                                           " values where the robots have " + count_text(dof) +
                                           " degrees of freedom");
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
    // Applies to every branch: the position must lie in the group's limit box, and below, each
    // joint's speed and acceleration magnitudes must not exceed that joint's limits.
    if (!within_limits(group, state.position)) {
        return failure(role == Role::Start ? PlanningError::JointLimitsExceeded : PlanningError::GoalOutsideLimits,
                       std::string("the ") + role_text(role) + " lies outside the joint limits");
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

// Joint and Cartesian regions become WaypointRegionMismatch failures; every other alternative of
// Point is carried over unchanged into an ExactPoint.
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

// The sampled offsets are applied in the region's origin frame. from_euler gets alpha·sin(gamma),
// alpha·cos(gamma) and gamma as its three angles, so gamma 0 gives 0, alpha and 0.
Frame region_pose(const CartesianRegion& region, const CartesianRegionBound& d) {
    return Frame(region.origin *
                 Frame::from_euler(d.x, d.y, d.z, d.alpha * std::sin(d.gamma), d.alpha * std::cos(d.gamma), d.gamma));
}

// Returns one of three goal forms: a sampler over a joint box, a sampler over a Cartesian region
// marked cartesian, or an exact state resolved with start as the IK reference.
Expected<Goal> resolve_goal(const Point& point, const RobotGroup& group, const Config& start) {
    Goal goal;
    if (const auto* region = std::get_if<Region>(&point)) {
        const std::size_t dof = group.dof;
        if (region->min_position.size() != dof || region->max_position.size() != dof) {
            return failure(PlanningError::DegreesOfFreedom, "the goal region has " +
                                                                count_text(region->min_position.size()) +
                                                                " values where the robots have " + count_text(dof) +
                                                                " degrees of freedom");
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
        // Without its own reference the region uses the start configuration, and whichever is
        // chosen must match the arm's dof.
        std::optional<Config> reference = region->reference_config ? region->reference_config : std::optional(start);
        if (reference->size() != arm->degrees_of_freedom) {
            return failure(PlanningError::DegreesOfFreedom, "the reference configuration of the goal region has " +
                                                                count_text(reference->size()) + " values");
        }
        goal.cartesian = true;
        // The sampler's copy shares the counter it points at, so the IK failures counted during
        // sampling are the ones from_path_failure reads through the goal.
        auto failures = goal.ik_failures;
        // The region is copied so the sampler does not depend on the caller's Point outliving it.
        const CartesianRegion copy = *region;
        goal.sampler = [arm, copy, reference, failures](std::mt19937& rng) -> std::optional<Config> {
            // Equal bounds fix a coordinate without drawing from rng, so a fixed coordinate uses
            // no random number; unequal bounds are ordered before the draw.
            const auto draw = [&](double a, double b) { return a == b ? a : engine::uniform(rng, std::min(a, b), std::max(a, b)); };
            CartesianRegionBound d;
            d.x = draw(copy.min_position.x, copy.max_position.x);
            d.y = draw(copy.min_position.y, copy.max_position.y);
            d.z = draw(copy.min_position.z, copy.max_position.z);
            d.gamma = draw(copy.min_position.gamma, copy.max_position.gamma);
            d.alpha = draw(copy.min_position.alpha, copy.max_position.alpha);
            auto q = arm->inverse_kinematics(region_pose(copy, d), reference);
            // A pose without an IK solution is counted, and std::nullopt is returned to the
            // search.
            if (!q) ++*failures;
            return q;
        };
        return goal;
    }
    auto exact = exact_or_mismatch(point, "goal");
    if (!exact) return std::unexpected(exact.error());
    // The start doubles as the IK reference for a Cartesian exact goal.
    auto state = resolve_exact(*exact, group, Role::Goal, start);
    if (!state) return std::unexpected(state.error());
    goal.exact = std::move(*state);
    return goal;
}

// --- Collision --------------------------------------------------------------------------------

bool in_collision(const Environment& environment, const RobotGroup& group, const Config& q,
                  const std::vector<RobotPosition>& others) {
    // Fast path: a single robot with nothing else placed needs no list of positions.
    if (group.robots.size() == 1 && others.empty()) return environment.check_collision(group.robots.front(), q);
    std::vector<RobotPosition> placed;
    placed.reserve(group.robots.size() + others.size());
    // placed[i] pairs group robot i with its slice of q, so the loop below can pass each robot its
    // own joints; the other robots follow at their given positions.
    for (std::size_t i = 0; i < group.robots.size(); ++i) placed.push_back({group.robots[i], group.part(q, i)});
    placed.insert(placed.end(), others.begin(), others.end());
    for (std::size_t i = 0; i < group.robots.size(); ++i) {
        // Each group robot is checked against every placed robot, and the first collision ends the
        // check.
        if (environment.check_collision(group.robots[i], placed[i].joint_position, placed)) return true;
    }
    return false;
}

namespace {

// Distances below this (m, beyond the margins) count as contact when certifying a segment: it
// covers the distance queries' own error (below 1e-7 for the closed forms of spheres and capsules
// against primitives; FCL's GJK, left for the other pairs, can err more near contact) and the
// rounding of the samples laid on the segment.
constexpr double certification_tolerance = 1e-5;

// Conservative advancement, coarse to fine: the distances at an interval's middle prove a stretch
// either way free; what they do not cover is split off and taken up later. A state in collision
// (or within the tolerance) ends the check, so a blocked segment is refused after few queries, as
// with checks midpoints first. Segments that would need more than `budget` queries (gliding along
// an obstacle within a hair) are refused, which is safe.
bool segment_certified(const Environment& environment, const std::shared_ptr<Robot>& robot, const Config& from,
                       const Config& to, std::size_t budget) {
    // thread_local keeps the buffers' memory across calls on one thread without sharing it between
    // threads; open is reset for each call.
    thread_local std::vector<std::pair<double, double>> open;  // parameter intervals not yet covered
    thread_local Config q, step;
    open.assign(1, {0.0, 1.0});
    q.resize(from.size());
    step.resize(from.size());
    // open grows while it is read, so the index loop takes intervals in the order they were split
    // off, coarse ones first. There is one distance query per interval, so the budget caps the
    // queries.
    for (std::size_t i = 0; i < open.size(); ++i) {
        if (i >= budget) return false;
        const auto [a, b] = open[i];
        const double middle = 0.5 * (a + b), half = 0.5 * (b - a);
        for (std::size_t j = 0; j < q.size(); ++j) {
            q[j] = from[j] + middle * (to[j] - from[j]);
            step[j] = half * (to[j] - from[j]);
        }
        // s is the share of the half-width around the middle that the distances prove free. On [0,
        // 1] with s = 0.4, [0.3, 0.7] is covered, and [0, 0.3] and [0.7, 1] stay open.
        const double s = environment.free_fraction(robot, q, step, certification_tolerance);
        // Zero, a negative value or NaN means contact at the middle or within the tolerance, so
        // the segment is refused.
        if (!(s > 0.0)) return false;
        if (s >= 1.0) continue;
        open.emplace_back(a, middle - s * half);
        open.emplace_back(middle + s * half, b);
    }
    return true;
}

}  // namespace

bool certifies_segments(const Environment& environment, const RobotGroup& group) {
    // Only a single robot whose environment bounds its motion gets certified segments; any other
    // group falls back to the validator built with eps_collision.
    return group.robots.size() == 1 && environment.bounds_motion(group.robots.front());
}

// Builds one of three validators: one that checks only the limit box when collisions are ignored,
// one with state checks and certified segments, or one with state checks at eps_collision.
engine::MotionValidator make_validator(const Snapshot& snapshot, const RobotGroup& group, bool ignore_collisions) {
    const auto environment = snapshot.environment;
    // The lambdas capture copies of the environment, group and bounds rather than the snapshot.
    const engine::JointBounds bounds = group.joint_limits;
    if (ignore_collisions) {
        return engine::MotionValidator([bounds](const Config& q) { return bounds.contains(q); }, snapshot.eps_collision);
    }
    if (certifies_segments(*environment, group)) {
        // The joint-limit box is convex: a segment between two states within it stays within it.
        const double resolution = snapshot.eps_collision;
        return engine::MotionValidator(
            [environment, group, bounds](const Config& q) {
                return bounds.contains(q) && !in_collision(*environment, group, q);
            },
            [environment, robot = group.robots.front(), bounds, resolution](const Config& from, const Config& to) {
                if (!bounds.contains(from) || !bounds.contains(to)) return false;
                if (environment->check_collision(robot, to)) return false;  // a quick refusal, often
                // Room for a few times the states a check at the resolution would take.
                const double span = engine::max_joint_distance(from, to);
                // For example, a largest joint change of 0.5 at resolution 0.01 allows 64 + 4·50 =
                // 264 queries; the cap of one million bounds very long segments.
                const auto budget = static_cast<std::size_t>(std::min(1e6, 64.0 + 4.0 * std::ceil(span / resolution)));
                return segment_certified(*environment, robot, from, to, budget);
            });
    }
    return engine::MotionValidator(
        [environment, group, bounds](const Config& q) {
            return bounds.contains(q) && !in_collision(*environment, group, q);
        },
        snapshot.eps_collision);
}

std::optional<std::size_t> first_dynamic_collision(const Snapshot& snapshot, const RobotGroup& group,
                                                   const Trajectory& trajectory, double time_offset_of_call) {
    // Only other robots with a non-empty trajectory are considered, and robots the group moves
    // itself are skipped. A trajectory whose dof differs from its robot's throws.
    std::vector<const DynamicRobotTrajectory*> moving;
    for (const auto& d : snapshot.dynamic_robot_trajectories) {
        if (!d.robot || d.trajectory.size() == 0) continue;
        if (std::find(group.robots.begin(), group.robots.end(), d.robot) != group.robots.end()) continue;
        if (d.trajectory.degrees_of_freedom != d.robot->get_degrees_of_freedom()) {
            misuse("a dynamic robot trajectory has " + count_text(d.trajectory.degrees_of_freedom) +
                   " degrees of freedom where its robot '" + d.robot->name + "' has " +
                   count_text(d.robot->get_degrees_of_freedom()));
        }
        moving.push_back(&d);
    }
    if (moving.empty()) return std::nullopt;
    std::vector<RobotPosition> others(moving.size());
    Config p, v, a;
    for (std::size_t k = 0; k < trajectory.size(); ++k) {
        const double t = trajectory.times[k] + time_offset_of_call;
        for (std::size_t i = 0; i < moving.size(); ++i) {
            const auto& d = *moving[i];
            // The sample time is shifted by the call's offset and back by each robot's own offset,
            // then clamped, so a robot stands at its first sample before its trajectory starts and
            // at its last after it ends. For example, a sample at 0.2 s with call offset 1.0 and
            // robot offset 1.5 gives local time -0.3, which is clamped to the first time.
            const double local = std::clamp(t - d.time_offset, d.trajectory.times.front(), d.trajectory.times.back());
            d.trajectory.at_time(local, p, v, a);
            others[i] = {d.robot, p};
        }
        // Returns the index of the first colliding sample; only the sample instants are checked,
        // not the motion between them.
        if (in_collision(*snapshot.environment, group, trajectory.positions[k], others)) return k;
    }
    return std::nullopt;
}

// --- Timing -----------------------------------------------------------------------------------

Expected<Trajectory> time_joint_path(const std::vector<Config>& vertices, const RobotGroup& group, double delta_time,
                                     const engine::MotionValidator* validator) {
    // A failure of the timing engine becomes PathNotFound, with the engine's message appended.
    auto timed = engine::time_path(vertices, group.limits, delta_time, {}, validator);
    if (!timed) return failure(PlanningError::PathNotFound, "the path could not be timed: " + timed.error().message);
    return std::move(*timed);
}

// The first sample is checked as a state and each later one as the segment from its predecessor;
// an empty trajectory passes.
bool samples_valid(const Trajectory& trajectory, const engine::MotionValidator& validator) {
    for (std::size_t k = 0; k < trajectory.size(); ++k) {
        if (k == 0 ? !validator.is_valid(trajectory.positions[k])
                   : !validator.is_valid(trajectory.positions[k - 1], trajectory.positions[k])) {
            return false;
        }
    }
    return true;
}

Expected<Trajectory> time_joint_path(const engine::BoundaryState& start, const engine::BoundaryState& goal,
                                     const std::vector<Config>& vertices, const RobotGroup& group, double delta_time,
                                     const engine::MotionValidator* validator) {
    std::vector<Config> interior;
    // The first and last vertices are replaced by the boundary states, so only the interior ones
    // are passed on; with fewer than three vertices there are none.
    for (std::size_t i = 1; i + 1 < vertices.size(); ++i) interior.push_back(vertices[i]);
    auto timed = engine::time_state_to_state(start, goal, interior, group.limits, delta_time, {});
    if (!timed) {
        return failure(PlanningError::PathNotFound,
                       "no motion between the boundary states within the limits: " + timed.error().message);
    }
    // Unlike the other overload, this one does not hand the validator to the engine; it applies it
    // to the finished samples, and one invalid sample rejects the whole result.
    if (validator && !samples_valid(*timed, *validator)) {
        return failure(PlanningError::PathNotFound,
                       "the motion that reaches the boundary velocities leaves the collision-free space");
    }
    return std::move(*timed);
}

PlanningError from_path_failure(const engine::PathFailure& f, const Goal* goal) {
    using C = engine::PathFailure::Code;
    switch (f.code) {
        case C::StartOutsideLimits: return error(PlanningError::JointLimitsExceeded, f.message);
        case C::GoalOutsideLimits: return error(PlanningError::GoalOutsideLimits, f.message);
        case C::StartInvalid: return error(PlanningError::Collision, "the start is in collision");
        case C::GoalInvalid: return error(PlanningError::Collision, "the goal is in collision");
        case C::NoGoal:
            // For a Cartesian goal, any IK failure counted by the sampler turns NoGoal into an
            // InverseKinematics error; otherwise, and whenever goal is null, the drawn positions
            // are reported as collisions.
            if (goal && goal->cartesian && *goal->ik_failures > 0) {
                return error(PlanningError::InverseKinematics,
                             "no pose drawn in the goal region has a collision-free inverse-kinematics solution");
            }
            return error(PlanningError::Collision, "every position drawn in the goal region is in collision");
        case C::NotFound: return error(PlanningError::PathNotFound, f.message);
    }
    // Reached only for a code outside the handled ones.
    return error(PlanningError::Internal, f.message);
}

Waypoint end_waypoint(const Trajectory& trajectory) {
    // The final state becomes a Waypoint carrying its position, velocity and acceleration.
    const State last = trajectory.back();
    Waypoint w(last.position, last.velocity);
    w.acceleration = last.acceleration;
    return w;
}

// --- Cartesian lines --------------------------------------------------------------------------

Expected<std::vector<Config>> cartesian_line(const RobotArm& arm, const Frame& from, const Frame& to,
                                             const Config& first, double max_step, double max_jump) {
    // The larger of the translational and angular distances sets the number of steps. A span of
    // 0.25 with max_step 0.1 gives 3 steps, at fractions 1/3, 2/3 and 1, and a zero span still
    // gives one.
    const double span = std::max(from.translational_distance(to), from.angular_distance(to));
    const std::size_t steps = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(span / max_step)));
    std::vector<Config> line{first};
    for (std::size_t k = 1; k <= steps; ++k) {
        const Frame pose = from.interpolate(static_cast<double>(k) / static_cast<double>(steps), to);
        // Each solve is seeded with the previous configuration, starting from first, so the result
        // holds steps + 1 configurations.
        auto q = arm.inverse_kinematics(pose, line.back());
        if (!q) {
            return failure(PlanningError::InverseKinematics, "a pose on the linear section has no inverse-kinematics "
                                                             "solution within the joint limits");
        }
        // A change in any joint above max_jump between neighbouring configurations refuses the
        // whole line.
        if (engine::max_joint_distance(*q, line.back()) > max_jump) {
            return failure(PlanningError::InverseKinematics,
                           "the joints would jump on the linear section (a singularity or the joint limits)");
        }
        line.push_back(std::move(*q));
    }
    return line;
}

}  // namespace kestro::planning
