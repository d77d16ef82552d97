/*
 * Exposes DynamicRobotTrajectory, which pairs a trajectory with a robot and a time offset, as a
 * Python class. The constructor lambda builds it from those three arguments. The trajectory and
 * the time offset can be read and reassigned. The robot can only be read after construction.
 */
#include "bindings/common/common.hpp"

#include <memory>
#include <utility>

#include "bindings/scene/scene.hpp"
#include "bindings/scene/scene_docs.hpp"
#include "kestro/scene/dynamic_robot_trajectory.hpp"

namespace kestro::bindings {

void init_dynamic_robot_trajectory_bindings(py::module_& module) {
    using kestro::DynamicRobotTrajectory;
    // No holder type is named, so pybind11's default unique holder owns each instance, unlike the
    // shared robot it points to.
    py::class_<DynamicRobotTrajectory>(module, "DynamicRobotTrajectory", docs::dynamic_robot_trajectory::cls)
        .def(py::init(
                 [](const kestro::Trajectory& trajectory, std::shared_ptr<kestro::Robot> robot, double time_offset) {
                     // The robot's shared pointer is moved in, so the trajectory shares ownership
                     // of the robot with the caller. An omitted time_offset arrives here as 0.0.
                     return DynamicRobotTrajectory{trajectory, std::move(robot), time_offset};
                 }),
             py::arg("trajectory"), py::arg("robot"), py::arg("time_offset") = 0.0)
        // A view into this object: changing what is read changes the field; assigning copies in.
        .def_readwrite("trajectory", &DynamicRobotTrajectory::trajectory, docs::dynamic_robot_trajectory::trajectory)
        .def_property_readonly(
            "robot", [](const DynamicRobotTrajectory& self) { return self.robot; },
            docs::dynamic_robot_trajectory::robot)
        .def_readwrite("time_offset", &DynamicRobotTrajectory::time_offset,
                       docs::dynamic_robot_trajectory::time_offset);
}

}  // namespace kestro::bindings
