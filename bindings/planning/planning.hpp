#pragma once

// The planning family's registrations, in the order the module body calls them: the return codes
// after `Twist`; the future after `Trajectory`; the motion requests and their paths after
// `Environment`; `Planner` after `DynamicRobotTrajectory`; `Trainer` after the Lumeno bindings.
#include "bindings/common/common.hpp"

namespace kestro::bindings {

void init_return_code_bindings(py::module_& module);
void init_planning_error_bindings(py::module_& module);
void init_future_expected_trajectory_bindings(py::module_& module);

void init_linear_section_bindings(py::module_& module);
void init_motion_bindings(py::module_& module);
void init_linear_motion_bindings(py::module_& module);
void init_linear_path_bindings(py::module_& module);
void init_circular_path_bindings(py::module_& module);
void init_path_bindings(py::module_& module);
void init_path_following_motion_bindings(py::module_& module);
void init_multi_robot_linear_section_bindings(py::module_& module);
void init_bimanual_motion_bindings(py::module_& module);
void init_low_level_motion_bindings(py::module_& module);

void init_planner_bindings(py::module_& module);
// `Trainer` with its nested `Trainer.Result`.
void init_trainer_bindings(py::module_& module);

}  // namespace kestro::bindings
