#pragma once

#include <expected>
#include <future>

#include "kestro/planner/return_code.hpp"
#include "kestro/scene/trajectory.hpp"

namespace kestro {

// What every planning call answers: the value, or the reason there is none.
template <typename T>
using Expected = std::expected<T, PlanningError>;

// The handle of a trajectory planned in the background. The library never hands out a deferred
// future: its computation has started when the handle is returned.
using FutureExpectedTrajectory = std::shared_future<Expected<Trajectory>>;

}  // namespace kestro
