/*
 * Builds the trajectories the search does not produce itself: a single resting sample, and a timed
 * Cartesian spline, where an engine timing failure is turned into PathNotFound.
 */
#include "planner/timing.hpp"

#include <utility>

#include "planner/failures.hpp"

namespace kestro::planning {

Trajectory rest_at(const Config& q) {
    Trajectory trajectory(q.size());
    trajectory.times = {0.0};
    trajectory.positions = {q};
    trajectory.velocities = {Config(q.size(), 0.0)};
    trajectory.accelerations = {Config(q.size(), 0.0)};
    return trajectory;
}

Expected<Trajectory> time_spline(const engine::JointSpline& spline, const engine::KinematicLimits& limits,
                                 double delta_time, std::optional<double> velocity, double* top_velocity) {
    auto timed = engine::time_joint_spline(spline, limits, delta_time, velocity, top_velocity);
    // The engine's message follows a fixed prefix, so the reason reaches the caller's failure
    // text.
    if (!timed) return failure(PlanningError::PathNotFound, "the Cartesian path could not be timed: " + timed.error());
    return std::move(*timed);
}

}  // namespace kestro::planning
