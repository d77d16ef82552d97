#pragma once

// The motion-request family: linear sections, the motion requests and the Cartesian paths they
// follow, in the order the module body registers them.
#include "bindings/common/common.hpp"

namespace kestro::bindings {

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

}  // namespace kestro::bindings
