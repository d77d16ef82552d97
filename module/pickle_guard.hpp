/*
 * Declares one operation that acts on the given pybind11 module.
 */
#pragma once

#include "bindings/common/common.hpp"

void guard_legacy_pickle_protocols(py::module_& module);
