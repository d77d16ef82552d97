#include "bindings/common/common.hpp"

#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "bindings/common/number_text.hpp"
#include "kestro/scene/trajectory.hpp"
#include "bindings/scene/scene.hpp"

namespace {

using kestro::Trajectory;

constexpr const char* trajectory_doc =
    "A robot's trajectory as a list of positions, velocities and\n"
    "accelerations at specific times.\n"
    "\n"
    "The Trajectory class represents a sequence of kinematic states of a\n"
    "robot over a specified duration. It maintains lists of positions,\n"
    "velocities, and accelerations at particular time stamps.";

constexpr const char* init_doc =
    "Create an empty trajectory with the given degrees of freedom\n"
    "\n"
    "Parameter ``dofs``:\n"
    "    The degrees of freedom of the joint space.";

constexpr const char* times_doc =
    "The exact time stamps for the position, velocity, and acceleration\n"
    "values. The times will usually be sampled at the delta_time distance\n"
    "of the Planner class, but might deviate at the final step.";

constexpr const char* from_json_file_doc =
    "Loads a trajectory from a *.json file.\n"
    "\n"
    "Parameter ``file``:\n"
    "    The path to the *.json file.\n"
    "\n"
    "Returns:\n"
    "    Trajectory The loaded trajectory.";

constexpr const char* front_doc =
    "Access the first state at t=0 of the trajectory\n"
    "\n"
    "Returns:\n"
    "    The first state at t=0 of the trajectory.";

constexpr const char* back_doc =
    "Access the last state at t=duration of the trajectory\n"
    "\n"
    "Returns:\n"
    "    The last state at t=duration of the trajectory.";

std::string extreme_doc(const char* which, const char* quantity) {
    return std::string("Get the ") + which + " " + quantity +
           " along the trajectory for each degree of\n"
           "freedom individually\n"
           "\n"
           "Returns:\n"
           "    Config The " +
           which + " " + quantity + " value for each degree of freedom\n    across the trajectory.";
}

constexpr const char* closest_doc =
    "Get step at which the trajectory is closest (in terms of the L2 norm\n"
    "in joint space) to the reference position\n"
    "\n"
    "Returns:\n"
    "    size_t The step index of the closest position.";

constexpr const char* update_first_position_doc =
    "Update the first position of the trajectory\n"
    "\n"
    "Parameter ``joint_position``:\n"
    "    The new position to set at the start of the trajectory.";

constexpr const char* reverse_doc =
    "Reverse the trajectory's start and goal\n"
    "\n"
    "Returns:\n"
    "    Trajectory A new trajectory with the start and end points\n"
    "    reversed.";

constexpr const char* append_doc =
    "Append another trajectory to the current one.\n"
    "\n"
    "Parameter ``other``:\n"
    "    The trajectory to append. Ignores the first time step if the\n"
    "    trajectory starts at zero and the trajectory to append to is\n"
    "    already non-empty.";

constexpr const char* slice_doc =
    "Slice a trajectory starting from step start for a length of steps.\n"
    "\n"
    "Parameter ``start``:\n"
    "    The starting index of the slice.\n"
    "\n"
    "Parameter ``steps``:\n"
    "    The number of steps to include in the slice.\n"
    "\n"
    "Returns:\n"
    "    Trajectory A new trajectory containing the specified slice of the\n"
    "    original.";

constexpr const char* scale_doc =
    "Temporally scale the trajectory by a given speed factor.\n"
    "\n"
    "Parameter ``speed``:\n"
    "    Factor to scale the trajectory speed (greater than 1 speeds up,\n"
    "    less than 1 slows down).\n"
    "\n"
    "Parameter ``keep_delta_time``:\n"
    "    If true (default), maintains the original time intervals between\n"
    "    trajectory points.\n"
    "\n"
    "Returns:\n"
    "    Trajectory A new scaled Trajectory object.";

constexpr const char* filter_path_doc =
    "Filter a path of sparse waypoints from the trajectory\n"
    "\n"
    "The path has a maximum distance per degree of freedom between the\n"
    "linear interpolation of the sparse waypoints and the original\n"
    "trajectory.\n"
    "\n"
    "Parameter ``max_distance``:\n"
    "    The maximum allowable distance between joint positions.\n"
    "\n"
    "Returns:\n"
    "    std::vector<Config> A list of sparse waypoints filtered from the\n"
    "    trajectory.";

constexpr const char* to_json_file_doc =
    "Saves a trajectory to a *.json file.\n"
    "\n"
    "Parameter ``file``:\n"
    "    The path to the *.json file.";

constexpr const char* len_doc =
    "The number of time steps within the trajectory.\n"
    "\n"
    "Returns:\n"
    "    The number of time steps within the trajectory.";

using Rows = std::vector<std::vector<double>>;

// The pickled form carries every float of a trajectory, so it is built and read with the
// interpreter's own list and float calls rather than element by element through casters.
py::list float_list(const std::vector<double>& values) {
    py::list list(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        PyObject* number = PyFloat_FromDouble(values[i]);
        if (number == nullptr) {
            throw py::error_already_set();
        }
        PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), number);
    }
    return list;
}

py::list float_rows(const Rows& rows) {
    py::list list(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), float_list(rows[i]).release().ptr());
    }
    return list;
}

// Reads a list of floats directly; false for anything else, which then takes the general
// conversion with its usual errors.
bool read_exact_floats(PyObject* source, std::vector<double>& values) {
    if (!PyList_CheckExact(source)) {
        return false;
    }
    const Py_ssize_t size = PyList_GET_SIZE(source);
    values.resize(static_cast<std::size_t>(size));
    for (Py_ssize_t i = 0; i < size; ++i) {
        PyObject* item = PyList_GET_ITEM(source, i);
        if (!PyFloat_CheckExact(item)) {
            return false;
        }
        values[static_cast<std::size_t>(i)] = PyFloat_AS_DOUBLE(item);
    }
    return true;
}

std::vector<double> to_doubles(const py::object& source) {
    std::vector<double> values;
    if (read_exact_floats(source.ptr(), values)) {
        return values;
    }
    return source.cast<std::vector<double>>();
}

Rows to_rows(const py::object& source) {
    if (PyList_CheckExact(source.ptr())) {
        const Py_ssize_t size = PyList_GET_SIZE(source.ptr());
        Rows rows(static_cast<std::size_t>(size));
        bool exact = true;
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
    return py::make_tuple(trajectory.degrees_of_freedom, py::str(trajectory.id), py::str(trajectory.motion),
                          trajectory.duration, float_list(trajectory.times), float_rows(trajectory.positions),
                          float_rows(trajectory.velocities), float_rows(trajectory.accelerations));
}

// One statement per element, so that a missing or wrong element is reported in index order.
Trajectory trajectory_from_state(const py::tuple& state) {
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
    return py::make_tuple(position, velocity, acceleration);
}

std::string trajectory_text(const Trajectory& trajectory) {
    return "<kestro.Trajectory with duration=" + default_notation(trajectory.duration) + " [s]>";
}

}  // namespace

namespace kestro::bindings {

void init_trajectory_bindings(py::module_& module) {
    py::class_<Trajectory, std::shared_ptr<Trajectory>> cls(module, "Trajectory", trajectory_doc);
    cls.def(py::init<std::size_t>(), py::arg("degrees_of_freedom"), init_doc)
        .def_readwrite("id", &Trajectory::id, "Field for identifying trajectories (for the user)")
        .def_readwrite("motion", &Trajectory::motion, "Name of the motion this trajectory was planned for")
        .def_readonly("duration", &Trajectory::duration, "The total duration in [s]")
        // The step lists are copies: nothing read from them reaches back into the trajectory.
        .def_property_readonly("times", [](const Trajectory& t) { return t.times; }, times_doc)
        .def_property_readonly(
            "positions", [](const Trajectory& t) { return t.positions; }, "The joint positions along the trajectory.")
        .def_property_readonly(
            "velocities", [](const Trajectory& t) { return t.velocities; },
            "The joint velocities along the trajectory.")
        .def_property_readonly(
            "accelerations", [](const Trajectory& t) { return t.accelerations; },
            "The joint accelerations along the trajectory.")
        .def_static("from_json", &Trajectory::from_json, py::arg("json"), "Loads a trajectory from a json string.")
        .def_static("from_json_file", &Trajectory::from_json_file, py::arg("file"), from_json_file_doc)
        .def("front", &Trajectory::front, front_doc)
        .def("back", &Trajectory::back, back_doc)
        .def("at_time", &state_at_time, py::arg("time"))
        .def_property_readonly("min_position", &Trajectory::get_min_position,
                               extreme_doc("minimum", "position").c_str())
        .def_property_readonly("max_position", &Trajectory::get_max_position,
                               extreme_doc("maximum", "position").c_str())
        .def_property_readonly("min_velocity", &Trajectory::get_min_velocity,
                               extreme_doc("minimum", "velocity").c_str())
        .def_property_readonly("max_velocity", &Trajectory::get_max_velocity,
                               extreme_doc("maximum", "velocity").c_str())
        .def_property_readonly("min_acceleration", &Trajectory::get_min_acceleration,
                               extreme_doc("minimum", "acceleration").c_str())
        .def_property_readonly("max_acceleration", &Trajectory::get_max_acceleration,
                               extreme_doc("maximum", "acceleration").c_str())
        .def("get_step_closest_to", &Trajectory::get_step_closest_to, py::arg("position"), closest_doc)
        .def("update_first_position", &Trajectory::update_first_position, py::arg("joint_position"),
             update_first_position_doc)
        .def("reverse", &Trajectory::reverse, reverse_doc)
        .def("append", &Trajectory::append, py::arg("other"), append_doc)
        // The library returns the very value it changed, which maps back to this same object.
        .def(
            "__iadd__", [](Trajectory& self, const Trajectory& other) -> Trajectory& { return self += other; },
            py::is_operator(), py::return_value_policy::reference)
        .def("slice", &Trajectory::slice, py::arg("start"), py::arg("steps"), slice_doc)
        .def("scale", &Trajectory::scale, py::arg("speed"), py::arg("keep_delta_time") = true, scale_doc)
        .def("filter_path", &Trajectory::filter_path, py::arg("max_distance"), filter_path_doc)
        .def("to_json", &Trajectory::to_json, "Serializes a trajectory to a json string.")
        .def("to_json_file", &Trajectory::to_json_file, py::arg("file"), to_json_file_doc)
        .def("as_table", &Trajectory::as_table, "To pretty print the trajectory as a table of positions")
        .def("__len__", [](const Trajectory& t) { return t.times.size(); }, len_doc)
        .def("__repr__", &trajectory_text)
        .def(py::pickle(&trajectory_state, &trajectory_from_state));
}

}  // namespace kestro::bindings
