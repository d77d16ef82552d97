/*
 * Takes everything one planning call needs when a Call is built and records how the call went when
 * it ends. The constructor copies the planner's settings under its field lock, then takes the
 * environment's scene and its robots with copies of them; a call can then run without reading the
 * planner's fields again. The end step, reached through finish or else the destructor, waits out
 * the minimum duration and writes the wall time and vertices back on the planner.
 */
#include "planner/call.hpp"

#include <chrono>
#include <cmath>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "kestro/core/error.hpp"

namespace kestro::planning {

namespace {

// Turns a count of seconds into clock ticks; duration_cast truncates toward zero, so 0.25 s
// becomes exactly a quarter second of ticks.
Clock::duration seconds(double value) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(value));
}

}  // namespace

void copy_robots(Snapshot& snapshot) {
    std::shared_lock lock(robot_fields_mutex());  // names are read for the order
    snapshot.robots = snapshot.environment->get_robots();
    // The robot-fields lock covers only reading the robot list; the copies are made after it is
    // released.
    lock.unlock();
    snapshot.copies = RobotCopies(snapshot.robots, snapshot.operation);
}

Call::Call(Planner& planner, const char* operation) : planner_(planner) {
    Snapshot& s = snapshot;
    s.operation = operation;
    s.started = Clock::now();
    s.seed = planner.draw_seed();
    {
        auto lock = planner.lock_fields();
        Planner::check_max_calculation_duration(planner.max_calculation_duration);
        s.environment = planner.environment;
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
        // An unset, infinite or NaN minimum leaves the call with no wait at all.
        if (planner.min_calculation_duration && std::isfinite(*planner.min_calculation_duration)) {
            s.min_calculation_duration = *planner.min_calculation_duration;
        }
        if (planner.max_calculation_duration) {
            // Without a maximum, the deadline keeps its default.
            s.search.deadline.at = s.started + seconds(*planner.max_calculation_duration);
        }
        s.dynamic_robot_trajectories = planner.dynamic_robot_trajectories;
    }
    // A constructor that throws runs no destructor, so a call that fails here records nothing on
    // the planner.
    if (!s.environment) throw KestroError("planner", std::string(operation) + ": the planner has no environment");
    s.scene = s.environment->snapshot();
    copy_robots(s);
}

Call::~Call() {
    // A call dropped without finish (its work threw) still waits and records, with no vertices;
    // ended_ stops a second end after finish.
    if (!ended_) end({});
}

void Call::end(std::vector<Config> vertices) {
    ended_ = true;
    if (snapshot.min_calculation_duration) {
        // A negative minimum clamps to zero, so sleep_until returns at once.
        auto until = snapshot.started + seconds(std::max(0.0, *snapshot.min_calculation_duration));
        // With a minimum of 2 s and a maximum of 1 s, the wait ends 1 s after the start.
        if (snapshot.deadline().at) until = std::min(until, *snapshot.deadline().at);
        std::this_thread::sleep_until(until);
    }
    // Measured after the wait: work of 0.3 s with a 1 s minimum records about 1.0.
    const double duration = std::chrono::duration<double>(Clock::now() - snapshot.started).count();
    // Taken only after sleeping, so the wait never holds the planner's fields.
    auto lock = planner_.lock_fields();
    planner_.last_calculation_duration = duration;
    planner_.last_intermediate_positions = std::move(vertices);
}

}  // namespace kestro::planning
