// The primitive collision shapes: plain values with 32-bit dimensions, built in place.
#include "bindings/common/common.hpp"

#include "bindings/common/pickling.hpp"
#include "kestro/scene/shapes.hpp"
#include "bindings/scene/scene.hpp"

namespace {

// Capsule and Cylinder share their state: (radius, length).
template <typename Shape>
py::tuple radius_and_length(const Shape& shape) {
    return py::make_tuple(shape.radius, shape.length);
}

template <typename Shape>
Shape from_radius_and_length(const py::tuple& state) {
    const float radius = state_item<float>(state, 0);
    const float length = state_item<float>(state, 1);
    return Shape{radius, length};
}

}  // namespace

namespace kestro::bindings {

void init_box_bindings(py::module_& module) {
    using kestro::Box;
    constexpr const char* size = "Dimensions of the box [m]";
    py::class_<Box>(module, "Box",
                    "A box collision object.\n\nThe Box struct represents a simple 3D rectangular collision object. "
                    "It\nis defined by its dimensions along the x, y, and z axes, which\ncorrespond to the width, "
                    "depth, and height of the box, respectively.")
        .def(py::init<float, float, float>(), py::arg("x"), py::arg("y"), py::arg("z"),
             "Construct a box of size x, y, z along the respective axes.\n\nParameter ``x``:\n    The width of the "
             "box along the x-axis.\n\nParameter ``y``:\n    The depth of the box along the y-axis.\n\nParameter "
             "``z``:\n    The height of the box along the z-axis.")
        .def_readonly("x", &Box::x, size)
        .def_readonly("y", &Box::y, size)
        .def_readonly("z", &Box::z, size)
        .def(py::pickle([](const Box& box) { return py::make_tuple(box.x, box.y, box.z); },
                        [](const py::tuple& state) {
                            const float x = state_item<float>(state, 0);
                            const float y = state_item<float>(state, 1);
                            const float z = state_item<float>(state, 2);
                            return Box{x, y, z};
                        }));
}

void init_capsule_bindings(py::module_& module) {
    using kestro::Capsule;
    py::class_<Capsule>(module, "Capsule",
                        "A capsule collision object.\n\nThe Capsule struct represents a simple 3D collision object "
                        "shaped like\na capsule (a cylinder with hemispherical ends). It is defined by its\nradius and "
                        "length along the z-axis. Capsules are commonly used in\ncollision detection due to their "
                        "computational efficiency.")
        .def(py::init<float, float>(), py::arg("radius"), py::arg("length"),
             "Construct a capsule with the given radius and length.\n\nParameter ``radius``:\n    The radius of the "
             "capsule.\n\nParameter ``length``:\n    The length of the capsule along the z-axis.")
        .def_readonly("radius", &Capsule::radius, "Radius of the capsule [m]")
        .def_readonly("length", &Capsule::length, "Length of the capsule along the z-axis [m]")
        .def(py::pickle(&radius_and_length<Capsule>, &from_radius_and_length<Capsule>));
}

void init_cylinder_bindings(py::module_& module) {
    using kestro::Cylinder;
    py::class_<Cylinder>(module, "Cylinder",
                         "A cylinder collision object.\n\nThe Cylinder struct represents a 3D cylindrical collision "
                         "object. It\nis defined by its radius and length along the z-axis.")
        .def(py::init<float, float>(), py::arg("radius"), py::arg("length"),
             "Construct a cylinder with the given radius and length.\n\nParameter ``radius``:\n    The radius of the "
             "cylinder.\n\nParameter ``length``:\n    The length of the cylinder along the z-axis.")
        .def_readonly("radius", &Cylinder::radius, "Radius of the cylinder [m].")
        .def_readonly("length", &Cylinder::length, "Length of the cylinder along the z-axis [m].")
        .def(py::pickle(&radius_and_length<Cylinder>, &from_radius_and_length<Cylinder>));
}

void init_sphere_bindings(py::module_& module) {
    using kestro::Sphere;
    py::class_<Sphere>(module, "Sphere",
                       "A sphere collision object.\n\nThe Sphere struct represents a 3D spherical collision object, "
                       "defined\nby its radius, which determines its size in all directions.")
        .def(py::init<float>(), py::arg("radius"),
             "Construct a sphere with the given radius.\n\nParameter ``radius``:\n    The radius of the "
             "sphere.\n\nInitializes the sphere with the specified radius.")
        .def_readonly("radius", &Sphere::radius, "Radius of the sphere [m]")
        .def(py::pickle([](const Sphere& sphere) { return py::make_tuple(sphere.radius); },
                        [](const py::tuple& state) { return Sphere{state_item<float>(state, 0)}; }));
}

}  // namespace kestro::bindings
