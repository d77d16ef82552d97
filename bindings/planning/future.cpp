// FutureExpectedTrajectory: a trajectory planned in the background, to block on, poll or await.
#include "bindings/common/common.hpp"

#include <chrono>

#include "bindings/planning/expected.hpp"
#include "bindings/planning/planning.hpp"
#include "kestro/planner/planning_result.hpp"

namespace {

using Future = kestro::FutureExpectedTrajectory;

// One poll without waiting: None while pending; once ready, StopIteration carrying the result,
// which is how a coroutine's `await` receives it.
void poll(const Future& future) {
    if (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    py::object result = py::cast(future.get());  // a stored exception is rethrown here
    py::object stop = py::reinterpret_steal<py::object>(PyObject_CallOneArg(PyExc_StopIteration, result.ptr()));
    if (!stop) {
        throw py::error_already_set();
    }
    PyErr_SetObject(PyExc_StopIteration, stop.ptr());
    throw py::error_already_set();
}

}  // namespace

void kestro::bindings::init_future_expected_trajectory_bindings(py::module_& module) {
    py::class_<Future>(module, "FutureExpectedTrajectory", py::module_local())
        .def("get", &Future::get)
        .def("wait", &Future::wait)
        .def("__await__", [](const Future& future) { return Future(future); })
        .def("__next__", &poll);
}
