// A tiny extension module that throws the library's exceptions, so tests can watch them
// cross into Python through the translators that kestro registers.
#include <pybind11/pybind11.h>

#include <stdexcept>
#include <string>

#include "kestro/core/error.hpp"

PYBIND11_MODULE(kestro_throw_probe, m) {
    m.def("kestro_error", [](const std::string& category, const std::string& message) {
        throw kestro::KestroError(category, message);
    });
    m.def("load_project_error", [](const std::string& category, const std::string& message) {
        throw kestro::KestroLoadProjectError(category, message);
    });
    m.def("kestro_error_bytes",
          [](const pybind11::bytes& message) { throw kestro::KestroError("bytes", std::string(message)); });
    m.def("runtime_error", [](const std::string& message) { throw std::runtime_error(message); });
}
