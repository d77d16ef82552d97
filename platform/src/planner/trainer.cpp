/*
 * Judges joint paths given by hand for a motion, without searching: whether a direct segment is
 * valid, and the validity, duration and loss of a polyline through given intermediate positions.
 * Each call takes a fresh snapshot of the environment with copied robots and a default planner's
 * collision resolution and time step. It then builds the motion's robot group, checks the lengths
 * of its inputs, and asks a validator built from that snapshot. The constructor runs the same
 * setup once, only to reject a robot outside the environment.
 */
#include "kestro/planner/trainer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "core/fail.hpp"
#include "engine/joint_space.hpp"
#include "engine/planning.hpp"
#include "kestro/core/error.hpp"
#include "kestro/planner/planner.hpp"
#include "planner/robot_group.hpp"
#include "planner/validity.hpp"

namespace kestro {

namespace {

constexpr Failures fail{"trainer"};

struct Setup {
    planning::Snapshot snapshot;
    planning::RobotGroup group;
};

Setup setup_of(const std::shared_ptr<Environment>& environment, const Motion& motion, const char* operation) {
    Setup setup;
    setup.snapshot.environment = environment;
    setup.snapshot.scene = environment->snapshot();
    planning::copy_robots(setup.snapshot);
    const Planner defaults(environment);  // a planner's own resolution and time step
    setup.snapshot.eps_collision = defaults.pre_eps_collision;
    setup.snapshot.delta_time = defaults.delta_time;
    // Any KestroError from make_group, including one for an environment without robots, is
    // replaced by this single trainer message.
    try {
        setup.group = planning::make_group(setup.snapshot, motion.robot);
    } catch (const KestroError&) {
        fail(operation, "the motion's robot is not in the trainer's environment");
    }
    return setup;
}

void require_dof(const Config& q, std::size_t dof, const std::string& what, const char* operation) {
    if (q.size() != dof) {
        fail(operation, what + " has " + std::to_string(q.size()) + " values, the robot has " + std::to_string(dof) +
                            " degrees of freedom");
    }
}

// Zero is compared exactly, and an empty velocity or acceleration counts as at rest, since all_of
// over an empty range is true.
bool at_rest(const Waypoint& waypoint) {
    const auto zero = [](const Config& c) {
        return std::all_of(c.begin(), c.end(), [](double v) { return v == 0.0; });
    };
    return zero(waypoint.velocity) && zero(waypoint.acceleration);
}

}  // namespace

Trainer::Trainer(std::shared_ptr<Environment> environment, const Motion& motion, std::size_t max_number_waypoints)
    : max_number_waypoints(max_number_waypoints), environment_(std::move(environment)), motion_(motion) {
    if (!environment_) fail("trainer", "the environment handle is empty");
    // The result is discarded; only a throw from the setup matters here.
    setup_of(environment_, motion_, "trainer");  // the robot must belong to the environment
}

bool Trainer::is_direct_motion_valid(const Waypoint& start, const Waypoint& goal) const {
    const Setup setup = setup_of(environment_, motion_, "is_direct_motion_valid");
    require_dof(start.position, setup.group.dof, "the start", "is_direct_motion_valid");
    require_dof(goal.position, setup.group.dof, "the goal", "is_direct_motion_valid");
    const auto validator = planning::make_validator(setup.snapshot, setup.group, motion_.ignore_collisions);
    return validator.is_valid(start.position, goal.position);
}

Trainer::Result Trainer::calculate_motion_with_waypoints(
    Waypoint start, Waypoint goal, const std::vector<std::vector<double>>& intermediate_positions) const {
    constexpr const char* operation = "calculate_motion_with_waypoints";
    const Setup setup = setup_of(environment_, motion_, operation);
    const std::size_t dof = setup.group.dof;
    require_dof(start.position, dof, "the start", operation);
    require_dof(goal.position, dof, "the goal", operation);
    for (std::size_t i = 0; i < intermediate_positions.size(); ++i) {
        require_dof(intermediate_positions[i], dof, "intermediate position " + std::to_string(i), operation);
    }
    // Velocity and acceleration may be left empty; only a non-empty one must match the group's
    // degrees of freedom.
    for (const Waypoint* w : {&start, &goal}) {
        if (!w->velocity.empty()) require_dof(w->velocity, dof, "a waypoint's velocity", operation);
        if (!w->acceleration.empty()) require_dof(w->acceleration, dof, "a waypoint's acceleration", operation);
    }
    // The polyline is the start, each intermediate position in order, then the goal: n
    // intermediate positions give n + 2 vertices and n + 1 segments.
    std::vector<Config> vertices{start.position};
    vertices.insert(vertices.end(), intermediate_positions.begin(), intermediate_positions.end());
    vertices.push_back(goal.position);

    const auto validator = planning::make_validator(setup.snapshot, setup.group, motion_.ignore_collisions);
    Result result;
    // Too many intermediate positions mark the result invalid without checking any segment, and
    // the loop stops at the first invalid segment.
    result.is_valid = intermediate_positions.size() <= max_number_waypoints;
    for (std::size_t i = 0; result.is_valid && i + 1 < vertices.size(); ++i) {
        result.is_valid = validator.is_valid(vertices[i], vertices[i + 1]);
    }

    // Timed as the planner times a path. A motion that arrives or leaves moving is timed whatever
    // its samples hit: they decide whether it is valid, not how long it takes.
    const bool moving = !at_rest(start) || !at_rest(goal);
    // At rest, the validator goes into the timing itself; when moving it is withheld, so the
    // samples are checked afterwards.
    const auto timed = engine::time_joint_motion(vertices, {start.position, start.velocity, start.acceleration},
                                                 {goal.position, goal.velocity, goal.acceleration}, setup.group.limits,
                                                 setup.snapshot.delta_time, {}, moving ? nullptr : &validator);
    // The samples are checked only when every segment already passed, so an earlier failure is not
    // overwritten.
    if (timed && moving && result.is_valid) result.is_valid = engine::samples_valid(*timed, validator);
    if (timed) {
        result.duration = timed->duration;
    } else {
        result.is_valid = false;
        result.duration = std::numeric_limits<double>::infinity();
    }
    // With a duration of 2.0, a weight of 0.5 and a path length of 3.0, the loss is 2.0 + 0.5 *
    // 3.0 = 3.5.
    result.loss = result.duration + motion_.path_length_loss_weight * engine::path_length(vertices);
    return result;
}

}  // namespace kestro
