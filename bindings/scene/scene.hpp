#pragma once

// The scene family's registrations, in the order the module body calls them: `Frame` and `Twist`
// first; the shapes, `Obstacle`, the points and regions, `Sampler`, `State` and `Trajectory`
// after the planning errors; `PathCommand` after the future; `DynamicRobotTrajectory` after the
// motion requests.
#include "bindings/common/common.hpp"

namespace kestro::bindings {

void init_frame_bindings(py::module_& module);
void init_twist_bindings(py::module_& module);
void init_element_bindings(py::module_& module);
void init_box_bindings(py::module_& module);
void init_capsule_bindings(py::module_& module);
void init_file_reference_bindings(py::module_& module);
void init_convex_bindings(py::module_& module);
void init_mesh_file_bindings(py::module_& module);
void init_cylinder_bindings(py::module_& module);
void init_depth_map_bindings(py::module_& module);
void init_point_cloud_bindings(py::module_& module);
void init_sphere_bindings(py::module_& module);
void init_obstacle_bindings(py::module_& module);
void init_waypoint_bindings(py::module_& module);
void init_cartesian_waypoint_bindings(py::module_& module);
void init_multi_robot_point_bindings(py::module_& module);
void init_region_bindings(py::module_& module);
void init_cartesian_region_bound_bindings(py::module_& module);
void init_cartesian_region_bindings(py::module_& module);
void init_sampler_bindings(py::module_& module);
void init_state_bindings(py::module_& module);
void init_trajectory_bindings(py::module_& module);
void init_path_command_bindings(py::module_& module);
void init_dynamic_robot_trajectory_bindings(py::module_& module);

}  // namespace kestro::bindings
