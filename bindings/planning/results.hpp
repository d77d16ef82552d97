#pragma once

// The planning-result family: return codes, planning errors and futures of planned trajectories.
#include "bindings/common/common.hpp"

namespace kestro::bindings {

void init_return_code_bindings(py::module_& module);
void init_planning_error_bindings(py::module_& module);
void init_future_expected_trajectory_bindings(py::module_& module);

}  // namespace kestro::bindings
