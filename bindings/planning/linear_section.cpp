// LinearSection: the linear Cartesian piece at either end of a motion.
#include "bindings/common/common.hpp"

#include "bindings/planning/motion_docs.hpp"
#include "bindings/planning/planning.hpp"
#include "kestro/motion/motions.hpp"

void kestro::bindings::init_linear_section_bindings(py::module_& module) {
    using kestro::Frame;
    using kestro::LinearSection;
    using Approximation = LinearSection::Approximation;
    py::class_<LinearSection> cls(module, "LinearSection", docs::linear_section::cls);
    // The constructor's default is one of its values, so the enumeration comes first.
    py::enum_<Approximation>(cls, "Approximation", docs::linear_section::approximation_enum)
        .value("Always", Approximation::Always)
        .value("Never", Approximation::Never)
        .export_values();
    cls.def(py::init<const Frame&, double, Approximation, bool>(), py::arg("offset"), py::arg("speed") = 1.0,
            py::arg("approximation") = Approximation::Never, py::arg("smooth_transition") = true)
        // Views into the section: the Frame and the enumeration value follow later writes.
        .def_readwrite("offset", &LinearSection::offset, docs::linear_section::offset)
        .def_readwrite("speed", &LinearSection::speed, docs::linear_section::speed)
        .def_readwrite("approximation", &LinearSection::approximation)
        .def_readwrite("smooth_transition", &LinearSection::smooth_transition, docs::linear_section::smooth_transition);
}
