// CustomRobot: an arm described field by field or loaded from a URDF file.
#include "bindings/common/common.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bindings/robots/robot_docs.hpp"
#include "bindings/robots/robots.hpp"
#include "kestro/robots/robots.hpp"

namespace kestro::bindings {

namespace {

using robots::CustomRobot;
using CustomClass = py::class_<CustomRobot, RobotArm, std::shared_ptr<CustomRobot>>;

// A plain field: a new value on every read, replaced whole on write, read back as written.
template <typename T>
void def_field(CustomClass& cls, const char* name, T CustomRobot::*field, const char* doc) {
    cls.def_property(
        name, [field](const CustomRobot& robot) { return robot.*field; },
        [field](CustomRobot& robot, T value) { writing_robots([&] { robot.*field = std::move(value); }); }, doc);
}

}  // namespace

void init_custom_robot_bindings(py::module_& robots) {
    namespace doc = docs::custom_robot;
    CustomClass cls(robots, "CustomRobot", doc::cls);
    cls.def(py::init<const std::vector<JointType>&>(), py::arg("joint_types"))
        // Assigned through the library, which refuses a child that would carry this robot.
        .def_property(
            "child", [](const CustomRobot& robot) { return robot.child; },
            [](CustomRobot& robot, std::shared_ptr<RobotArm> child) {
                writing_robots([&] { robot.set_child(std::move(child)); });
            },
            doc::child);
    def_field(cls, "link_translations", &CustomRobot::link_translations, "");
    def_field(cls, "joint_axes", &CustomRobot::joint_axes, doc::joint_axes);
    def_field(cls, "joint_names", &CustomRobot::joint_names, doc::joint_names);
    def_field(cls, "config_joint_names", &CustomRobot::config_joint_names, doc::config_joint_names);
    def_field(cls, "map_dofs_to_joints", &CustomRobot::map_dofs_to_joints, "");
    def_field(cls, "map_joints_to_dofs", &CustomRobot::map_joints_to_dofs, "");
    cls.def_static("load_from_urdf_file", &CustomRobot::load_from_urdf_file, py::arg("file"),
                   py::arg("base_link") = "base_link", py::arg("end_link") = "flange", doc::load_from_urdf_file);
}

}  // namespace kestro::bindings
