#pragma once

// The camera and environment family: `init_intrinsics_bindings`, `init_camera_bindings` and
// `init_environment_bindings`, called in this order right after `init_robot_arm_bindings`.
#include "bindings/common/common.hpp"

namespace kestro::bindings {

void init_intrinsics_bindings(py::module_& module);
void init_camera_bindings(py::module_& module);
void init_environment_bindings(py::module_& module);

}  // namespace kestro::bindings
