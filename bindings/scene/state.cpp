#include "bindings/common/common.hpp"

#include <string>
#include <vector>

#include "bindings/common/number_text.hpp"
#include "kestro/scene/trajectory.hpp"
#include "bindings/scene/scene.hpp"

namespace {

constexpr const char* state_doc =
    "The complete kinematic state of a robot along a trajectory\n\n"
    "The State struct contains the kinematic information of a robot at a\n"
    "given time along a trajectory. It includes the joint positions,\n"
    "velocities, and accelerations.";

constexpr const char* len_doc =
    "Get the degrees of freedom of the joint space\n\n"
    "Returns:\n"
    "    The degrees of freedom of the joint space.";

std::string state_text(const kestro::State& state) {
    return "<kestro.State at time=" + default_notation(state.time) +
           " [s] with position= " + join_doubles_comma(state.position) + ">";
}

}  // namespace

namespace kestro::bindings {

void init_state_bindings(py::module_& module) {
    using kestro::State;
    py::class_<State>(module, "State", state_doc)
        .def(py::init<>())
        .def_readwrite("time", &State::time, "The unscaled time")
        // Lists are copies both ways: a list read from a state never changes the state.
        .def_property(
            "position", [](const State& state) { return state.position; },
            [](State& state, std::vector<double> value) { state.position = std::move(value); }, "Joint position [rad]")
        .def_property(
            "velocity", [](const State& state) { return state.velocity; },
            [](State& state, std::vector<double> value) { state.velocity = std::move(value); },
            "Joint velocity [rad/s]")
        .def_property(
            "acceleration", [](const State& state) { return state.acceleration; },
            [](State& state, std::vector<double> value) { state.acceleration = std::move(value); },
            "Joint acceleration [rad/s^2]")
        .def("__len__", [](const State& state) { return state.position.size(); }, len_doc)
        .def("__repr__", &state_text);
}

}  // namespace kestro::bindings
