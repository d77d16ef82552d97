// PathFollowingMotion: the end-effector follows a Cartesian path at constant velocity.
#include "bindings/common/common.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bindings/planning/motion_docs.hpp"
#include "bindings/planning/path_argument.hpp"
#include "bindings/planning/planning.hpp"
#include "kestro/motion/motions.hpp"

// Registers PathFollowingMotion with four constructors, the robot, path and reference_config
// properties, readwrite fields, and robot_arm. Overloads without a name pass an empty string, and
// an omitted velocity becomes 50.0; for example, PathFollowingMotion(path) yields name "" and
// velocity 50.0. Overloads are tried in registration order, and a str or Robot first argument does
// not load as PathArgument, so each call reaches the overload whose leading types match.
void kestro::bindings::init_path_following_motion_bindings(py::module_& module) {
    using kestro::Path;
    using kestro::PathFollowingMotion;
    using kestro::bindings::PathArgument;
    using RobotHandle = std::shared_ptr<kestro::Robot>;
    namespace doc = docs::path_following_motion;
    // The shared_ptr holder lets the Python object and any C++ code that takes a shared pointer
    // refer to the same motion without copying it.
    py::class_<PathFollowingMotion, std::shared_ptr<PathFollowingMotion>> cls(module, "PathFollowingMotion", doc::cls);
    // Paths come as PathArgument, so that a segment the library refuses raises its KestroError.
    cls.def(py::init([](const PathArgument& path, double velocity) {
                return PathFollowingMotion("", path.path(), velocity);
            }),
            py::arg("path"), py::arg("velocity") = 50.0, doc::init_path)
        .def(py::init([](const std::string& name, const PathArgument& path, double velocity) {
                 return PathFollowingMotion(name, path.path(), velocity);
             }),
             py::arg("name"), py::arg("path"), py::arg("velocity") = 50.0, doc::init_name)
        .def(py::init([](RobotHandle robot, const PathArgument& path, double velocity) {
                 // Moving the handle into the constructor avoids an extra reference-count
                 // increment.
                 return PathFollowingMotion("", std::move(robot), path.path(), velocity);
             }),
             py::arg("robot"), py::arg("path"), py::arg("velocity") = 50.0, doc::init_robot)
        .def(py::init([](const std::string& name, RobotHandle robot, const PathArgument& path, double velocity) {
                 return PathFollowingMotion(name, std::move(robot), path.path(), velocity);
             }),
             py::arg("name"), py::arg("robot"), py::arg("path"), py::arg("velocity") = 50.0, doc::init_name_robot);
    // The path getter returns a reference, and reference_internal keeps the motion alive for as
    // long as that path object is held in Python.
    cls.def_readwrite("name", &PathFollowingMotion::name, doc::name)
        .def_property(
            "robot", [](const PathFollowingMotion& m) { return m.robot; },
            [](PathFollowingMotion& m, RobotHandle robot) { m.robot = std::move(robot); }, doc::robot)
        // A view: `motion.path += other` extends the motion's own path. Assigning copies the
        // segment pointers and the length, once the library has checked them.
        .def_property(
            "path", [](PathFollowingMotion& m) -> Path& { return m.path; },
            [](PathFollowingMotion& m, const PathArgument& path) { m.set_path(path.path()); },
            py::return_value_policy::reference_internal, doc::path)
        .def_readwrite("velocity", &PathFollowingMotion::velocity, doc::velocity)
        .def_readwrite("feasible_velocity", &PathFollowingMotion::feasible_velocity, doc::feasible_velocity)
        .def_readwrite("soft_failure", &PathFollowingMotion::soft_failure, doc::soft_failure)
        .def_readwrite("check_collision", &PathFollowingMotion::check_collision, doc::check_collision)
        .def_property(
            "reference_config", [](const PathFollowingMotion& m) { return m.reference_config; },
            [](PathFollowingMotion& m, std::optional<std::vector<double>> config) {
                // A Python None arrives as an empty optional, so assigning None clears
                // reference_config.
                m.reference_config = std::move(config);
            },
            doc::reference_config)
        .def("robot_arm", &PathFollowingMotion::robot_arm);
}
