#pragma once

// The registration operation of the class families that have no header of their own yet, in
// the order the module body calls them. The robot family's are in bindings/robots/robots.hpp,
// the camera and environment family's in bindings/robots/scene_family.hpp, the Lumeno family's
// in bindings/lumeno/lumeno.hpp.
#include "bindings/common/common.hpp"

void init_exceptions_submodule(py::module_& module);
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
void init_drivers_submodule(py::module_& module);
void init_trainer_bindings(py::module_& module);
