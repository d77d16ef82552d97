// JointType and Robot, the base of every robot the module hands out.
#include "bindings/common/common.hpp"

#include <memory>
#include <string>

#include "bindings/robots/robot_docs.hpp"
#include "bindings/robots/robots.hpp"
#include "kestro/robots/robot.hpp"

namespace kestro::bindings {

void init_joint_type_bindings(py::module_& module) {
    // A plain enumeration: members compare equal only to members, and ints do not convert.
    py::enum_<JointType>(module, "JointType", docs::joint_type::cls)
        .value("Revolute", JointType::Revolute, docs::joint_type::revolute)
        .value("Continuous", JointType::Continuous, docs::joint_type::continuous)
        .value("Prismatic", JointType::Prismatic, docs::joint_type::prismatic)
        .value("Fixed", JointType::Fixed, docs::joint_type::fixed)
        .export_values();
}

void init_robot_bindings(py::module_& module) {
    // Element is polymorphic, so a robot's element part starts at the robot's own address and
    // the single-inheritance fast path of the binding layer applies to every robot class.
    // No constructor: robots come from the model classes, CustomRobot and from_model.
    py::class_<Robot, Element, std::shared_ptr<Robot>> cls(module, "Robot", "");
    cls.def_property(
           "model", [](const Robot& robot) { return robot.model; },
           py::cpp_function([](Robot& robot,
                               std::string model) { writing_robots([&] { robot.model = std::move(model); }); },
                            py::is_method(cls)),
           docs::robot::model)
        .def_readonly("id", &Robot::id)
        .def_property_readonly("control_rate", &Robot::get_control_rate)
        .def_property_readonly("degrees_of_freedom", &Robot::get_degrees_of_freedom)
        .def_property_readonly("joint_types", &Robot::get_joint_types)
        .def_property_readonly("min_position", &Robot::get_min_position)
        .def_property_readonly("max_position", &Robot::get_max_position)
        .def_property_readonly("max_velocity", &Robot::get_max_velocity)
        .def_property_readonly("max_acceleration", &Robot::get_max_acceleration)
        .def_property_readonly("max_jerk", &Robot::get_max_jerk)
        .def_property("base", &Robot::base,
                      [](Robot& robot, const Frame& base) {
                          writing_robots([&] { robot.set_base(base, Frame::Identity()); });
                      })
        .def(
            "set_speed", [](Robot& robot, double speed) { writing_robots([&] { robot.set_speed(speed); }); },
            py::arg("speed"))
        .def_static("from_model", &Robot::from_model, py::arg("model"))
        .def("__repr__", [](const Robot& robot) {
            return "<kestro.Robot model=" + robot.model + " with name=" + robot.name + ">";
        });
}

}  // namespace kestro::bindings
