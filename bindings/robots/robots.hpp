#pragma once

// The robot family's registrations. `module/body.cpp` calls them in the module's fixed order:
// `init_joint_type_bindings`, `init_robot_bindings`, `init_robot_arm_bindings`, then the camera
// and environment ones, right after `PathCommand`; `init_robots_submodule` after the planner,
// before the drivers submodule.
#include "bindings/common/common.hpp"

#include <mutex>
#include <utility>

#include "kestro/robots/robot.hpp"

namespace kestro::bindings {

// Writes robot fields with the robots' field lock held, so that a plan running without the
// interpreter lock never copies a field while it is replaced.
template <class Write>
decltype(auto) writing_robots(Write&& write) {
    std::unique_lock lock(robot_fields_mutex());
    return std::forward<Write>(write)();
}

void init_joint_type_bindings(py::module_& module);
void init_robot_bindings(py::module_& module);
void init_robot_arm_bindings(py::module_& module);
void init_intrinsics_bindings(py::module_& module);
void init_camera_bindings(py::module_& module);
void init_environment_bindings(py::module_& module);
// Builds `kestro.robots`: DualArm, the arm models, ABBYuMiIRB14000 with its Arm, CustomRobot.
void init_robots_submodule(py::module_& module);

// Parts of the submodule, called by `init_robots_submodule` only.
void init_custom_robot_bindings(py::module_& robots);

}  // namespace kestro::bindings
