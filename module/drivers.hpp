/*
 * Declares the drivers submodule builder and its per-package importer.
 */
#pragma once

#include <string>
#include <vector>

#include "bindings/common/common.hpp"

void import_driver_module(py::module_& drivers, const char* package, const std::vector<std::string>& class_names);
void init_drivers_submodule(py::module_& module);
