#pragma once
// Planning in the background for plan_async.

#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "kestro/planner/planning_result.hpp"
#include "planner/call.hpp"

namespace kestro::planning {

// Takes a call's inputs at once, in the caller's thread, and runs `work(call)` on a detached
// thread of its own; returns the result's shared state. A change made right after asking (to the
// environment, a robot or a setting) never reaches the call, however late its thread starts,
// and the call's seed follows the order in which calls were asked. Unlike std::async, whose last
// future joins the thread in its destructor, dropping every handle here returns at once: the
// state outlives them, and the thread lets go of the planner when it ends.
template <class Work>
FutureExpectedTrajectory in_background(Planner& planner, Work work) {
    // The call ends (its wait, its record) while its planner is still held.
    struct Job {
        explicit Job(Planner& p) : planner(p.shared_from_this()), call(p) {}
        std::shared_ptr<Planner> planner;
        Call call;
    };
    auto promise = std::make_shared<std::promise<Expected<Trajectory>>>();
    FutureExpectedTrajectory future = promise->get_future().share();
    std::unique_ptr<Job> job;
    try {
        job = std::make_unique<Job>(planner);
    } catch (...) {
        promise->set_exception(std::current_exception());  // misuse shows where a result would
        return future;
    }
    std::thread([promise, job = std::move(job), work = std::move(work)]() mutable {
        std::optional<Expected<Trajectory>> result;
        std::exception_ptr thrown;
        try {
            result.emplace(work(job->call));
        } catch (...) {
            thrown = std::current_exception();
        }
        job.reset();  // a call that threw ends here, as a synchronous one does before it is seen
        if (thrown) {
            promise->set_exception(thrown);
        } else {
            promise->set_value(std::move(*result));
        }
    }).detach();
    return future;
}

}  // namespace kestro::planning
