// Test-only extension module: futures of planned trajectories in every state a planner can leave
// them in, with this module's own copy of the future class (the module's is local to it).
#include "bindings/common/common.hpp"

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include "bindings/planning/expected.hpp"
#include "bindings/planning/planning.hpp"
#include "kestro/core/error.hpp"
#include "kestro/planner/planning_result.hpp"

namespace {

using kestro::Expected;
using kestro::FutureExpectedTrajectory;
using kestro::PlanningError;
using kestro::Trajectory;

Trajectory trajectory_of(std::size_t dof) {
    Trajectory trajectory(dof);
    trajectory.motion = "probe";
    trajectory.duration = 0.5;
    trajectory.times = {0.0, 0.5};
    trajectory.positions = {kestro::Config(dof, 0.0), kestro::Config(dof, 1.0)};
    return trajectory;
}

}  // namespace

PYBIND11_MODULE(kestro_future_probe, m) {
    kestro::bindings::init_future_expected_trajectory_bindings(m);

    m.def("trajectory", [](std::size_t dof) -> Expected<Trajectory> { return trajectory_of(dof); });
    m.def("error", [](int code, const std::string& description) -> Expected<Trajectory> {
        return std::unexpected(PlanningError(code, description));
    });
    m.def("trajectories", [](std::size_t count) -> Expected<std::vector<Trajectory>> {
        return std::vector<Trajectory>(count, trajectory_of(2));
    });
    // A future whose result (a trajectory of `dof` joints, or the error `code` when `dof` is 0)
    // arrives after `delay` seconds; its thread ends before the last handle goes.
    m.def("delayed", [](double delay, std::size_t dof, int code) -> FutureExpectedTrajectory {
        return std::async(std::launch::async,
                          [delay, dof, code]() -> Expected<Trajectory> {
                              std::this_thread::sleep_for(std::chrono::duration<double>(delay));
                              if (dof == 0) {
                                  return std::unexpected(PlanningError(code, "probe failure"));
                              }
                              return trajectory_of(dof);
                          })
            .share();
    });
    m.def("failing", [](double delay) -> FutureExpectedTrajectory {
        return std::async(std::launch::async,
                          [delay]() -> Expected<Trajectory> {
                              std::this_thread::sleep_for(std::chrono::duration<double>(delay));
                              throw kestro::KestroError("planner", "probe exception");
                          })
            .share();
    });
    // A future that stays pending until the function returned with it is called: a trajectory of
    // `dof` joints arrives then.
    m.def("gated", [](std::size_t dof) {
        auto promise = std::make_shared<std::promise<Expected<Trajectory>>>();
        FutureExpectedTrajectory future = promise->get_future().share();
        py::cpp_function release([promise, dof]() { promise->set_value(trajectory_of(dof)); });
        return py::make_tuple(std::move(future), std::move(release));
    });
    m.def("deferred", []() -> FutureExpectedTrajectory {
        return std::async(std::launch::deferred, []() -> Expected<Trajectory> { return trajectory_of(1); }).share();
    });
}
