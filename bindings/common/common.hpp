#pragma once

// Every binding unit includes this header first, so that containers and paths convert
// the same way in every translation unit.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

namespace py = pybind11;
