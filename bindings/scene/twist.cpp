#include "bindings/common/common.hpp"

#include "kestro/scene/frame.hpp"
#include "bindings/scene/scene.hpp"

namespace kestro::bindings {

void init_twist_bindings(py::module_& module) {
    py::class_<kestro::Twist>(module, "Twist",
                              "Represents a velocity in 3D Cartesian space.\n\nThe Twist struct represents a "
                              "6-dimensional vector used to describe\nvelocity in 3D Cartesian space. It consists of "
                              "linear velocities in\nthe x, y, and z directions, and angular velocities around these "
                              "axes.")
        .def(py::init<double, double, double, double, double, double>(), py::arg("x"), py::arg("y"), py::arg("z"),
             py::arg("rx"), py::arg("ry"), py::arg("rz"), "Default constructor.");
}

}  // namespace kestro::bindings
