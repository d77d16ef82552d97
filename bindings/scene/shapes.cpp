// The primitive collision shapes: plain values with 32-bit dimensions, built in place.
#include "bindings/common/common.hpp"

#include "bindings/common/pickling.hpp"
#include "bindings/scene/scene.hpp"
#include "bindings/scene/scene_docs.hpp"
#include "kestro/scene/shapes.hpp"

namespace {

// Capsule and Cylinder share their state: (radius, length).
template <typename Shape>
py::tuple radius_and_length(const Shape& shape) {
    // The tuple order (radius, length) is the order from_radius_and_length reads back; changing
    // one side alone would swap the two fields on unpickling.
    return py::make_tuple(shape.radius, shape.length);
}

// Rebuilds a Capsule or Cylinder from the tuple written by radius_and_length.
template <typename Shape>
Shape from_radius_and_length(const py::tuple& state) {
    const float radius = state_item<float>(state, 0);
    const float length = state_item<float>(state, 1);
    // Shape{radius, length} passes by position, so it depends on Shape taking radius before
    // length.
    return Shape{radius, length};
}

}  // namespace

namespace kestro::bindings {

// Registers Box with a three-float constructor, read-only x, y and z, and pickling. Because the
// fields are read-only from Python, a different size means building a new Box.
void init_box_bindings(py::module_& module) {
    using kestro::Box;
    // One docstring is shared by all three dimension attributes.
    constexpr const char* size = "Dimensions of the box [m]";
    py::class_<Box>(module, "Box", docs::box::cls)
        .def(py::init<float, float, float>(), py::arg("x"), py::arg("y"), py::arg("z"), docs::box::init)
        .def_readonly("x", &Box::x, size)
        .def_readonly("y", &Box::y, size)
        .def_readonly("z", &Box::z, size)
        .def(py::pickle([](const Box& box) { return py::make_tuple(box.x, box.y, box.z); },
                        [](const py::tuple& state) {
                            // Items are read by index 0, 1, 2, matching the getter's tuple; e.g.
                            // Box(1, 2, 3) pickles to (1.0, 2.0, 3.0) and reloads with x=1, y=2,
                            // z=3.
                            const float x = state_item<float>(state, 0);
                            const float y = state_item<float>(state, 1);
                            const float z = state_item<float>(state, 2);
                            return Box{x, y, z};
                        }));
}

// Capsule and Cylinder register identically and share the pickle helpers above, so both pickle to
// a two-item (radius, length) tuple.
void init_capsule_bindings(py::module_& module) {
    using kestro::Capsule;
    py::class_<Capsule>(module, "Capsule", docs::capsule::cls)
        .def(py::init<float, float>(), py::arg("radius"), py::arg("length"), docs::capsule::init)
        .def_readonly("radius", &Capsule::radius, docs::capsule::radius)
        .def_readonly("length", &Capsule::length, docs::capsule::length)
        .def(py::pickle(&radius_and_length<Capsule>, &from_radius_and_length<Capsule>));
}

void init_cylinder_bindings(py::module_& module) {
    using kestro::Cylinder;
    py::class_<Cylinder>(module, "Cylinder", docs::cylinder::cls)
        .def(py::init<float, float>(), py::arg("radius"), py::arg("length"), docs::cylinder::init)
        .def_readonly("radius", &Cylinder::radius, docs::cylinder::radius)
        .def_readonly("length", &Cylinder::length, docs::cylinder::length)
        .def(py::pickle(&radius_and_length<Cylinder>, &from_radius_and_length<Cylinder>));
}

// Sphere pickles to a one-item tuple holding only its radius, which is read back from index 0.
void init_sphere_bindings(py::module_& module) {
    using kestro::Sphere;
    py::class_<Sphere>(module, "Sphere", docs::sphere::cls)
        .def(py::init<float>(), py::arg("radius"), docs::sphere::init)
        .def_readonly("radius", &Sphere::radius, docs::sphere::radius)
        .def(py::pickle([](const Sphere& sphere) { return py::make_tuple(sphere.radius); },
                        [](const py::tuple& state) { return Sphere{state_item<float>(state, 0)}; }));
}

}  // namespace kestro::bindings
