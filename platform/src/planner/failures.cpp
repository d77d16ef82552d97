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

namespace kestro::planning {

PlanningError error(const PlanningError& kind, const std::string& description) {
    return kind.with_description(kind.description() + ": " + description);
}

PlanningError from_engine_failure(const engine::PlanningFailure& f, const Goal* goal) {
    using C = engine::PlanningFailure::Code;
    switch (f.code) {
        case C::StartOutsideLimits: return error(PlanningError::JointLimitsExceeded, f.message);
        case C::GoalOutsideLimits: return error(PlanningError::GoalOutsideLimits, f.message);
        case C::StartInvalid: return error(PlanningError::Collision, "the start is in collision");
        case C::GoalInvalid: return error(PlanningError::Collision, "the goal is in collision");
        case C::NoGoal:
            if (goal && goal->cartesian && *goal->ik_failures > 0) {
                return error(PlanningError::InverseKinematics,
                             "no pose drawn in the goal region has a collision-free inverse-kinematics solution");
            }
            return error(PlanningError::Collision, "every position drawn in the goal region is in collision");
        case C::PathNotFound:
        case C::TimingFailed: return error(PlanningError::PathNotFound, f.message);
    }
    return error(PlanningError::Internal, f.message);
}

}  // namespace kestro::planning
