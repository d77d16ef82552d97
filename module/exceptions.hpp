/*
 * Declares the setup of kestro.exceptions and its translators.
 */
#pragma once

#include "bindings/common/common.hpp"

void init_exceptions_submodule(py::module_& module);
