// Trainer and Trainer.Result: validity and rating of motions through given positions.
#include "bindings/planning/planning.hpp"

#include <memory>
#include <vector>

#include "kestro/planner/trainer.hpp"

void kestro::bindings::init_trainer_bindings(py::module_& module) {
    using kestro::Trainer;
    // The Trainer is held by shared_ptr, like Planner, and all its doc texts are empty.
    py::class_<Trainer, std::shared_ptr<Trainer>> cls(module, "Trainer", "");

    // Registered with cls as scope, so Python sees it as Trainer.Result. Its three fields are
    // read-only.
    py::class_<Trainer::Result>(cls, "Result", "")
        .def_readonly("is_valid", &Trainer::Result::is_valid, "")
        .def_readonly("loss", &Trainer::Result::loss, "")
        .def_readonly("duration", &Trainer::Result::duration, "");

    // The environment may not be None. max_number_waypoints is fixed at construction and exposed
    // read-only afterwards.
    cls.def(py::init<std::shared_ptr<kestro::Environment>, const kestro::Motion&, std::size_t>(),
            py::arg("environment").none(false), py::arg("motion"), py::arg("max_number_waypoints"), "")
        .def_readonly("max_number_waypoints", &Trainer::max_number_waypoints, "")
        .def("is_direct_motion_valid", &Trainer::is_direct_motion_valid, py::arg("start"), py::arg("goal"), "")
        .def("calculate_motion_with_waypoints", &Trainer::calculate_motion_with_waypoints, py::arg("start"),
             py::arg("goal"), py::arg("intermediate_positions"), "");
}
