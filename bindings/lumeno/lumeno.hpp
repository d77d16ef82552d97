#pragma once

// The Lumeno live-link family: CameraStream, Lumeno, Lumeno.Action and Lumeno.Events.
#include "bindings/common/common.hpp"

// Registers the whole family into `module`; the module body calls it once, after the drivers
// submodule.
void init_lumeno_bindings(py::module_& module);
