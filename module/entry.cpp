#include "kestro/core/log.hpp"
#include "module/body.hpp"
#include "module/native/logger.hpp"
#include "module/native/version_gate.hpp"

#define KESTRO_PYTHON_VERSION PYBIND11_TOSTRING(PY_MAJOR_VERSION) "." PYBIND11_TOSTRING(PY_MINOR_VERSION)

// The logger starts with the shared library; naming it here keeps its unit in the link.
[[maybe_unused]] static kestro::logging::Logger& loaded_logger = kestro::logging::logger;

// The stand-in reports through the same logger, so its lines obey KESTRO_LOG_LEVEL too.
static void forward_platform_line(kestro::LogSeverity severity, std::string_view tag,
                                  std::string_view message) noexcept {
    try {
        if (severity == kestro::LogSeverity::error) kestro::logging::log_error(tag, message);
        else kestro::logging::log_warning(tag, message);
    } catch (...) {
        // Out of memory for a log line: losing the line beats taking the caller down.
    }
}
[[maybe_unused]] static const bool platform_log_wired = (kestro::set_log_sink(forward_platform_line), true);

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
