#include "bindings/common/common.hpp"

#include <memory>
#include <utility>

#include "kestro/scene/dynamic_robot_trajectory.hpp"
#include "bindings/scene/scene.hpp"

namespace kestro::bindings {

void init_dynamic_robot_trajectory_bindings(py::module_& module) {
    using kestro::DynamicRobotTrajectory;
    py::class_<DynamicRobotTrajectory>(module, "DynamicRobotTrajectory",
                                       "A trajectory executed by a robot, in particular used for dynamic\n"
                                       "collision checking.")
        .def(py::init([](const kestro::Trajectory& trajectory, std::shared_ptr<kestro::Robot> robot,
                         double time_offset) {
                 return DynamicRobotTrajectory{trajectory, std::move(robot), time_offset};
             }),
             py::arg("trajectory"), py::arg("robot"), py::arg("time_offset") = 0.0)
        // A view into this object: changing what is read changes the field; assigning copies in.
        .def_readwrite("trajectory", &DynamicRobotTrajectory::trajectory, "The execute trajectory")
        .def_property_readonly(
            "robot", [](const DynamicRobotTrajectory& self) { return self.robot; },
            "The robot that executes the trajectory")
        .def_readwrite("time_offset", &DynamicRobotTrajectory::time_offset,
                       "A time offset when the robot starts executing the trajectory relative\n"
                       "to the planning time");
}

}  // namespace kestro::bindings
