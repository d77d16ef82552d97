/*
 * Exposes Trajectory to Python, held through std::shared_ptr, with read-only step data, the
 * library's queries and edits, and pickle support. Pickling packs degrees of freedom, id, motion,
 * duration and the four step arrays into an eight-item tuple, building the float lists directly
 * with CPython calls. Unpickling reads the items back in the same index order. For the step arrays
 * it first tries a fast path that accepts only exact lists of exact floats, and falls back to
 * pybind11's general conversion for anything else. at_time returns its three outputs as a tuple of
 * lists.
 */
#include "bindings/common/common.hpp"

#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "bindings/common/number_text.hpp"
#include "bindings/scene/scene.hpp"
#include "bindings/scene/scene_docs.hpp"
#include "kestro/scene/trajectory.hpp"

namespace {

using kestro::Trajectory;

using Rows = std::vector<std::vector<double>>;

// The pickled form carries every float of a trajectory, so it is built and read with the
// interpreter's own list and float calls rather than element by element through casters.
py::list float_list(const std::vector<double>& values) {
    // py::list(n) makes n empty slots that must all be filled before the list is used; if a later
    // float fails, the list's destructor releases the numbers already placed.
    py::list list(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        // PyFloat_FromDouble gives a new reference, or null with a Python error set, which
        // error_already_set carries out as a C++ exception.
        PyObject* number = PyFloat_FromDouble(values[i]);
        if (number == nullptr) {
            throw py::error_already_set();
        }
        // SET_ITEM steals the new reference and does no bounds check; i stays in range because the
        // list was created with values.size() slots.
        PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), number);
    }
    return list;
}

py::list float_rows(const Rows& rows) {
    py::list list(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // release() hands the inner list's reference to the outer list, which steals it, so the
        // temporary does not free the row.
        PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), float_list(rows[i]).release().ptr());
    }
    return list;
}

// Reads a list of floats directly; false for anything else, which then takes the general
// conversion with its usual errors.
bool read_exact_floats(PyObject* source, std::vector<double>& values) {
    // Subclasses of list are refused here on purpose and take the general path.
    if (!PyList_CheckExact(source)) {
        return false;
    }
    const Py_ssize_t size = PyList_GET_SIZE(source);
    // On a false return, values may be partly filled; every caller discards it and converts again.
    values.resize(static_cast<std::size_t>(size));
    for (Py_ssize_t i = 0; i < size; ++i) {
        PyObject* item = PyList_GET_ITEM(source, i);
        // Ints are not exact floats, so [1.0, 2] stops at the second item and goes through the
        // general conversion.
        if (!PyFloat_CheckExact(item)) {
            return false;
        }
        // PyFloat_AS_DOUBLE has no error check and is valid only because the exact-float test
        // passed just above.
        values[static_cast<std::size_t>(i)] = PyFloat_AS_DOUBLE(item);
    }
    return true;
}

// Converts one flat list of times, preferring the exact-float path.
std::vector<double> to_doubles(const py::object& source) {
    std::vector<double> values;
    if (read_exact_floats(source.ptr(), values)) {
        return values;
    }
    return source.cast<std::vector<double>>();
}

// Every row must pass the fast path. If one row fails, all rows read so far are thrown away and
// the whole outer object is converted again; e.g. [[1.0], [2]] fails at row 1 and goes to cast.
Rows to_rows(const py::object& source) {
    if (PyList_CheckExact(source.ptr())) {
        const Py_ssize_t size = PyList_GET_SIZE(source.ptr());
        Rows rows(static_cast<std::size_t>(size));
        bool exact = true;
        // The loop condition stops at the first inexact row, so no further rows are scanned.
        for (Py_ssize_t i = 0; i < size && exact; ++i) {
            exact = read_exact_floats(PyList_GET_ITEM(source.ptr(), i), rows[static_cast<std::size_t>(i)]);
        }
        if (exact) {
            return rows;
        }
    }
    return source.cast<Rows>();
}

py::tuple trajectory_state(const Trajectory& trajectory) {
    // Index order 0 to 7 here is exactly what trajectory_from_state reads back; id and motion go
    // in as Python str objects.
    return py::make_tuple(trajectory.degrees_of_freedom, py::str(trajectory.id), py::str(trajectory.motion),
                          trajectory.duration, float_list(trajectory.times), float_rows(trajectory.positions),
                          float_rows(trajectory.velocities), float_rows(trajectory.accelerations));
}

// One statement per element, so that a missing or wrong element is reported in index order.
Trajectory trajectory_from_state(const py::tuple& state) {
    // The trajectory is built from its degrees of freedom first, then every other field is
    // overwritten with the stored values, including duration, which is taken as stored rather than
    // recomputed.
    Trajectory trajectory(state[0].cast<std::size_t>());
    trajectory.id = state[1].cast<std::string>();
    trajectory.motion = state[2].cast<std::string>();
    trajectory.duration = state[3].cast<double>();
    trajectory.times = to_doubles(state[4]);
    trajectory.positions = to_rows(state[5]);
    trajectory.velocities = to_rows(state[6]);
    trajectory.accelerations = to_rows(state[7]);
    return trajectory;
}

// The library sizes the vectors itself once it has checked that the steps back the declared
// degrees of freedom; sizing them here first would let a bare count decide the memory taken.
py::tuple state_at_time(const Trajectory& trajectory, double time) {
    std::vector<double> position, velocity, acceleration;
    trajectory.at_time(time, position, velocity, acceleration);
    // Each output vector is copied into a new Python list, so the tuple is (position, velocity,
    // acceleration) in that order.
    return py::make_tuple(position, velocity, acceleration);
}

std::string trajectory_text(const Trajectory& trajectory) {
    // Only the duration is shown, formatted by default_notation.
    return "<kestro.Trajectory with duration=" + default_notation(trajectory.duration) + " [s]>";
}

}  // namespace

namespace kestro::bindings {

void init_trajectory_bindings(py::module_& module) {
    // The holder is std::shared_ptr, so Python instances own their Trajectory through a shared
    // pointer.
    py::class_<Trajectory, std::shared_ptr<Trajectory>> cls(module, "Trajectory", docs::trajectory::cls);
    // From Python, id and motion are writable while duration and the step arrays are not; the
    // arrays change only through library methods such as reverse, append, slice, scale or
    // filter_path. scale defaults keep_delta_time to true, __iadd__ returns the same Python object
    // it changed, and len() counts time steps.
    cls.def(py::init<std::size_t>(), py::arg("degrees_of_freedom"), docs::trajectory::init)
        .def_readwrite("id", &Trajectory::id, docs::trajectory::id)
        .def_readwrite("motion", &Trajectory::motion, docs::trajectory::motion)
        .def_readonly("duration", &Trajectory::duration, docs::trajectory::duration)
        // The step lists are copies: nothing read from them reaches back into the trajectory.
        .def_property_readonly(
            "times", [](const Trajectory& t) { return t.times; }, docs::trajectory::times)
        .def_property_readonly(
            "positions", [](const Trajectory& t) { return t.positions; }, docs::trajectory::positions)
        .def_property_readonly(
            "velocities", [](const Trajectory& t) { return t.velocities; }, docs::trajectory::velocities)
        .def_property_readonly(
            "accelerations", [](const Trajectory& t) { return t.accelerations; }, docs::trajectory::accelerations)
        .def_static("from_json", &Trajectory::from_json, py::arg("json"), docs::trajectory::from_json)
        .def_static("from_json_file", &Trajectory::from_json_file, py::arg("file"), docs::trajectory::from_json_file)
        .def("front", &Trajectory::front, docs::trajectory::front)
        .def("back", &Trajectory::back, docs::trajectory::back)
        .def("at_time", &state_at_time, py::arg("time"))
        .def_property_readonly("min_position", &Trajectory::get_min_position, docs::trajectory::min_position)
        .def_property_readonly("max_position", &Trajectory::get_max_position, docs::trajectory::max_position)
        .def_property_readonly("min_velocity", &Trajectory::get_min_velocity, docs::trajectory::min_velocity)
        .def_property_readonly("max_velocity", &Trajectory::get_max_velocity, docs::trajectory::max_velocity)
        .def_property_readonly("min_acceleration", &Trajectory::get_min_acceleration,
                               docs::trajectory::min_acceleration)
        .def_property_readonly("max_acceleration", &Trajectory::get_max_acceleration,
                               docs::trajectory::max_acceleration)
        .def("get_step_closest_to", &Trajectory::get_step_closest_to, py::arg("position"),
             docs::trajectory::get_step_closest_to)
        .def("update_first_position", &Trajectory::update_first_position, py::arg("joint_position"),
             docs::trajectory::update_first_position)
        .def("reverse", &Trajectory::reverse, docs::trajectory::reverse)
        .def("append", &Trajectory::append, py::arg("other"), docs::trajectory::append)
        // The library returns the very value it changed, which maps back to this same object.
        .def(
            "__iadd__", [](Trajectory& self, const Trajectory& other) -> Trajectory& { return self += other; },
            py::is_operator(), py::return_value_policy::reference)
        .def("slice", &Trajectory::slice, py::arg("start"), py::arg("steps"), docs::trajectory::slice)
        .def("scale", &Trajectory::scale, py::arg("speed"), py::arg("keep_delta_time") = true, docs::trajectory::scale)
        .def("filter_path", &Trajectory::filter_path, py::arg("max_distance"), docs::trajectory::filter_path)
        .def("to_json", &Trajectory::to_json, docs::trajectory::to_json)
        .def("to_json_file", &Trajectory::to_json_file, py::arg("file"), docs::trajectory::to_json_file)
        .def("as_table", &Trajectory::as_table, docs::trajectory::as_table)
        .def(
            "__len__", [](const Trajectory& t) { return t.times.size(); }, docs::trajectory::len)
        .def("__repr__", &trajectory_text)
        .def(py::pickle(&trajectory_state, &trajectory_from_state));
}

}  // namespace kestro::bindings
