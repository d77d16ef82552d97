// ReturnCode and PlanningError: planning outcomes that Python compares, tests and prints.
#include "bindings/common/common.hpp"

#include <string>
#include <utility>

#include "bindings/planning/planner_docs.hpp"
#include "bindings/planning/planning.hpp"
#include "kestro/planner/return_code.hpp"

namespace {

using kestro::PlanningError;
using kestro::utils::ReturnCode;

}  // namespace

void kestro::bindings::init_return_code_bindings(py::module_& module) {
    py::class_<ReturnCode> cls(module, "ReturnCode", docs::return_code::cls);
    cls.def_property_readonly("code", &ReturnCode::code).def_property_readonly("description", &ReturnCode::description);
    // Operators of the binding layer: a right operand that is no return code fits no overload, so
    // they give NotImplemented and Python falls back to identity for == and != and to TypeError
    // for ordering.
    cls.def(
           "__lt__", [](const ReturnCode& self, const ReturnCode& other) { return self.code() < other.code(); },
           py::is_operator(), py::arg("other"))
        .def(
            "__gt__", [](const ReturnCode& self, const ReturnCode& other) { return self.code() > other.code(); },
            py::is_operator(), py::arg("other"))
        .def(
            "__le__", [](const ReturnCode& self, const ReturnCode& other) { return self.code() <= other.code(); },
            py::is_operator(), py::arg("other"))
        .def(
            "__ge__", [](const ReturnCode& self, const ReturnCode& other) { return self.code() >= other.code(); },
            py::is_operator(), py::arg("other"))
        .def(
            "__eq__", [](const ReturnCode& self, const ReturnCode& other) { return self.code() == other.code(); },
            py::is_operator(), py::arg("other"))
        .def(
            "__ne__", [](const ReturnCode& self, const ReturnCode& other) { return self.code() != other.code(); },
            py::is_operator(), py::arg("other"))
        .def("__bool__", [](const ReturnCode& self) { return self.code() > 0; })
        .def("__repr__",
             [](const ReturnCode& self) { return "[" + std::to_string(self.code()) + "] " + self.description(); });
}

void kestro::bindings::init_planning_error_bindings(py::module_& module) {
    py::class_<PlanningError, ReturnCode> cls(module, "PlanningError", docs::planning_error::cls);
    const std::pair<const char*, const PlanningError*> statics[] = {
        {"Success", &PlanningError::Success},
        {"Internal", &PlanningError::Internal},
        {"NotSupported", &PlanningError::NotSupported},
        {"MotionNotFound", &PlanningError::MotionNotFound},
        {"WaypointRegionMismatch", &PlanningError::WaypointRegionMismatch},
        {"DegreesOfFreedom", &PlanningError::DegreesOfFreedom},
        {"PathNotFound", &PlanningError::PathNotFound},
        {"InverseKinematics", &PlanningError::InverseKinematics},
        {"JointLimitsExceeded", &PlanningError::JointLimitsExceeded},
        {"GoalOutsideLimits", &PlanningError::GoalOutsideLimits},
        {"Collision", &PlanningError::Collision},
    };
    // A property subclass reads its doc from the instance dictionary (its class's own __doc__
    // shadows the slot property() fills), and pybind11's static-property type has none: a
    // Python-level subclass has one, so the doc is stored there.
    const py::handle base(reinterpret_cast<PyObject*>(py::detail::get_internals().static_property_type));
    const py::object documented = py::reinterpret_borrow<py::object>(
        reinterpret_cast<PyObject*>(&PyType_Type))(base.attr("__name__"), py::make_tuple(base),
                                                   py::dict(py::arg("__module__") = base.attr("__module__")));
    for (const auto& [name, value] : statics) {
        // The static itself, never a copy: an existing Python object for it is reused.
        const std::string doc = value->description();
        cls.def_property_readonly_static(
            name, [value](py::handle) -> const PlanningError& { return *value; }, doc.c_str());
        const py::object plain = cls.attr("__dict__")[name];
        py::object property = documented(plain.attr("fget"), py::none(), py::none(), doc);
        property.attr("__doc__") = doc;
        py::setattr(cls, name, property);
    }
}
