// Waypoint, CartesianWaypoint and MultiRobotPoint: the points motions are planned between.
#include "bindings/common/common.hpp"

#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "bindings/common/pickling.hpp"
#include "bindings/common/robot_dict.hpp"
#include "bindings/scene/scene.hpp"
#include "bindings/scene/scene_docs.hpp"
#include "kestro/robots/robot.hpp"
#include "kestro/scene/points.hpp"
#include "kestro/scene/waypoint.hpp"

namespace {

using kestro::CartesianWaypoint;
using kestro::Frame;
using kestro::Waypoint;
using Values = std::vector<double>;
using RobotPoint = std::variant<Values, Waypoint, CartesianWaypoint>;
using RobotPointMap = kestro::points::RobotMap<Values, Waypoint, CartesianWaypoint>;

// The dictionary given to MultiRobotPoint, in the dictionary's own order.
struct RobotPoints {
    // Pairs each robot key with its converted point in the order the callback delivers them; two
    // robots with the same name both stay here, and the MultiRobotPoint constructor decides which
    // one is kept.
    std::vector<std::pair<std::shared_ptr<kestro::Robot>, RobotPoint>> entries;
};

// Serves both the three-argument Python constructor and the unpickler, so the two build waypoints
// the same way: start from a default Waypoint and copy each vector in as given, with no comparison
// of the three lengths here.
Waypoint construct_waypoint(const Values& position, const Values& velocity, const Values& acceleration) {
    Waypoint waypoint;  // unnamed, at the identity, untagged
    waypoint.position = position;
    waypoint.velocity = velocity;
    waypoint.acceleration = acceleration;
    return waypoint;
}

}  // namespace

namespace pybind11::detail {

// Reads a dict keyed by robots as the standard map caster would, but keeps the dictionary's
// order and refuses None as a key: an empty robot has no name to file its point under.
template <>
struct type_caster<RobotPoints> {
    using robot_caster = make_caster<std::shared_ptr<kestro::Robot>>;
    using point_caster = make_caster<RobotPoint>;

public:
    // Declares the caster's value member of type RobotPoints and the type name pybind11 prints in
    // signatures, built from the key and point casters' own names so it follows any change to
    // them.
    PYBIND11_TYPE_CASTER(RobotPoints, const_name("dict[") + robot_caster::name + const_name(", ") + point_caster::name +
                                          const_name("]"));

    // Collects into a local and moves it into value only when load_robot_dict reports success, so
    // a rejected dict leaves value untouched and pybind11 can go on to the next overload.
    bool load(handle source, bool convert) {
        RobotPoints points;
        const bool loaded =
            load_robot_dict<RobotPoint>(source, convert,
                                        [&](const std::shared_ptr<kestro::Robot>& robot, point_caster& point) {
                                            // Receives each item's robot and point caster; cast_op
                                            // with an rvalue reference moves the variant out of
                                            // the point caster instead of copying it, while the
                                            // robot pointer is copied into the pair.
                                            points.entries.emplace_back(robot, cast_op<RobotPoint&&>(std::move(point)));
                                        });
        // A failure on any item throws away every entry gathered so far, together with the local.
        if (!loaded) return false;
        value = std::move(points);
        return true;
    }
};

}  // namespace pybind11::detail

namespace kestro::bindings {

// Exposes three constructors chosen by argument count: one and two arguments go straight to
// Waypoint's constructors, three go through construct_waypoint. The list properties return a copy
// on each read, so w.position.append(1.0) leaves w unchanged; assign a whole list instead.
void init_waypoint_bindings(py::module_& module) {
    py::class_<Waypoint, kestro::Element, std::shared_ptr<Waypoint>>(module, "Waypoint", docs::waypoint::cls)
        .def(py::init<const Values&>(), py::arg("position"), docs::waypoint::init)
        .def(py::init<const Values&, const Values&>(), py::arg("position"), py::arg("velocity"),
             docs::waypoint::init_position_velocity)
        .def(py::init(&construct_waypoint), py::arg("position"), py::arg("velocity"), py::arg("acceleration"),
             docs::waypoint::init_position_velocity_acceleration)
        .def_property(
            "position", [](const Waypoint& w) { return w.position; },
            [](Waypoint& w, Values values) { w.position = std::move(values); }, docs::waypoint::position)
        .def_property(
            "velocity", [](const Waypoint& w) { return w.velocity; },
            [](Waypoint& w, Values values) { w.velocity = std::move(values); }, docs::waypoint::velocity)
        .def_property(
            "acceleration", [](const Waypoint& w) { return w.acceleration; },
            [](Waypoint& w, Values values) { w.acceleration = std::move(values); }, docs::waypoint::acceleration)
        .def("is_within", &Waypoint::is_within, py::arg("other"))
        .def(py::pickle([](const Waypoint& w) { return py::make_tuple(w.position, w.velocity, w.acceleration); },
                        [](const py::tuple& state) {
                            // The state tuple holds exactly the three vectors the pickler above
                            // writes, at indices 0, 1 and 2; everything else comes from
                            // construct_waypoint's default Waypoint.
                            auto position = state_item<Values>(state, 0);
                            auto velocity = state_item<Values>(state, 1);
                            auto acceleration = state_item<Values>(state, 2);
                            return construct_waypoint(position, velocity, acceleration);
                        }));
    // Lets a plain list stand wherever a Waypoint is expected: pybind11 calls the one-argument
    // constructor, so [0.0, 1.5] arrives as a Waypoint with position [0.0, 1.5].
    py::implicitly_convertible<Values, Waypoint>();
}

// Unlike Waypoint, position, velocity and acceleration use def_readwrite, whose getter returns the
// stored Frame by internal reference, while reference_config is a property that returns a copy; an
// omitted reference_config arrives as None and becomes std::nullopt.
void init_cartesian_waypoint_bindings(py::module_& module) {
    using ReferenceConfig = std::optional<Values>;
    py::class_<CartesianWaypoint, kestro::Element, std::shared_ptr<CartesianWaypoint>>(module, "CartesianWaypoint",
                                                                                       docs::cartesian_waypoint::cls)
        .def(py::init<const Frame&, const ReferenceConfig&>(), py::arg("position"),
             py::arg("reference_config") = py::none(), docs::cartesian_waypoint::init)
        .def(py::init<const Frame&, const Frame&, const ReferenceConfig&>(), py::arg("position"), py::arg("velocity"),
             py::arg("reference_config") = py::none(),
             docs::cartesian_waypoint::init_position_velocity_reference_config)
        .def(py::init<const Frame&, const Frame&, const Frame&, const ReferenceConfig&>(), py::arg("position"),
             py::arg("velocity"), py::arg("acceleration"), py::arg("reference_config") = py::none(),
             docs::cartesian_waypoint::init_position_velocity_acceleration_reference_config)
        .def_readwrite("position", &CartesianWaypoint::position, docs::cartesian_waypoint::position)
        .def_readwrite("velocity", &CartesianWaypoint::velocity, docs::cartesian_waypoint::velocity)
        .def_readwrite("acceleration", &CartesianWaypoint::acceleration, docs::cartesian_waypoint::acceleration)
        .def_property(
            "reference_config", [](const CartesianWaypoint& w) { return w.reference_config; },
            [](CartesianWaypoint& w, ReferenceConfig values) { w.reference_config = std::move(values); },
            docs::cartesian_waypoint::reference_config)
        .def(py::pickle(
            [](const CartesianWaypoint& w) {
                return py::make_tuple(state_copy(w.position), state_copy(w.velocity), state_copy(w.acceleration));
            },
            [](const py::tuple& state) {
                auto position = state_item<Frame>(state, 0);
                auto velocity = state_item<Frame>(state, 1);
                auto acceleration = state_item<Frame>(state, 2);
                // The state carries only the three frames, so a restored waypoint always has no
                // reference_config, whatever the pickled one held.
                return CartesianWaypoint(position, velocity, acceleration, std::nullopt);
            }));
    // A bare Frame converts through the first constructor, and reference_config falls back to its
    // None default.
    py::implicitly_convertible<Frame, CartesianWaypoint>();
}

void init_multi_robot_point_bindings(py::module_& module) {
    py::class_<RobotPointMap>(module, "MultiRobotPoint")
        .def(py::init([](const RobotPoints& points) {
                 // Example: entries (a robot named arm, [0, 0]) and then (another robot named arm,
                 // [1, 1]) give one map entry, arm mapped to [0, 0], because try_emplace leaves an
                 // existing key alone.
                 RobotPointMap map;
                 // One point per name; of robots sharing a name, the first in the dictionary wins.
                 for (const auto& [robot, point] : points.entries) map.try_emplace(robot->name, point);
                 return map;
             }),
             py::arg("map"));
    // Makes a plain dict acceptable wherever a RobotPointMap parameter is bound: the dict goes
    // through the RobotPoints caster above and then through this constructor.
    py::implicitly_convertible<RobotPoints, RobotPointMap>();
}

}  // namespace kestro::bindings
