#pragma once

// The trainer family: `Trainer` with its nested `Trainer.Result`, registered by the module body
// after the Lumeno bindings and before the daemon functions.
#include "bindings/common/common.hpp"

namespace kestro::bindings {

void init_trainer_bindings(py::module_& module);

}  // namespace kestro::bindings
