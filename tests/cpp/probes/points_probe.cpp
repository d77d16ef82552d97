// Test-only extension module: library calls that take obstacles, points and robots, to see what
// reaches the library from Python. It registers no class: every robot, obstacle and point comes
// from kestro's own classes, so import kestro first.
#include <pybind11/pybind11.h>

#include <pybind11/stl.h>

#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kestro/robots/robot.hpp"
#include "kestro/scene/obstacle.hpp"
#include "kestro/scene/points.hpp"
#include "kestro/scene/waypoint.hpp"

namespace py = pybind11;

PYBIND11_MODULE(kestro_points_probe, m) {
    // Links an obstacle to a robot, as the library does when a robot takes an obstacle on.
    m.def("attach_robot",
          [](kestro::Obstacle& obstacle, const std::shared_ptr<kestro::Robot>& robot) { obstacle.robot = robot; });
    // A tool carried by a new arm of a catalogue model, handed out as the library hands out what
    // a robot carries: the arm is owned through the tool alone, and the tool links back to it.
    m.def("make_tool", [](const std::string& model, const std::string& arm_name) -> std::shared_ptr<kestro::Obstacle> {
        struct Carried {
            std::shared_ptr<kestro::Robot> arm;
            kestro::Obstacle tool{"tool", kestro::Sphere{0.05f}};
        };
        auto carried = std::make_shared<Carried>();
        carried->arm = kestro::Robot::from_model(model);
        carried->arm->name = arm_name;
        carried->tool.robot = carried->arm;
        return {carried, &carried->tool};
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
