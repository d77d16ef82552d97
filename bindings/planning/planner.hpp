#pragma once

// The planner family: `Planner` with its settings, motion store and loaders, registered by the
// module body after `DynamicRobotTrajectory` and before the robots submodule.
#include "bindings/common/common.hpp"

namespace kestro::bindings {

void init_planner_bindings(py::module_& module);

}  // namespace kestro::bindings
