// Planner: construction, settings, the motion store and the loaders. The planning calls are
// registered in the same class, between `load_motion_plan` and the static loaders.
#include "bindings/common/common.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bindings/common/frame_default.hpp"
#include "bindings/planning/any_motion.hpp"
#include "bindings/planning/expected.hpp"
#include "bindings/planning/planner_docs.hpp"
#include "bindings/planning/planning.hpp"
#include "kestro/planner/planner.hpp"

namespace {

// Runs a planning call without the interpreter lock and takes it back, also when the call throws.
// The callable must hold private copies of everything Python could change meanwhile.
// A field read (and written) as a copy under the planner's mutex.
template <class T>
void def_field(py::class_<kestro::Planner, std::shared_ptr<kestro::Planner>>& cls, const char* name,
               T kestro::Planner::*member, const char* doc, bool writable = true, void (*check)(T) = nullptr) {
    const auto get = [member](const kestro::Planner& planner) {
        auto lock = planner.lock_fields();
        return planner.*member;
    };
    if (!writable) {
        cls.def_property_readonly(name, get, doc);
        return;
    }
    cls.def_property(
        name, get,
        [member, check](kestro::Planner& planner, T value) {
            if (check) check(value);
            auto lock = planner.lock_fields();
            planner.*member = std::move(value);
        },
        doc);
}

template <class Call>
auto released(Call&& call) {
    py::gil_scoped_release release;
    return call();
}

}  // namespace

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

    // Environment, results of the last plan and tuning settings. Planning calls run without the
    // interpreter lock, so every read and write goes through the planner's own mutex. The
    // unsigned settings refuse floats and negative values by their type; the budgets are 32-bit
    // floats, so a value written reads back rounded to one.
    cls.def_property(
           "environment",
           [](const Planner& planner) {
               auto lock = planner.lock_fields();
               return planner.environment;
           },
           py::cpp_function(
               [](Planner& planner, EnvironmentHandle environment) {
                   auto lock = planner.lock_fields();
                   planner.environment = std::move(environment);
               },
               py::is_method(cls), py::arg("environment").none(false)),
           doc::environment)
        .def_readonly("delta_time", &Planner::delta_time, doc::delta_time);
    def_field(cls, "last_calculation_duration", &Planner::last_calculation_duration, doc::last_calculation_duration,
              false);
    def_field(cls, "last_intermediate_positions", &Planner::last_intermediate_positions, "", false);
    def_field(cls, "pre_eps_steering", &Planner::pre_eps_steering, doc::pre_eps_steering);
    def_field(cls, "pre_eps_collision", &Planner::pre_eps_collision, doc::pre_eps_collision);
    def_field(cls, "pre_max_steps", &Planner::pre_max_steps, doc::pre_max_steps);
    def_field(cls, "pre_optimization_steps", &Planner::pre_optimization_steps, doc::pre_optimization_steps);
    def_field(cls, "initial_perturbation_scale", &Planner::initial_perturbation_scale, doc::initial_perturbation_scale);
    def_field(cls, "perturbation_change_steps", &Planner::perturbation_change_steps, doc::perturbation_change_steps);
    def_field(cls, "perturbation_scale_change", &Planner::perturbation_scale_change, doc::perturbation_scale_change);
    def_field(cls, "max_optimization_steps", &Planner::max_optimization_steps, doc::max_optimization_steps);
    def_field(cls, "max_break_steps", &Planner::max_break_steps, doc::max_break_steps);
    def_field(cls, "meaningful_loss_improvement", &Planner::meaningful_loss_improvement,
              doc::meaningful_loss_improvement);
    def_field(cls, "min_calculation_duration", &Planner::min_calculation_duration, doc::min_calculation_duration);
    // Refused by the library's own check, so that a bad cap fails where it is set.
    def_field(cls, "max_calculation_duration", &Planner::max_calculation_duration, doc::max_calculation_duration, true,
              &Planner::check_max_calculation_duration);

    // Copies both ways: the list read is the caller's, the list written is copied in whole.
    def_field(cls, "dynamic_robot_trajectories", &Planner::dynamic_robot_trajectories, doc::dynamic_robot_trajectories);

    cls.def("set_seed", &Planner::set_seed, py::arg("seed"));

    // The motion store: copies in, copies out.
    cls.def("add_motion", &Planner::add_motion, py::arg("motion"), doc::add_motion)
        .def("get_motion", &Planner::get_motion, py::arg("name"))
        .def("load_motion_plan", &Planner::load_motion_plan, py::arg("file"), doc::load_motion_plan);

    // The planning calls. `plan` and `plan_path` release the interpreter lock while the library
    // plans, and only then: the arguments are private copies by that time (a motion is copied
    // while the lock is still held, so a Python thread changing it meanwhile cannot tear it).
    using kestro::ExactPoint;
    using kestro::Point;
    using OptionalPoint = std::optional<ExactPoint>;
    using ArmHandle = std::shared_ptr<kestro::RobotArm>;
    cls.def("transfer_trajectory", &Planner::transfer_trajectory, py::arg("trajectory"),
            py::arg("robot_from").none(false), py::arg("robot_to").none(false),
            make_frame_default_arg(py::arg("offset"), kestro::Frame::Identity()), doc::transfer_trajectory);

    cls.def(
           "plan",
           [](Planner& planner, const Point& start, const Point& goal) {
               return released([&] { return planner.plan(start, goal); });
           },
           py::arg("start"), py::arg("goal"), doc::plan_points)
        .def(
            "plan",
            [](Planner& planner, const std::string& name, const OptionalPoint& start, const OptionalPoint& goal) {
                return released([&] { return planner.plan(name, start, goal); });
            },
            py::arg("name"), py::arg("start") = py::none(), py::arg("goal") = py::none(), doc::plan_name)
        .def(
            "plan",
            [](Planner& planner, const kestro::Motion& motion, const OptionalPoint& start, const OptionalPoint& goal) {
                return released([&, copy = motion] { return planner.plan(copy, start, goal); });
            },
            py::arg("motion").none(false), py::arg("start") = py::none(), py::arg("goal") = py::none(),
            doc::plan_motion)
        .def(
            "plan",
            [](Planner& planner, const kestro::LinearMotion& motion) {
                return released([&, copy = motion] { return planner.plan(copy); });
            },
            py::arg("motion").none(false), doc::plan_linear_motion)
        .def(
            "plan",
            [](Planner& planner, const kestro::LowLevelMotion& motion) {
                return released([&, copy = motion] { return planner.plan(copy); });
            },
            py::arg("motion").none(false), doc::plan_low_level_motion)
        .def(
            "plan",
            // The velocity that planning reached comes back into the caller's motion.
            [](Planner& planner, kestro::PathFollowingMotion& motion) {
                const kestro::PathFollowingMotion copy = motion;
                auto result = released([&] { return planner.plan(copy); });
                motion.feasible_velocity = copy.feasible_velocity;
                return result;
            },
            py::arg("motion").none(false), doc::plan_path_following_motion)
        .def(
            "plan",
            [](Planner& planner, const kestro::BimanualMotion& motion) {
                return released([&, copy = motion] { return planner.plan(copy); });
            },
            py::arg("motion").none(false), doc::plan_bimanual_motion)
        .def(
            "plan",
            [](Planner& planner, const std::vector<kestro::AnyMotion>& motions) {
                return released([&] { return planner.plan(motions); });
            },
            py::arg("motions"), doc::plan_motions);

    // The library copies the inputs and computes on a thread of its own; the lock stays held.
    cls.def("plan_async", py::overload_cast<const Point&, const Point&>(&Planner::plan_async), py::arg("start"),
            py::arg("goal"))
        .def("plan_async",
             py::overload_cast<const kestro::Motion&, const OptionalPoint&, const OptionalPoint&>(&Planner::plan_async),
             py::arg("motion").none(false), py::arg("start") = py::none(), py::arg("goal") = py::none());

    cls.def(
           "plan_path",
           [](Planner& planner, const kestro::Motion& motion, const OptionalPoint& start, const OptionalPoint& goal) {
               return released([&, copy = motion] { return planner.plan_path(copy, start, goal); });
           },
           py::arg("motion").none(false), py::arg("start") = py::none(), py::arg("goal") = py::none())
        .def(
            "plan_path",
            [](Planner& planner, const kestro::BimanualMotion& motion) {
                return released([&, copy = motion] { return planner.plan_path(copy); });
            },
            py::arg("motion").none(false));

    cls.def_static("load_from_json_file", &Planner::load_from_json_file, py::arg("file"), py::arg("base_path"))
        .def_static("load_from_project_file", &Planner::load_from_project_file, py::arg("file"),
                    doc::load_from_project_file)
        .def_static("load_from_lumeno", &Planner::load_from_lumeno, py::arg("name"), doc::load_from_lumeno);
}
