// Test-only extension module: a minimal Python face for kestro::Robot, so tests can make
// robots and pass them wherever the module expects one. The module's own robot classes
// replace this once they exist.
#include <pybind11/pybind11.h>

#include <pybind11/stl.h>

#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kestro/obstacle.hpp"
#include "kestro/points.hpp"
#include "kestro/robot.hpp"
#include "kestro/robots.hpp"
#include "kestro/waypoint.hpp"

namespace py = pybind11;

namespace {

// A robot type of its own, to see that a robot comes back as its most-derived class.
class ProbeArm : public kestro::robots::UniversalUR5e {
public:

    std::shared_ptr<kestro::Obstacle> tool;
};

}  // namespace

PYBIND11_MODULE(kestro_robot_probe, m) {
    py::class_<kestro::Robot, std::shared_ptr<kestro::Robot>>(m, "Robot")
        .def_property("name", [](const kestro::Robot& r) { return r.name; },
                      [](kestro::Robot& r, const std::string& name) { r.name = name; })
        .def_readonly("model", &kestro::Robot::model);
    py::class_<ProbeArm, kestro::Robot, std::shared_ptr<ProbeArm>>(m, "ProbeArm");

    m.def("make_robot", [](const std::string& name) {
        std::shared_ptr<kestro::Robot> robot = std::make_shared<kestro::robots::UniversalUR5e>();
        robot->name = name;
        return robot;
    });
    // Returned as a plain Robot owner: Python must still see the most-derived class.
    m.def("make_arm", [](const std::string& name) -> std::shared_ptr<kestro::Robot> {
        auto robot = std::make_shared<ProbeArm>();
        robot->name = name;
        return robot;
    });
    // Links an obstacle to a robot, as the library does when a robot takes an obstacle on.
    m.def("attach_robot", [](kestro::Obstacle& obstacle, const std::shared_ptr<kestro::Robot>& robot) {
        obstacle.robot = robot;
    });
    // The tool of a new arm, handed out as the library hands out what a robot carries: owned
    // through the arm, which nothing else holds, and linked back to it.
    m.def("make_tool", [](const std::string& arm_name) -> std::shared_ptr<kestro::Obstacle> {
        auto arm = std::make_shared<ProbeArm>();
        arm->name = arm_name;
        arm->tool = std::make_shared<kestro::Obstacle>("tool", kestro::Sphere{0.05f});
        arm->tool->robot = arm;
        return {arm, arm->tool.get()};
    });
    // Takes an obstacle as the library's functions do, so implicit conversions apply, and
    // hands back what it received.
    m.def("pass_obstacle", [](std::shared_ptr<kestro::Obstacle> obstacle) { return obstacle; });
    // How many owners the library robot has, to see that Python holds it without copying.
    m.def("use_count", [](const std::shared_ptr<kestro::Robot>& robot) { return robot.use_count() - 1; });

    // Library calls that take points, as planners do, to see what reaches the library.
    using Values = std::vector<double>;
    using RobotMap = kestro::points::RobotMap<Values, kestro::Waypoint, kestro::CartesianWaypoint>;
    // The entries of a MultiRobotPoint in map order, each point a copy.
    m.def("point_entries", [](const RobotMap& map) {
        return std::vector<std::pair<std::string, std::variant<Values, kestro::Waypoint, kestro::CartesianWaypoint>>>(
            map.begin(), map.end());
    });
    // The 16 values of a Cartesian waypoint's pose, column by column.
    m.def("cartesian_pose", [](const kestro::CartesianWaypoint& waypoint) {
        return Values(waypoint.position.data(), waypoint.position.data() + 16);
    });
}
