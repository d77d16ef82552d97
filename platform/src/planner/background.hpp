#pragma once
// Planning in the background for plan_async.

#include <exception>
#include <future>
#include <memory>
#include <thread>
#include <utility>

#include "kestro/planner/planning_result.hpp"

namespace kestro::planning {

// Runs `work` on a detached thread of its own and hands out the result's shared state. Unlike
// std::async, whose last future joins the thread in its destructor, dropping every handle here
// returns at once: the state outlives them, and the thread frees what it holds when it ends.
template <class Work>
FutureExpectedTrajectory in_background(Work work) {
    auto promise = std::make_shared<std::promise<Expected<Trajectory>>>();
    FutureExpectedTrajectory future = promise->get_future().share();
    std::thread([promise, work = std::move(work)]() mutable {
        try {
            promise->set_value(work());
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    }).detach();
    return future;
}

}  // namespace kestro::planning
