/*
 * Exposes the trajectory State to Python as a mutable value that starts empty, has a directly
 * writable time and three float lists (position, velocity, acceleration) that are replaced whole.
 * len() and repr are derived from the position list, and repr also shows the time.
 */
#include "bindings/common/common.hpp"

#include <string>
#include <vector>

#include "bindings/common/number_text.hpp"
#include "bindings/scene/scene.hpp"
#include "bindings/scene/scene_docs.hpp"
#include "kestro/scene/trajectory.hpp"

namespace {

// Builds the text "<kestro.State at time=T [s] with position= P>"; default_notation formats the
// time and join_doubles_comma joins the position entries with commas.
std::string state_text(const kestro::State& state) {
    return "<kestro.State at time=" + default_notation(state.time) +
           " [s] with position= " + join_doubles_comma(state.position) + ">";
}

}  // namespace

namespace kestro::bindings {

// Each list setter takes its vector by value and moves it into the field, so the Python list
// converts once and the old contents are dropped. __len__ counts position entries only, so a State
// whose velocity has another length still reports the position size.
void init_state_bindings(py::module_& module) {
    using kestro::State;
    py::class_<State>(module, "State", docs::state::cls)
        .def(py::init<>())
        .def_readwrite("time", &State::time, docs::state::time)
        // Lists are copies both ways: a list read from a state never changes the state.
        .def_property(
            "position", [](const State& state) { return state.position; },
            [](State& state, std::vector<double> value) { state.position = std::move(value); }, docs::state::position)
        .def_property(
            "velocity", [](const State& state) { return state.velocity; },
            [](State& state, std::vector<double> value) { state.velocity = std::move(value); }, docs::state::velocity)
        .def_property(
            "acceleration", [](const State& state) { return state.acceleration; },
            [](State& state, std::vector<double> value) { state.acceleration = std::move(value); },
            docs::state::acceleration)
        .def(
            "__len__", [](const State& state) { return state.position.size(); }, docs::state::len)
        .def("__repr__", &state_text);
}

}  // namespace kestro::bindings
