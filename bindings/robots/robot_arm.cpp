// RobotArm: a single serial arm with its limits, TCP and kinematics.
#include "bindings/common/common.hpp"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "bindings/robots/robot_docs.hpp"
#include "bindings/robots/robots.hpp"
#include "kestro/robots/robot.hpp"
#include "kestro/scene/waypoint.hpp"

namespace kestro::bindings {

namespace {

using Values = std::vector<double>;
using ArmClass = py::class_<RobotArm, Robot, std::shared_ptr<RobotArm>>;

// A limit list: a new list on every read, the whole field replaced on write.
void def_limit(ArmClass& cls, const char* name, Values RobotArm::*field, const char* doc) {
    // The getter returns the vector by value, so each read gives a fresh list and editing that
    // list leaves the arm unchanged. The setter moves the new vector into the field inside
    // writing_robots.
    cls.def_property(
        name, [field](const RobotArm& arm) { return arm.*field; },
        [field](RobotArm& arm, Values values) { writing_robots([&] { arm.*field = std::move(values); }); }, doc);
}

}  // namespace

// Registers RobotArm as a subclass of Robot held by shared_ptr; same-named properties defined here
// shadow the Robot ones because Python finds the subclass attribute first.
void init_robot_arm_bindings(py::module_& module) {
    namespace doc = docs::robot_arm;
    ArmClass cls(module, "RobotArm", "");
    // These names hide the Robot properties: on an arm they read (and for limits write) the
    // fields. Getters return by value, so no element of a returned list aliases the arm.
    cls.def_property_readonly(
           "control_rate", [](const RobotArm& arm) { return arm.control_rate; }, doc::control_rate)
        .def_property_readonly(
            "degrees_of_freedom", [](const RobotArm& arm) { return arm.degrees_of_freedom; }, doc::degrees_of_freedom)
        .def_property_readonly(
            "number_joints", [](const RobotArm& arm) { return arm.number_joints; }, doc::number_joints)
        .def_property_readonly(
            "joint_types", [](const RobotArm& arm) { return arm.joint_types; }, "")
        .def_property_readonly(
            "default_position", [](const RobotArm& arm) { return arm.default_position; }, doc::default_position);
    // Each limit is readable and writable. For example, arm.max_velocity = [1.0] * 6 replaces the
    // whole list, while arm.max_velocity[0] = 2 only edits a copy.
    def_limit(cls, "min_position", &RobotArm::min_position, doc::min_position);
    def_limit(cls, "max_position", &RobotArm::max_position, doc::max_position);
    def_limit(cls, "max_velocity", &RobotArm::max_velocity, doc::max_velocity);
    def_limit(cls, "max_acceleration", &RobotArm::max_acceleration, doc::max_acceleration);
    def_limit(cls, "max_jerk", &RobotArm::max_jerk, doc::max_jerk);
    // Reads go through get_link_obstacles; a write takes the obstacles by value and replaces the
    // whole vector.
    cls.def_property(
           "link_obstacles", &RobotArm::get_link_obstacles,
           [](RobotArm& arm, std::vector<Obstacle> obstacles) {
               writing_robots([&] { arm.link_obstacles = std::move(obstacles); });
           },
           doc::link_obstacles)
        .def_property_readonly(
            "link_frames", [](const RobotArm& arm) { return arm.link_frames; }, "");

    // Attached obstacles: copies on read; None detaches.
    for (const char* name : {"end_effector", "end_effector_obstacle"}) {
        // Both names share one getter and one setter, so either spelling reads and writes the same
        // flange attachment.
        cls.def_property(
            name, &RobotArm::get_end_effector,
            [](RobotArm& arm, const std::optional<Obstacle>& obstacle) {
                // The setter takes a std::optional, so None converts to an empty optional instead
                // of failing to convert.
                writing_robots([&] { arm.set_end_effector(obstacle); });
            },
            doc::end_effector);
    }
    // The same pairing applies to the item attached at the TCP.
    for (const char* name : {"item", "item_obstacle"}) {
        cls.def_property(
            name, &RobotArm::get_item,
            [](RobotArm& arm, const std::optional<Obstacle>& obstacle) {
                // set_item runs inside writing_robots, like every setter in this file.
                writing_robots([&] { arm.set_item(obstacle); });
            },
            doc::item);
    }

    // TCP.
    cls.def_property(
           "flange_to_tcp", [](const RobotArm& arm) { return arm.flange_to_tcp; },
           [](RobotArm& arm, const Frame& frame) { writing_robots([&] { arm.set_flange_to_tcp(frame); }); },
           doc::flange_to_tcp)
        .def_property_readonly("tcp", &RobotArm::get_tcp, doc::tcp)
        .def_property_readonly("tcp_position", &RobotArm::get_tcp, doc::tcp)
        .def_property_readonly("tcp_velocity", &RobotArm::get_tcp_velocity, doc::tcp_velocity)
        .def_property_readonly("tcp_acceleration", &RobotArm::get_tcp_acceleration, doc::tcp_acceleration);

    // Limits and kinematics.
    cls.def(
           "set_speed", [](RobotArm& arm, double speed) { writing_robots([&] { arm.set_speed(speed); }); },
           py::arg("speed"), doc::set_speed)
        .def("calculate_tcp", &RobotArm::calculate_tcp, py::arg("joint_position"), doc::calculate_tcp)
        .def("calculate_tcp_speed", &RobotArm::calculate_tcp_speed, py::arg("joint_position"),
             py::arg("joint_velocity"), doc::calculate_tcp_speed)
        .def("inverse_kinematics",
             py::overload_cast<const CartesianWaypoint&>(&RobotArm::inverse_kinematics, py::const_),
             py::arg("waypoint"), doc::inverse_kinematics_waypoint)
        .def("inverse_kinematics",
             py::overload_cast<const Frame&, const std::optional<Values>&>(&RobotArm::inverse_kinematics, py::const_),
             py::arg("tcp"), py::arg("reference_config") = py::none(), doc::inverse_kinematics_frame);
}

}  // namespace kestro::bindings
