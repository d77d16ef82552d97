#pragma once

#include "bindings/common/common.hpp"

// Closes two holes the binding layer leaves in every bound class of the module (and its
// submodules); called once, after every class is registered.
void guard_bound_classes(py::module_& module);
