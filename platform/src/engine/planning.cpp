/*
 * Plans a joint motion in two stages: search_joint_motion chains path searches leg by leg and
 * wraps them between the request's fixed `before` and `after` vertices, then time_joint_motion
 * turns those vertices into a sampled trajectory. plan_joint_motion runs both in that order and
 * passes the per-edge pace built by pace_of. Every leg draws from the same generator, one after
 * another, so the draws of a leg depend on how many the earlier legs used. Search failure codes
 * are translated into planning failure codes, and their messages are kept.
 */
#include "engine/planning.hpp"

#include <algorithm>
#include <utility>

#include "kestro/core/error.hpp"

namespace kestro::engine {

namespace {

// Each search code maps to the planning code of the same meaning. The PathNotFound initial value
// applies only to a code that no case lists.
PlanningFailure from_search(const PathFailure& failure) {
    using C = PathFailure::Code;
    using P = PlanningFailure::Code;
    P code = P::PathNotFound;
    switch (failure.code) {
        case C::StartOutsideLimits: code = P::StartOutsideLimits; break;
        case C::GoalOutsideLimits: code = P::GoalOutsideLimits; break;
        case C::StartInvalid: code = P::StartInvalid; break;
        case C::GoalInvalid: code = P::GoalInvalid; break;
        case C::NoGoal: code = P::NoGoal; break;
        case C::NotFound: code = P::PathNotFound; break;
    }
    return {code, failure.message};
}

// True only when every component of both vectors is exactly zero. Empty vectors count as at rest.
bool at_rest(const Config& velocity, const Config& acceleration) {
    const auto zero = [](double v) { return v == 0.0; };
    return std::all_of(velocity.begin(), velocity.end(), zero) &&
           std::all_of(acceleration.begin(), acceleration.end(), zero);
}

// Counts and lengths add up over the legs. `straight` stays true only while every leg so far was
// straight; `first` ignores the total's false default, so that the first leg sets it alone.
void add(PathSearchStats& total, const PathSearchStats& leg, bool first) {
    total.straight = (first || total.straight) && leg.straight;
    total.iterations += leg.iterations;
    total.tree_nodes += leg.tree_nodes;
    total.shortcuts += leg.shortcuts;
    total.perturbations += leg.perturbations;
    total.found_length += leg.found_length;
    total.length += leg.length;
}

}  // namespace

// Sample 0 is checked as a single configuration, and each later sample k as the motion from sample
// k-1 to it. Returns nullopt when all pass, which includes an empty trajectory.
std::optional<std::size_t> first_invalid_sample(const Trajectory& trajectory, const MotionValidator& validator) {
    for (std::size_t k = 0; k < trajectory.size(); ++k) {
        if (k == 0 ? !validator.is_valid(trajectory.positions[k])
                   : !validator.is_valid(trajectory.positions[k - 1], trajectory.positions[k])) {
            return k;
        }
    }
    return std::nullopt;
}

PlanningResult<JointMotion> search_joint_motion(const JointMotionRequest& request, const MotionValidator& validator,
                                                const PathSearchSettings& search, std::mt19937& rng,
                                                const PathLoss& loss) {
    if (request.goals.empty() && !request.goal_set) {
        throw KestroError("engine", "plan_joint_motion: the request has neither a goal nor a goal set");
    }
    JointMotion motion;
    motion.vertices = request.before;
    motion.vertices.push_back(request.start);
    // Runs waypoints.size()+1 legs. For example, with two waypoints, legs 0 and 1 go to one
    // waypoint each with no seeds, and leg 2 goes to the goals (or the goal set) with the
    // request's seeds.
    for (std::size_t leg = 0; leg <= request.waypoints.size(); ++leg) {
        const Config from = motion.vertices.back();
        PathSearchOutcome found;
        if (leg < request.waypoints.size()) {
            found = find_path({from, {request.waypoints[leg]}, request.joint_limits, {}}, validator, search, rng, loss);
        } else if (!request.goals.empty()) {
            found = find_path({from, request.goals, request.joint_limits, request.seeds}, validator, search, rng, loss);
        } else {
            found = find_path_to_goal_set(from, request.goal_set, request.joint_limits, request.seeds, validator,
                                          search, rng, {}, loss);
        }
        // The first failing leg ends the plan, and the stats and vertices of the earlier legs are
        // dropped.
        if (!found) return std::unexpected(from_search(found.error()));
        add(motion.stats, found->stats, leg == 0);
        // Skips the found path's first vertex: it is `from`, already the last vertex, so junctions
        // are not duplicated.
        motion.vertices.insert(motion.vertices.end(), found->path.begin() + 1, found->path.end());
    }
    motion.vertices.insert(motion.vertices.end(), request.after.begin(), request.after.end());
    return motion;
}

// Gives an empty PathPace when no non-empty section has a pace different from the default.
// Otherwise the before section covers edges 0..before-1 and stops at vertex `before` (the start).
// The after section begins at the goal vertex. For example, with 10 vertices, before 2 and after
// 3: edges 0 and 1 with a stop at vertex 2, and goal = 10-1-3 = 6, so edges 6, 7 and 8 with a stop
// at vertex 6.
PathPace pace_of(const JointMotionRequest& request, std::size_t vertex_count) {
    const JointMotionRequest::SectionPace plain;
    const auto is_plain = [&](const JointMotionRequest::SectionPace& p) {
        return p.speed == plain.speed && p.stop == plain.stop && p.straight == plain.straight;
    };
    const std::size_t before = request.before.size(), after = request.after.size();
    PathPace pace;
    if ((before == 0 || is_plain(request.before_pace)) && (after == 0 || is_plain(request.after_pace))) return pace;
    if (vertex_count < before + after + 1) {
        throw KestroError("engine", "pace_of: the path is shorter than its sections");
    }
    pace.speeds.assign(vertex_count - 1, 1.0);
    pace.stops.assign(vertex_count, false);
    pace.straight.assign(vertex_count - 1, false);
    const auto mark = [&](const JointMotionRequest::SectionPace& p, std::size_t first_section, std::size_t count,
                          std::size_t junction) {
        if (count == 0) return;
        // The section speed is capped at 1.0. Edges outside both sections keep speed 1.0.
        std::fill_n(pace.speeds.begin() + static_cast<std::ptrdiff_t>(first_section), count, std::min(p.speed, 1.0));
        std::fill_n(pace.straight.begin() + static_cast<std::ptrdiff_t>(first_section), count, p.straight);
        pace.stops[junction] = p.stop;
    };
    mark(request.before_pace, 0, before, before);
    const std::size_t goal = vertex_count - 1 - after;
    mark(request.after_pace, goal, after, goal);
    return pace;
}

PlanningResult<Trajectory> time_joint_motion(const std::vector<Config>& vertices, const BoundaryState& start,
                                             const BoundaryState& goal, const KinematicLimits& limits,
                                             double delta_time, const Deadline& deadline,
                                             const MotionValidator* validator, const PathPace& pace) {
    // When both ends are at rest, time_path follows the vertices with the pace, the deadline and
    // the validator. Otherwise time_state_to_state gets neither the pace nor the deadline, and
    // validity is checked only afterwards, on its samples.
    if (at_rest(start.velocity, start.acceleration) && at_rest(goal.velocity, goal.acceleration)) {
        PathTimingOptions options;
        options.deadline = deadline;
        options.pace = pace;
        auto timed = time_path(vertices, limits, delta_time, options, validator);
        if (!timed) {
            return std::unexpected(PlanningFailure{PlanningFailure::Code::TimingFailed,
                                                   "the path could not be timed: " + timed.error().message});
        }
        return std::move(*timed);
    }
    std::vector<Config> interior;
    // The endpoints come from the boundary states, so only the vertices strictly between them are
    // passed. Fewer than three vertices give none.
    for (std::size_t i = 1; i + 1 < vertices.size(); ++i) interior.push_back(vertices[i]);
    auto timed = time_state_to_state(start, goal, interior, limits, delta_time, {});
    if (!timed) {
        return std::unexpected(
            PlanningFailure{PlanningFailure::Code::TimingFailed,
                            "no motion between the boundary states within the limits: " + timed.error().message});
    }
    if (validator && !samples_valid(*timed, *validator)) {
        return std::unexpected(
            PlanningFailure{PlanningFailure::Code::TimingFailed,
                            "the motion that reaches the boundary velocities leaves the collision-free space"});
    }
    return std::move(*timed);
}

PlanningResult<JointMotion> plan_joint_motion(const JointMotionRequest& request, const MotionValidator& validator,
                                              const PathSearchSettings& search, std::mt19937& rng,
                                              const PathLoss& loss) {
    require_limits(request.limits, request.start.size(), "plan_joint_motion");
    auto motion = search_joint_motion(request, validator, search, rng, loss);
    if (!motion) return motion;
    // The boundary positions are the motion's own ends, which include the `before` and `after`
    // vertices, so they are not necessarily request.start or a goal.
    const BoundaryState start{motion->vertices.front(), request.start_velocity, request.start_acceleration};
    const BoundaryState goal{motion->vertices.back(), request.goal_velocity, request.goal_acceleration};
    auto timed = time_joint_motion(motion->vertices, start, goal, request.limits, request.delta_time, search.deadline,
                                   &validator, pace_of(request, motion->vertices.size()));
    if (!timed) return std::unexpected(std::move(timed.error()));
    motion->trajectory = std::move(*timed);
    return motion;
}

}  // namespace kestro::engine
