/*
 * Turns failures of planning into PlanningError values whose text starts with the kind's own
 * description and then says more. error appends a detail after that description. in_sequence puts
 * the failing motion of a sequence just after a recognised kind prefix. from_engine_failure maps
 * each code of the engine's failure to a kind; for a refused start or goal it checks the request's
 * start, waypoints and goals against the scene again, so the message can name what collides and
 * where.
 */
#include "planner/failures.hpp"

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
#include "planner/points.hpp"
#include "planner/validity.hpp"

namespace kestro::planning {

PlanningError error(const PlanningError& kind, const std::string& description) {
    // The text is the kind's description, a colon and the detail, so that in_sequence can later
    // find the kind's description as a prefix.
    return kind.with_description(kind.description() + ": " + description);
}

PlanningError in_sequence(const PlanningError& failure, const std::string& name, std::size_t index,
                          std::size_t count) {
    // The index counts from 0 but is shown from 1: index 1 of 3 reads "2 of 3".
    const std::string place = std::to_string(index + 1) + " of " + std::to_string(count);
    const std::string motion = name.empty() ? "motion " + place : "the motion '" + name + "' (" + place + ")";
    const std::string text = failure.description();
    // Only these kinds are recognised. A failure matches one when its code is that kind's and its
    // text starts with that kind's description.
    for (const PlanningError* kind :
         {&PlanningError::Internal, &PlanningError::NotSupported, &PlanningError::MotionNotFound,
          &PlanningError::WaypointRegionMismatch, &PlanningError::DegreesOfFreedom, &PlanningError::PathNotFound,
          &PlanningError::InverseKinematics, &PlanningError::JointLimitsExceeded, &PlanningError::GoalOutsideLimits,
          &PlanningError::Collision}) {
        const std::string head = kind->description();
        if (kind->code() == failure.code() && text.starts_with(head)) {
            // The motion goes right after the kind's head. For example, an unnamed motion at index
            // 1 of 3 turns "K: d" into "K: motion 2 of 3: d".
            return failure.with_description(head + ": " + motion + text.substr(head.size()));
        }
    }
    // For a text that begins with no known kind, the motion leads instead.
    return failure.with_description(motion + ": " + text);
}

PlanningError from_engine_failure(const engine::PlanningFailure& f, const Snapshot& snapshot, const RobotGroup& group,
                                  const engine::JointMotionRequest& request, const Goal* goal) {
    using C = engine::PlanningFailure::Code;
    // The scene of the snapshot is what the collision checks below are made against.
    const Environment::Snapshot& scene = *snapshot.scene;
    switch (f.code) {
        case C::StartOutsideLimits: return error(PlanningError::JointLimitsExceeded, f.message);
        case C::GoalOutsideLimits: return error(PlanningError::GoalOutsideLimits, f.message);
        case C::StartInvalid:
            // With a linear retraction the request's start is the retraction's last point, not the
            // motion's start, so the message names it that way.
            return collision_at(scene, group, request.start,
                                request.before.empty() ? "at the start" : "at the end of the linear retraction");
        case C::GoalInvalid:
            // The search's legs end at the waypoints, then at the goals: the first refused is at fault.
            for (std::size_t i = 0; i < request.waypoints.size(); ++i) {
                if (in_collision(scene, group, request.waypoints[i])) {
                    return collision_at(scene, group, request.waypoints[i], "at waypoint " + std::to_string(i));
                }
            }
            for (const Config& q : request.goals) {
                if (in_collision(scene, group, q)) {
                    return collision_at(scene, group, q,
                                        request.after.empty() ? "at the goal" : "at the start of the linear approach");
                }
            }
            // When nothing checked again collides, the engine's own message is kept under the
            // Collision kind.
            return error(PlanningError::Collision, f.message);
        case C::NoGoal:
            // An inverse-kinematics failure is reported only for a Cartesian goal whose draws had
            // at least one such failure; otherwise every draw is taken to have collided.
            if (goal && goal->cartesian && *goal->ik_failures > 0) {
                return error(PlanningError::InverseKinematics,
                             "no pose drawn in the goal region has a collision-free inverse-kinematics solution");
            }
            return error(PlanningError::Collision, "at every position drawn in the goal region");
        case C::PathNotFound:
        // A failed time parameterisation is reported as the path not being found, like a failed
        // search.
        case C::TimingFailed: return error(PlanningError::PathNotFound, f.message);
    }
    // This is reached only by a code that no case above returns for.
    return error(PlanningError::Internal, f.message);
}

}  // namespace kestro::planning
