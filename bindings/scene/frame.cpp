#include "bindings/common/common.hpp"

#include <pybind11/numpy.h>

#include <array>
#include <charconv>
#include <cmath>
#include <string>

#include "bindings/common/pickling.hpp"
#include "bindings/scene/scene.hpp"
#include "bindings/scene/scene_docs.hpp"
#include "kestro/core/error.hpp"
#include "kestro/scene/frame.hpp"

namespace {

using kestro::Frame;

// The constructor takes Euler angles or a quaternion, never both: an angle that is not 0.0
// (NaN included) selects the angles, and then the quaternion must be exactly the default.
Frame construct(double x, double y, double z, double a, double b, double c, double qw, double qx, double qy,
                double qz) {
    const bool has_euler = a != 0.0 || b != 0.0 || c != 0.0;
    if (!has_euler) return Frame::from_quaternion(x, y, z, qw, qx, qy, qz);
    if (!(qw == 1.0 && qx == 0.0 && qy == 0.0 && qz == 0.0)) {
        throw kestro::KestroError("frame", "Euler angles and quaternion input is conflicting.");
    }
    return Frame::from_euler(x, y, z, a, b, c);
}

// Eigen's isometry product: the last rows of the operands are never read.
Frame product(const Frame& a, const Frame& b) { return Frame(a * b); }

Frame inverse(const Frame& f) { return Frame(f.inverse(Eigen::Isometry)); }

Frame rotation(const Frame& f) {
    Frame::Transform result = Frame::Transform::Identity();
    result.linear() = f.linear();
    return Frame(result);
}

std::array<double, 3> translation(const Frame& f) {
    const double* m = f.data();
    return {m[12], m[13], m[14]};
}

// Eigen's conversion of a rotation matrix to a quaternion, as [w, x, y, z], not normalised.
// Written out so that the order of every operation is fixed, whatever Eigen's version.
std::array<double, 4> quaternion(const Frame& f) {
    const auto& m = f.matrix();
    std::array<double, 3> v;
    double w;
    const double trace = m(0, 0) + (m(1, 1) + m(2, 2));
    if (trace > 0.0) {
        const double s = std::sqrt(trace + 1.0);
        w = 0.5 * s;
        const double t = 0.5 / s;
        v = {(m(2, 1) - m(1, 2)) * t, (m(0, 2) - m(2, 0)) * t, (m(1, 0) - m(0, 1)) * t};
    } else {
        int i = 0;
        if (m(1, 1) > m(0, 0)) i = 1;
        if (m(2, 2) > m(i, i)) i = 2;
        const int j = (i + 1) % 3, k = (j + 1) % 3;
        const double s = std::sqrt(m(i, i) - m(j, j) - m(k, k) + 1.0);
        v[i] = 0.5 * s;
        const double t = 0.5 / s;
        w = (m(k, j) - m(j, k)) * t;
        v[j] = (m(j, i) + m(i, j)) * t;
        v[k] = (m(k, i) + m(i, k)) * t;
    }
    return {w, v[0], v[1], v[2]};
}

// The matrix in its usual layout (translation in column 3), in memory that the array owns.
py::array_t<double, py::array::f_style> as_array(const Frame& f) {
    const std::array<double, 16> values = f.to_matrix();
    // Without a base object the array copies the data, keeping the Fortran order.
    return py::array_t<double, py::array::f_style>({4, 4}, {sizeof(double), 4 * sizeof(double)}, values.data());
}

void append_fixed(std::string& text, double value) {
    // Wide enough for the 309 integer digits of the largest double.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
    text.append(buffer, result.ptr);
}

std::string text_form(const Frame& f) {
    const std::array<double, 6> e = f.to_euler();
    std::string text = "<kestro.Frame with position=[";
    for (int i = 0; i < 6; ++i) {
        if (i == 3) text += "], orientation=[";
        else if (i > 0) text += ", ";
        append_fixed(text, e[i]);
    }
    return text + "]>";
}

// `a * b` comes here straight from the number slot: the generic route (slot lookup, a bound
// method, an argument tuple, the overload dispatcher) costs several times the product itself.
// Only two Frames that hold a value (their own, or a view into an element) take the short cut;
// everything else goes to `__mul__` exactly as the interpreter would send it, errors included.
PyTypeObject* frame_type = nullptr;
const py::detail::type_info* frame_info = nullptr;

const Frame* held_frame(PyObject* object) {
    if (Py_TYPE(object) != frame_type) return nullptr;
    const auto held = reinterpret_cast<py::detail::instance*>(object)->get_value_and_holder(frame_info);
    // Registered once a value is in place; an object made by __new__ alone is not.
    return held.instance_registered() ? held.value_ptr<Frame>() : nullptr;
}

void* copy_frame(const void* frame) { return new Frame(*static_cast<const Frame*>(frame)); }

PyObject* multiply(PyObject* left, PyObject* right) {
    try {
        const Frame* a = held_frame(left);
        const Frame* b = held_frame(right);
        if (a && b) {
            const Frame result = product(*a, *b);
            return py::detail::type_caster_generic::cast(&result, py::return_value_policy::copy, {}, frame_info,
                                                         copy_frame, nullptr)
                .ptr();
        }
        // Frame has no reflected product.
        if (!PyObject_TypeCheck(left, frame_type)) return Py_NewRef(Py_NotImplemented);
        return py::type::handle_of(left).attr("__mul__")(py::handle(left), py::handle(right)).release().ptr();
    } catch (...) {
        py::detail::try_translate_exceptions();
        return nullptr;
    }
}

py::tuple state(const Frame& f) { return py::make_tuple(f.to_matrix()); }

Frame from_state(const py::tuple& state) { return Frame::from_matrix(state_item<std::array<double, 16>>(state, 0)); }

}  // namespace

namespace kestro::bindings {

void init_frame_bindings(py::module_& module) {
    py::class_<Frame>(module, "Frame", docs::frame::cls)
        .def(py::init(&construct), py::arg("x") = 0.0, py::arg("y") = 0.0, py::arg("z") = 0.0, py::arg("a") = 0.0,
             py::arg("b") = 0.0, py::arg("c") = 0.0, py::arg("qw") = 1.0, py::arg("qx") = 0.0, py::arg("qy") = 0.0,
             py::arg("qz") = 0.0)
        .def("__mul__", &product)
        .def("inverse", &inverse)
        .def("translational_distance", &Frame::translational_distance, py::arg("other"),
             docs::frame::translational_distance)
        .def("angular_distance", &Frame::angular_distance, py::arg("other"), docs::frame::angular_distance)
        .def("interpolate", &Frame::interpolate, py::arg("t"), py::arg("other"), docs::frame::interpolate)
        .def_static("Identity", &Frame::Identity, docs::frame::identity)
        .def_static("from_matrix", &Frame::from_matrix, py::arg("data"), docs::frame::from_matrix)
        .def_static("from_translation", &Frame::from_translation, py::arg("x"), py::arg("y"), py::arg("z"),
                    docs::frame::from_translation)
        .def_static("from_quaternion", &Frame::from_quaternion, py::arg("x"), py::arg("y"), py::arg("z"), py::arg("qw"),
                    py::arg("qx"), py::arg("qy"), py::arg("qz"), docs::frame::from_quaternion)
        .def_static("from_euler", &Frame::from_euler, py::arg("x"), py::arg("y"), py::arg("z"), py::arg("a"),
                    py::arg("b"), py::arg("c"), docs::frame::from_euler)
        .def_static("from_two_vectors", &Frame::from_two_vectors, py::arg("v1"), py::arg("v2"),
                    docs::frame::from_two_vectors)
        .def_property_readonly("matrix", &Frame::to_matrix, docs::frame::matrix)
        .def_property_readonly("array", &as_array)
        .def_property_readonly("euler", &Frame::to_euler, docs::frame::euler)
        .def_property_readonly("translation", &translation)
        .def_property_readonly("quaternion", &quaternion)
        .def_property_readonly("rotation", &rotation)
        .def(py::pickle(&state, &from_state))
        .def("__repr__", &text_form);

    // Defining `__mul__` gave the class the interpreter's generic slot; take it over.
    frame_info = py::detail::get_type_info(typeid(Frame));
    frame_type = frame_info->type;
    frame_type->tp_as_number->nb_multiply = &multiply;
}

}  // namespace kestro::bindings
