#include "module/body.hpp"
#include "module/native/logger.hpp"
#include "module/native/version_gate.hpp"

#define KESTRO_PYTHON_VERSION PYBIND11_TOSTRING(PY_MAJOR_VERSION) "." PYBIND11_TOSTRING(PY_MINOR_VERSION)

// The logger starts with the shared library; naming it here keeps its unit in the link.
[[maybe_unused]] static kestro::logging::Logger& loaded_logger = kestro::logging::logger;

extern "C" PYBIND11_EXPORT PyObject* PyInit_kestro() {
    const char* runtime_version = Py_GetVersion();
    if (!kestro::interpreter_version_accepted(KESTRO_PYTHON_VERSION, runtime_version)) {
        PyErr_Format(PyExc_ImportError,
                     "Python version mismatch: module was compiled for Python %s, "
                     "but the interpreter version is incompatible: %s.",
                     KESTRO_PYTHON_VERSION, runtime_version);
        return nullptr;
    }
    PYBIND11_ENSURE_INTERNALS_READY
    static PyModuleDef definition;
    auto module = py::module_::create_extension_module("kestro", nullptr, &definition);
    try {
        kestro_module_body(module);
        return module.ptr();
    }
    PYBIND11_CATCH_INIT_EXCEPTIONS
}
