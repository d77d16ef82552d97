// Motion and LinearMotion: point-to-point requests in joint or Cartesian space.
#include "bindings/common/common.hpp"

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bindings/common/pickling.hpp"
#include "bindings/planning/motion_docs.hpp"
#include "bindings/planning/planning.hpp"
#include "kestro/motion/motions.hpp"

namespace {

using kestro::ExactPoint;
using kestro::LinearSection;
using kestro::Point;
using kestro::Robot;
using RobotHandle = std::shared_ptr<Robot>;

// A point of a pickle state. The binding layer's point conversion lets None through to a null
// class alternative and then gives up with a bare TypeError; a state item that is no point gets
// the standard cast error instead, like every other item that does not convert.
Point state_point(const py::tuple& state, std::size_t index) {
    // The item is taken as a plain object first so that its Python type can be named if the cast
    // fails.
    py::object item = state[index];
    try {
        return item.cast<Point>();
    } catch (const py::reference_cast_error&) {
        // Only reference_cast_error is replaced here, and any other exception propagates
        // unchanged. For a state ("m", None, goal) the message reads: Unable to cast Python
        // instance of type <class 'NoneType'> to C++ type 'kestro::Point'.
        throw py::cast_error("Unable to cast Python instance of type " +
                             py::str(py::type::of(item)).cast<std::string>() + " to C++ type 'kestro::Point'");
    }
}

}  // namespace

// Registers Motion's constructors, fields and pickle support. A call with two arguments can match
// only (start, goal). A call with three tries (robot, start, goal) before (name, start, goal), so
// a leading str fails the robot caster and reaches the named form.
void kestro::bindings::init_motion_bindings(py::module_& module) {
    using kestro::Motion;
    namespace doc = docs::motion;
    // The shared_ptr holder lets Motion objects be passed to C++ code that keeps them by
    // shared_ptr, without copying.
    py::class_<Motion, std::shared_ptr<Motion>> cls(module, "Motion", doc::cls);

    // Construction. A robot of None passes an empty robot (tried in the converting pass only).
    cls.def(py::init([](const Point& start, const Point& goal) { return Motion("", start, goal); }), py::arg("start"),
            py::arg("goal"), doc::init_start_goal)
        .def(py::init([](RobotHandle robot, const Point& start, const Point& goal) {
                 return Motion("", std::move(robot), start, goal);
             }),
             py::arg("robot"), py::arg("start"), py::arg("goal"), doc::init_robot)
        .def(py::init<const std::string&, const Point&, const Point&>(), py::arg("name"), py::arg("start"),
             py::arg("goal"), doc::init_name)
        .def(py::init<const std::string&, RobotHandle, const Point&, const Point&>(), py::arg("name"), py::arg("robot"),
             py::arg("start"), py::arg("goal"), doc::init_name_robot);

    // Fields. Points, lists and optional sections are copies: read, change, assign back.
    cls.def_readwrite("name", &Motion::name, doc::name)
        .def_property_readonly(
            "robot", [](const Motion& m) { return m.robot; }, doc::robot)
        .def_readwrite("ignore_collisions", &Motion::ignore_collisions, doc::ignore_collisions)
        .def_property(
            "start", [](const Motion& m) { return m.start; },
            [](Motion& m, Point point) { m.start = std::move(point); }, doc::start)
        .def_property(
            "goal", [](const Motion& m) { return m.goal; }, [](Motion& m, Point point) { m.goal = std::move(point); },
            doc::goal)
        .def_property(
            "waypoints", [](const Motion& m) { return m.waypoints; },
            [](Motion& m, std::vector<ExactPoint> points) { m.waypoints = std::move(points); }, doc::waypoints)
        .def_property(
            "linear_retraction", [](const Motion& m) { return m.linear_retraction; },
            [](Motion& m, std::optional<LinearSection> section) { m.linear_retraction = std::move(section); },
            doc::linear_retraction)
        .def_property(
            "linear_approach", [](const Motion& m) { return m.linear_approach; },
            [](Motion& m, std::optional<LinearSection> section) { m.linear_approach = std::move(section); },
            doc::linear_approach)
        .def_readwrite("path_length_loss_weight", &Motion::path_length_loss_weight, doc::path_length_loss_weight)
        .def_readwrite("orientation_loss_weight", &Motion::orientation_loss_weight, doc::orientation_loss_weight)
        .def_property(
            "orientation_target", [](const Motion& m) { return m.orientation_target; },
            [](Motion& m, const std::array<double, 3>& target) { m.orientation_target = target; },
            doc::orientation_target)
        .def_property(
            "cartesian_tcp_speed_cutoff", [](const Motion& m) { return m.cartesian_tcp_speed_cutoff; },
            [](Motion& m, std::optional<double> cutoff) { m.cartesian_tcp_speed_cutoff = cutoff; },
            doc::cartesian_tcp_speed_cutoff)
        .def_property(
            "initial_waypoints", [](const Motion& m) { return m.initial_waypoints; },
            [](Motion& m, std::optional<std::vector<ExactPoint>> points) { m.initial_waypoints = std::move(points); },
            doc::initial_waypoints);

    // The state is the name and the two points; a restored motion has every other field at its
    // default and no robot.
    cls.def(py::pickle([](const Motion& m) { return py::make_tuple(m.name, state_copy(m.start), state_copy(m.goal)); },
                       [](const py::tuple& state) {
                           // Items are read in the order the state function writes them: name at
                           // index 0, start at 1 and goal at 2.
                           auto name = state_item<std::string>(state, 0);
                           // Points go through state_point rather than state_item, so a None or
                           // non-point item gives the same cast error as any other failed item.
                           auto start = state_point(state, 1);
                           auto goal = state_point(state, 2);
                           // The robot property is read-only, so a restored motion can get a robot
                           // only by constructing a new Motion with the four-argument form.
                           return Motion(name, start, goal);
                       }));
}

// Registers LinearMotion, whose start and goal are both ExactPoint, with the fields name, robot,
// ignore_collisions, start and goal.
void kestro::bindings::init_linear_motion_bindings(py::module_& module) {
    using kestro::LinearMotion;
    namespace doc = docs::linear_motion;
    py::class_<LinearMotion, std::shared_ptr<LinearMotion>> cls(module, "LinearMotion", doc::cls);
    // The four forms mirror Motion's with ExactPoint for both points. Forms without a name pass
    // "", and with a leading str the robot forms fail and the named forms match.
    cls.def(py::init([](const ExactPoint& start, const ExactPoint& goal) { return LinearMotion("", start, goal); }),
            py::arg("start"), py::arg("goal"), doc::init_start_goal)
        .def(py::init([](RobotHandle robot, const ExactPoint& start, const ExactPoint& goal) {
                 return LinearMotion("", std::move(robot), start, goal);
             }),
             py::arg("robot"), py::arg("start"), py::arg("goal"), doc::init_robot)
        .def(py::init<const std::string&, const ExactPoint&, const ExactPoint&>(), py::arg("name"), py::arg("start"),
             py::arg("goal"), doc::init_name)
        .def(py::init<const std::string&, RobotHandle, const ExactPoint&, const ExactPoint&>(), py::arg("name"),
             py::arg("robot"), py::arg("start"), py::arg("goal"), doc::init_name_robot);
    // start and goal are read and written as copies, so changing a returned point in place leaves
    // the motion unchanged until the point is assigned back.
    cls.def_readwrite("name", &LinearMotion::name, doc::name)
        .def_property_readonly(
            "robot", [](const LinearMotion& m) { return m.robot; }, doc::robot)
        .def_readwrite("ignore_collisions", &LinearMotion::ignore_collisions, doc::ignore_collisions)
        .def_property(
            "start", [](const LinearMotion& m) { return m.start; },
            [](LinearMotion& m, ExactPoint point) { m.start = std::move(point); }, doc::start)
        .def_property(
            "goal", [](const LinearMotion& m) { return m.goal; },
            [](LinearMotion& m, ExactPoint point) { m.goal = std::move(point); }, doc::goal);
}
