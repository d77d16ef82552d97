/*
 * Registers the Twist type with the given Python module, exposing only a constructor that takes
 * six doubles.
 */
#include "bindings/common/common.hpp"

#include "bindings/scene/scene.hpp"
#include "bindings/scene/scene_docs.hpp"
#include "kestro/scene/frame.hpp"

namespace kestro::bindings {

void init_twist_bindings(py::module_& module) {
    // Each py::arg name lets Python callers pass the six values by position or by keyword.
    py::class_<kestro::Twist>(module, "Twist", docs::twist::cls)
        .def(py::init<double, double, double, double, double, double>(), py::arg("x"), py::arg("y"), py::arg("z"),
             py::arg("rx"), py::arg("ry"), py::arg("rz"), docs::twist::init);
}

}  // namespace kestro::bindings
