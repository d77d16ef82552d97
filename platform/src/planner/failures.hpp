#pragma once
// Planning failures: a static kind with a text that says more.

#include <expected>
#include <string>

#include "engine/path_search.hpp"
#include "kestro/planner/return_code.hpp"

namespace kestro::planning {

struct Goal;

// A failure of the kind of `kind` (one of PlanningError's statics) with a text that says more.
PlanningError error(const PlanningError& kind, const std::string& description);
inline std::unexpected<PlanningError> failure(const PlanningError& kind, const std::string& description) {
    return std::unexpected(error(kind, description));
}

// The PlanningError for an engine path failure (start/goal outside limits, in collision, no goal,
// not found).
PlanningError from_path_failure(const engine::PathFailure& failure, const Goal* goal = nullptr);

}  // namespace kestro::planning
