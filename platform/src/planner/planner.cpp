/*
 * Builds the Planner and keeps its random seed and its store of named motions. A constructor takes
 * either an environment, or a single robot that it wraps into an environment of that one robot. It
 * also takes either a time step, checked to be positive, or one derived from the first robot's
 * control rate. One mutex guards the generator, the motions keyed by name and the recorded motion
 * plans, so the accessors lock it for each read or write. load_from_lumeno always throws.
 */
#include "kestro/planner/planner.hpp"

#include <cmath>
#include <set>
#include <string>
#include <utility>

#include "core/fail.hpp"
#include "kestro/core/error.hpp"

namespace kestro {

namespace {

// Reports failures under the "planner" label. The calls below pass their own context to it.
constexpr Failures fail{"planner"};

std::shared_ptr<Environment> checked(std::shared_ptr<Environment> environment) {
    if (!environment) fail("planner", "the environment handle is empty");
    return environment;
}

std::shared_ptr<Environment> environment_of(std::shared_ptr<Robot> robot) {
    if (!robot) fail("planner", "the robot handle is empty");
    // The robot becomes the only member of a new environment that this planner owns.
    return std::make_shared<Environment>(std::set<std::shared_ptr<Robot>>{std::move(robot)});
}

double checked_delta_time(double delta_time) {
    fail.require_positive("planner", "the time step", delta_time);
    return delta_time;
}

// One control cycle of the first robot, which is the step its controller expects.
double default_delta_time_of(const Environment& environment) {
    const auto robots = environment.get_robots();
    if (!robots.empty()) {
        const std::optional<double> rate = robots.front()->get_control_rate();
        // For example, a rate of 500 gives a step of 0.002. A missing, zero, negative or
        // non-finite rate falls back to the class default.
        if (rate && std::isfinite(*rate) && *rate > 0.0) return 1.0 / *rate;
    }
    return Planner::default_delta_time;
}

}  // namespace

const std::string& motion_name(const AnyMotion& motion) {
    return std::visit([](const auto& m) -> const std::string& { return m.name; }, motion);
}

Planner::Planner(std::shared_ptr<Environment> environment, double delta_time)
    : environment(checked(std::move(environment))), delta_time(checked_delta_time(delta_time)) {}

Planner::Planner(std::shared_ptr<Robot> robot, double delta_time)
    : environment(environment_of(std::move(robot))), delta_time(checked_delta_time(delta_time)) {}

Planner::Planner(std::shared_ptr<Environment> environment)
    : environment(checked(std::move(environment))), delta_time(default_delta_time_of(*this->environment)) {}

Planner::Planner(std::shared_ptr<Robot> robot)
    : environment(environment_of(std::move(robot))), delta_time(default_delta_time_of(*this->environment)) {}

void Planner::set_seed(std::optional<std::uint32_t> seed) {
    // Drawn before the lock: random_device may block on the system's entropy.
    const std::uint32_t value = seed ? *seed : std::random_device{}();
    std::lock_guard lock(mutex_);
    generator_.seed(value);
}

void Planner::check_max_calculation_duration(std::optional<float> seconds) {
    // No duration is accepted. A NaN, an infinite or a negative value fails.
    if (seconds && !(std::isfinite(*seconds) && *seconds >= 0.0f)) {
        fail("max_calculation_duration",
             "the duration is " + text::number(*seconds) + ", not finite and at least zero");
    }
}

std::uint32_t Planner::draw_seed() {
    std::lock_guard lock(mutex_);
    // The generator's draw is narrowed to 32 bits, and each call advances the generator shared by
    // all callers.
    return static_cast<std::uint32_t>(generator_());
}

void Planner::add_motion(const AnyMotion& motion) {
    AnyMotion copy = motion;
    // The copy and its name are taken before the lock, so the locked section only stores.
    const std::string name = motion_name(copy);
    std::lock_guard lock(mutex_);
    // A motion with the same name replaces the stored one.
    motions_.insert_or_assign(name, std::move(copy));
}

AnyMotion Planner::get_motion(const std::string& name) const {
    std::lock_guard lock(mutex_);
    const auto found = motions_.find(name);
    // get_motion fails on an unknown name, while find_motion returns nothing for it.
    if (found == motions_.end()) fail("get_motion", "the planner has no motion named '" + name + "'");
    return found->second;
}

std::optional<AnyMotion> Planner::find_motion(const std::string& name) const {
    std::lock_guard lock(mutex_);
    const auto found = motions_.find(name);
    if (found == motions_.end()) return std::nullopt;
    return found->second;
}

bool Planner::has_motion(const std::string& name) const {
    std::lock_guard lock(mutex_);
    return motions_.contains(name);
}

std::vector<JointPath> Planner::get_motion_plan(const std::string& name) const {
    std::lock_guard lock(mutex_);
    const auto found = motion_plans_.find(name);
    // An unknown name gives an empty list, not a failure.
    return found == motion_plans_.end() ? std::vector<JointPath>{} : found->second;
}

std::shared_ptr<Planner> Planner::load_from_lumeno(const std::string&) {
    // Neither the name nor anything from the process environment goes into the text: a token
    // must never reach a log or a traceback.
    throw KestroLoadProjectError("project",
                                 "load_from_lumeno: this build has no Lumeno project client, so the project "
                                 "cannot be downloaded; export it as a project file and use "
                                 "load_from_project_file instead.");
}

}  // namespace kestro
