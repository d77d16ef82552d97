// Planner: construction, settings, the motion store and the loaders. The planning calls are
// registered in the same class, between `load_motion_plan` and the static loaders.
#include "bindings/common/common.hpp"

#include <memory>
#include <utility>
#include <vector>

#include "bindings/planning/any_motion.hpp"
#include "bindings/planning/planner.hpp"
#include "bindings/planning/planner_docs.hpp"
#include "kestro/planner.hpp"

void kestro::bindings::init_planner_bindings(py::module_& module) {
    using kestro::Planner;
    namespace doc = docs::planner;
    using EnvironmentHandle = std::shared_ptr<kestro::Environment>;
    using RobotHandle = std::shared_ptr<kestro::Robot>;

    py::class_<Planner, std::shared_ptr<Planner>> cls(module, "Planner", "");

    // Construction: the planner shares the given environment or robot with Python.
    cls.def(py::init<EnvironmentHandle, double>(), py::arg("environment").none(false), py::arg("delta_time"),
            doc::init_environment_delta_time)
        .def(py::init<RobotHandle, double>(), py::arg("robot").none(false), py::arg("delta_time"),
             doc::init_robot_delta_time)
        .def(py::init<EnvironmentHandle>(), py::arg("environment").none(false), doc::init_environment)
        .def(py::init<RobotHandle>(), py::arg("robot").none(false), doc::init_robot);

    // Environment and results of the last plan.
    cls.def_property(
           "environment", [](const Planner& planner) { return planner.environment; },
           py::cpp_function([](Planner& planner, EnvironmentHandle environment) { planner.environment = std::move(environment); },
                            py::is_method(cls), py::arg("environment").none(false)),
           doc::environment)
        .def_readonly("delta_time", &Planner::delta_time, doc::delta_time)
        .def_readonly("last_calculation_duration", &Planner::last_calculation_duration, doc::last_calculation_duration)
        .def_property_readonly("last_intermediate_positions",
                               [](const Planner& planner) { return planner.last_intermediate_positions; });

    // Tuning settings. The unsigned ones refuse floats and negative values by their type; the
    // budgets are 32-bit floats, so a value written reads back rounded to one.
    cls.def_readwrite("pre_eps_steering", &Planner::pre_eps_steering, doc::pre_eps_steering)
        .def_readwrite("pre_eps_collision", &Planner::pre_eps_collision, doc::pre_eps_collision)
        .def_readwrite("pre_max_steps", &Planner::pre_max_steps, doc::pre_max_steps)
        .def_readwrite("pre_optimization_steps", &Planner::pre_optimization_steps, doc::pre_optimization_steps)
        .def_readwrite("initial_perturbation_scale", &Planner::initial_perturbation_scale,
                       doc::initial_perturbation_scale)
        .def_readwrite("perturbation_change_steps", &Planner::perturbation_change_steps,
                       doc::perturbation_change_steps)
        .def_readwrite("perturbation_scale_change", &Planner::perturbation_scale_change,
                       doc::perturbation_scale_change)
        .def_readwrite("max_optimization_steps", &Planner::max_optimization_steps, doc::max_optimization_steps)
        .def_readwrite("max_break_steps", &Planner::max_break_steps, doc::max_break_steps)
        .def_readwrite("meaningful_loss_improvement", &Planner::meaningful_loss_improvement,
                       doc::meaningful_loss_improvement)
        .def_readwrite("min_calculation_duration", &Planner::min_calculation_duration, doc::min_calculation_duration)
        .def_readwrite("max_calculation_duration", &Planner::max_calculation_duration, doc::max_calculation_duration);

    // Copies both ways: the list read is the caller's, the list written is copied in whole.
    cls.def_property(
        "dynamic_robot_trajectories", [](const Planner& planner) { return planner.dynamic_robot_trajectories; },
        [](Planner& planner, std::vector<kestro::DynamicRobotTrajectory> trajectories) {
            planner.dynamic_robot_trajectories = std::move(trajectories);
        },
        doc::dynamic_robot_trajectories);

    cls.def("set_seed", &Planner::set_seed, py::arg("seed"));

    // The motion store: copies in, copies out.
    cls.def("add_motion", &Planner::add_motion, py::arg("motion"), doc::add_motion)
        .def("get_motion", &Planner::get_motion, py::arg("name"))
        .def("load_motion_plan", &Planner::load_motion_plan, py::arg("file"), doc::load_motion_plan);

    // The planning calls (transfer_trajectory, plan, plan_async, plan_path) belong here, before
    // the static loaders.

    cls.def_static("load_from_json_file", &Planner::load_from_json_file, py::arg("file"), py::arg("base_path"))
        .def_static("load_from_project_file", &Planner::load_from_project_file, py::arg("file"),
                    doc::load_from_project_file)
        .def_static("load_from_lumeno", &Planner::load_from_lumeno, py::arg("name"), doc::load_from_lumeno);
}
