#include "planner/timing.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kestro/core/error.hpp"
#include "kestro/robots/robots.hpp"
#include "planner/failures.hpp"
#include "planner/validity.hpp"

namespace kestro::planning {

Expected<Trajectory> time_joint_path(const std::vector<Config>& vertices, const RobotGroup& group, double delta_time,
                                     const engine::MotionValidator* validator, const engine::Deadline& deadline) {
    engine::PathTimingOptions options;
    options.deadline = deadline;
    auto timed = engine::time_path(vertices, group.limits, delta_time, options, validator);
    if (!timed) return failure(PlanningError::PathNotFound, "the path could not be timed: " + timed.error().message);
    return std::move(*timed);
}

Expected<Trajectory> time_joint_path(const engine::BoundaryState& start, const engine::BoundaryState& goal,
                                     const std::vector<Config>& vertices, const RobotGroup& group, double delta_time,
                                     const engine::MotionValidator* validator) {
    std::vector<Config> interior;
    for (std::size_t i = 1; i + 1 < vertices.size(); ++i) interior.push_back(vertices[i]);
    auto timed = engine::time_state_to_state(start, goal, interior, group.limits, delta_time, {});
    if (!timed) {
        return failure(PlanningError::PathNotFound,
                       "no motion between the boundary states within the limits: " + timed.error().message);
    }
    if (validator && !samples_valid(*timed, *validator)) {
        return failure(PlanningError::PathNotFound,
                       "the motion that reaches the boundary velocities leaves the collision-free space");
    }
    return std::move(*timed);
}

}  // namespace kestro::planning
