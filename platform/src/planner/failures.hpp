#pragma once
// Planning failures: a static kind with a text that says more.

#include <cstddef>
#include <expected>
#include <string>

#include "engine/planning.hpp"
#include "kestro/planner/return_code.hpp"

namespace kestro::planning {

struct Goal;
struct RobotGroup;
struct Snapshot;

// A failure of the kind of `kind` (one of PlanningError's statics) with a text that says more.
PlanningError error(const PlanningError& kind, const std::string& description);
inline std::unexpected<PlanningError> failure(const PlanningError& kind, const std::string& description) {
    return std::unexpected(error(kind, description));
}

// The failure of motion `index` (from 0) of the `count` motions of a sequence: the motion named,
// by its name or else by its place, between the kind's description and the detail.
PlanningError in_sequence(const PlanningError& failure, const std::string& name, std::size_t index,
                          std::size_t count);

// The PlanningError for a failure of the engine's search or timing of `request`. A start or goal
// that the search refused is named by what collides there; `goal` tells whether a goal set that
// drew nothing valid went through inverse kinematics.
PlanningError from_engine_failure(const engine::PlanningFailure& failure, const Snapshot& snapshot,
                                  const RobotGroup& group, const engine::JointMotionRequest& request,
                                  const Goal* goal = nullptr);

}  // namespace kestro::planning
