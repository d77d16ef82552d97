#pragma once

// The Lumeno live-link family: CameraStream, Lumeno, Lumeno.Action and Lumeno.Events.
#include "bindings/common/common.hpp"

namespace kestro::bindings {

// Registers the whole family into `module`; the module body calls it once, after the drivers
// submodule and before Trainer.
void init_lumeno_bindings(py::module_& module);

}  // namespace kestro::bindings
