// Intrinsics and Camera: the cameras of a scene.
#include "bindings/common/common.hpp"

#include <locale>
#include <sstream>

#include <pybind11/numpy.h>

#include "bindings/robots/robot_docs.hpp"
#include "bindings/robots/robots.hpp"
#include "kestro/robots/camera.hpp"

using kestro::Camera;
using kestro::Intrinsics;

namespace kestro::bindings {

// fx, fy, cx and cy bind the same members as the long names, so writing either name changes the
// value both read.
void init_intrinsics_bindings(py::module_& module) {
    namespace doc = docs::camera;
    // width and height convert to std::size_t, so Python refuses a negative or float value for
    // them.
    py::class_<Intrinsics>(module, "Intrinsics", doc::intrinsics_class)
        .def(py::init<double, double, double, double, std::size_t, std::size_t>(), py::arg("focal_length_x"),
             py::arg("focal_length_y"), py::arg("optical_center_x"), py::arg("optical_center_y"), py::arg("width"),
             py::arg("height"))
        .def_readwrite("focal_length_x", &Intrinsics::focal_length_x, doc::focal_length_x)
        .def_readwrite("focal_length_y", &Intrinsics::focal_length_y, doc::focal_length_y)
        .def_readwrite("optical_center_x", &Intrinsics::optical_center_x, doc::optical_center_x)
        .def_readwrite("optical_center_y", &Intrinsics::optical_center_y, doc::optical_center_y)
        .def_readwrite("width", &Intrinsics::width, doc::width)
        .def_readwrite("height", &Intrinsics::height, doc::height)
        .def_readwrite("fx", &Intrinsics::focal_length_x, doc::focal_length_x)
        .def_readwrite("fy", &Intrinsics::focal_length_y, doc::focal_length_y)
        .def_readwrite("cx", &Intrinsics::optical_center_x, doc::optical_center_x)
        .def_readwrite("cy", &Intrinsics::optical_center_y, doc::optical_center_y)
        .def_static("load_from_file", &Intrinsics::load_from_file, py::arg("file"), doc::load_from_file)
        .def("save", &Intrinsics::save, py::arg("file"), doc::save)
        .def("as_matrix",
             [](const Intrinsics& intrinsics) {
                 // The strides are 8 bytes per row step and 24 per column step. Element [1, 2]
                 // sits at 8 + 48 = 56 bytes, which is storage index 7: row 1 of column 2 in
                 // column-major order.
                 const Eigen::Matrix3d k = intrinsics.as_matrix();
                 // Described column by column over the library's storage; without a base the
                 // array is copied into one that owns its data and keeps the Fortran order.
                 return py::array_t<double>({3, 3}, {8, 24}, k.data());
             })
        .def("__repr__", [](const Intrinsics& intrinsics) {
            // Built into a string stream so that the numbers can be formatted independently of the
            // process-wide locale.
            std::ostringstream text;
            // With the classic locale, the decimal point is always '.' and no digit grouping
            // appears, whatever the global locale is.
            text.imbue(std::locale::classic());
            // The stream keeps its default precision of six significant digits, so an fx of
            // 1234.5678 prints as 1234.57. width and height are not printed.
            text << "<kestro.Intrinsics fx=" << intrinsics.focal_length_x << " fy=" << intrinsics.focal_length_y
                 << " cx=" << intrinsics.optical_center_x << " cy=" << intrinsics.optical_center_y << ">";
            return text.str();
        });
}

// Camera names kestro::Element as its base, so pybind11 needs Element registered before this runs.
void init_camera_bindings(py::module_& module) {
    namespace doc = docs::camera;
    // Held by shared_ptr and constructed from model, name, origin frame and intrinsics. model is a
    // plain read-write field.
    py::class_<Camera, kestro::Element, std::shared_ptr<Camera>>(module, "Camera", doc::camera_class)
        .def(py::init<const std::string&, const std::string&, const kestro::Frame&, const Intrinsics&>(),
             py::arg("model"), py::arg("name"), py::arg("origin"), py::arg("intrinsics"), doc::init)
        .def_readwrite("model", &Camera::model, doc::model)
        // A view into the camera: writing its fields writes the camera's.
        .def_readwrite("intrinsics", &Camera::intrinsics, doc::intrinsics);
}

}  // namespace kestro::bindings
