#include "engine/planning.hpp"

#include <utility>

namespace kestro::engine {

namespace {

PlanningFailure::Code to_planning(PathFailure::Code code) {
    switch (code) {
        case PathFailure::Code::StartOutsideLimits: return PlanningFailure::Code::StartOutsideLimits;
        case PathFailure::Code::GoalOutsideLimits: return PlanningFailure::Code::GoalOutsideLimits;
        case PathFailure::Code::StartInvalid: return PlanningFailure::Code::StartInvalid;
        case PathFailure::Code::GoalInvalid: return PlanningFailure::Code::GoalInvalid;
        case PathFailure::Code::NoGoal: return PlanningFailure::Code::NoGoal;
        case PathFailure::Code::NotFound: return PlanningFailure::Code::PathNotFound;
    }
    return PlanningFailure::Code::PathNotFound;
}

}  // namespace

std::expected<JointMotion, PlanningFailure> plan_joint_motion(const JointMotionRequest& request,
                                                              const MotionValidator& validator,
                                                              const PathSearchSettings& search,
                                                              const PathTimingOptions& timing, std::mt19937& rng,
                                                              const PathLoss& loss) {
    require_limits(request.limits, request.start.size(), "plan_joint_motion");
    auto found =
        find_path({request.start, request.goals, request.joint_limits, request.seeds}, validator, search, rng, loss);
    if (!found) {
        return std::unexpected(PlanningFailure{to_planning(found.error().code), found.error().message});
    }
    auto timed = time_path(found->path, request.limits, request.delta_time, timing, &validator);
    if (!timed) {
        return std::unexpected(PlanningFailure{PlanningFailure::Code::TimingFailed, timed.error().message});
    }
    return JointMotion{std::move(*timed), std::move(found->path), found->stats};
}

}  // namespace kestro::engine
