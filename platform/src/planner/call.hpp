#pragma once
// One planning call: what it works with, taken once when it starts, and how it ends.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/path_search.hpp"
#include "kestro/environment/environment.hpp"
#include "kestro/planner/planner.hpp"
#include "kestro/planner/planning_result.hpp"
#include "planner/robot_copies.hpp"

namespace kestro::planning {

using engine::Clock;

// What a call works with, copied when it starts: the settings (so that one written on another
// thread meanwhile never tears a running call), the environment as it was (changes made
// meanwhile do not reach the call), copies of the robots it reads, and the deadline.
struct Snapshot {
    std::shared_ptr<Environment> environment;
    std::shared_ptr<const Environment::Snapshot> scene;
    std::vector<std::shared_ptr<Robot>> robots;  // the environment's, in `get_robots` order
    RobotCopies copies;                          // of those robots
    double delta_time = 0.01;
    engine::PathSearchSettings search;  // its deadline: the call's, from max_calculation_duration
    double eps_collision = 0.01;
    std::optional<double> min_calculation_duration;  // s
    std::vector<DynamicRobotTrajectory> dynamic_robot_trajectories;
    std::uint32_t seed = 0;  // drawn from the planner's generator: repeats with its seed and call order
    Clock::time_point started;
    const char* operation = "plan";  // the planning member as the caller knows it, for messages

    const engine::Deadline& deadline() const { return search.deadline; }
};

// The environment's robots and copies of them, taken together.
void copy_robots(Snapshot& snapshot);

// A planned value with the vertices of its path, which the call records.
template <class T>
struct Planned {
    T value;
    std::vector<Config> vertices;
};

// One call of a planning member, however many motions it plans (a sequence is one call): one
// snapshot, one deadline, one seed, one record. However the call ends (a result, a failure or
// an exception) it waits out min_calculation_duration (but not past max_calculation_duration)
// and then records its wall time and its path's vertices (none on failure) on the planner.
class Call {
public:
    // A max_calculation_duration that is negative or not finite throws KestroError.
    explicit Call(Planner& planner, const char* operation = "plan");
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    ~Call();

    Planner& planner() const { return planner_; }

    template <class T>
    Expected<T> finish(Expected<Planned<T>> planned) {
        if (!planned) {
            end({});
            return std::unexpected(std::move(planned.error()));
        }
        end(std::move(planned->vertices));
        return std::move(planned->value);
    }

    Snapshot snapshot;

private:
    void end(std::vector<Config> vertices);

    Planner& planner_;
    bool ended_ = false;
};

}  // namespace kestro::planning
