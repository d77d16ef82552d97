/*
 * Declares the one function that fills the kestro module.
 */
#pragma once

#include "bindings/common/common.hpp"

void kestro_module_body(py::module_& module);
