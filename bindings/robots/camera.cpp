// Intrinsics and Camera: the cameras of a scene.
#include "bindings/common/common.hpp"

#include <locale>
#include <sstream>

#include <pybind11/numpy.h>

#include "kestro/robots/camera.hpp"
#include "bindings/robots/robots.hpp"

namespace docs::camera {
constexpr const char* intrinsics_class =
    "Intrinsics of a camera\n\n"
    "Represents the intrinsic parameters of a camera, which include the\n"
    "focal lengths, optical center coordinates, and image dimensions.";
constexpr const char* focal_length_x = "The focal length along the x-axis [px]";
constexpr const char* focal_length_y = "The focal length along the y-axis [px]";
constexpr const char* optical_center_x = "The x-coordinate of the optical center [px]";
constexpr const char* optical_center_y = "The y-coordinate of the optical center [px]";
constexpr const char* width = "The image width [px]";
constexpr const char* height = "The image height [px]";
constexpr const char* load_from_file = "Load an intrinsic calibration from a file";
constexpr const char* save = "Save an intrinsic calibration to a file";
constexpr const char* camera_class =
    "Camera element\n\n"
    "The Camera class extends the Element class and includes parameters for\n"
    "the camera model and its intrinsic properties. The class allows for\n"
    "specifying the camera's model name, its intrinsics, and its position\n"
    "in 3D space.";
constexpr const char* model = "The model name of the camera";
constexpr const char* intrinsics = "The camera intrinsics";
}  // namespace docs::camera

using kestro::Camera;
using kestro::Intrinsics;

namespace kestro::bindings {

void init_intrinsics_bindings(py::module_& module) {
    namespace doc = docs::camera;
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
                 const Eigen::Matrix3d k = intrinsics.as_matrix();
                 // Described column by column over the library's storage; without a base the
                 // array is copied into one that owns its data and keeps the Fortran order.
                 return py::array_t<double>({3, 3}, {8, 24}, k.data());
             })
        .def("__repr__", [](const Intrinsics& intrinsics) {
            std::ostringstream text;
            text.imbue(std::locale::classic());
            text << "<kestro.Intrinsics fx=" << intrinsics.focal_length_x << " fy=" << intrinsics.focal_length_y
                 << " cx=" << intrinsics.optical_center_x << " cy=" << intrinsics.optical_center_y << ">";
            return text.str();
        });
}

void init_camera_bindings(py::module_& module) {
    namespace doc = docs::camera;
    py::class_<Camera, kestro::Element, std::shared_ptr<Camera>>(module, "Camera", doc::camera_class)
        .def(py::init<const std::string&, const std::string&, const kestro::Frame&, const Intrinsics&>(),
             py::arg("model"), py::arg("name"), py::arg("origin"), py::arg("intrinsics"), "Default constructor.")
        .def_readwrite("model", &Camera::model, doc::model)
        // A view into the camera: writing its fields writes the camera's.
        .def_readwrite("intrinsics", &Camera::intrinsics, doc::intrinsics);
}

}  // namespace kestro::bindings
