/*
 * Creates kestro.exceptions with KestroError and its Python subclass KestroLoadProjectError. Each
 * Python type is stored once per process, and a translator is registered that turns the matching
 * C++ exception into it, carrying the message.
 */
#include "module/exceptions.hpp"

#include "kestro/core/error.hpp"

namespace {

using ErrorType = py::exception<kestro::KestroError>;
using LoadProjectErrorType = py::exception<kestro::KestroLoadProjectError>;

// Keeps the created Python types alive past init, so the translators can still reach them on any
// later call.
PYBIND11_CONSTINIT py::gil_safe_call_once_and_store<ErrorType> kestro_error_type;
PYBIND11_CONSTINIT py::gil_safe_call_once_and_store<LoadProjectErrorType> kestro_load_project_error_type;

// Library messages are meant to be UTF-8; a stray byte must not cost the caller the whole text.
void set_error_text(py::handle type, const std::exception& error) {
    const char* text = error.what();
    // strlen stops the text at the first NUL. "replace" turns each invalid UTF-8 byte into U+FFFD
    // instead of failing the decode.
    py::object message = py::reinterpret_steal<py::object>(
        PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(std::strlen(text)), "replace"));
    if (!message) throw py::error_already_set();
    PyErr_SetObject(type.ptr(), message.ptr());
}

void translate_kestro_error(std::exception_ptr exception) {
    if (!exception) return;
    try {
        // Rethrowing lets the catch clause pick the type; any other exception leaves this
        // translator, and the next registered one gets it.
        std::rethrow_exception(exception);
    } catch (const kestro::KestroError& error) {
        set_error_text(kestro_error_type.get_stored(), error);
    }
}

void translate_kestro_load_project_error(std::exception_ptr exception) {
    if (!exception) return;
    try {
        std::rethrow_exception(exception);
    } catch (const kestro::KestroLoadProjectError& error) {
        set_error_text(kestro_load_project_error_type.get_stored(), error);
    }
}

}  // namespace

void init_exceptions_submodule(py::module_& module) {
    py::module_ exceptions = module.def_submodule("exceptions", "Exceptions sub-module of the Kestro Library.");

    kestro_error_type.call_once_and_store_result([&] { return ErrorType(exceptions, "KestroError", PyExc_Exception); });
    // Translators are tried newest first: the load-project one must come after this one.
    py::register_exception_translator(translate_kestro_error);

    // The Python base is KestroError, so "except KestroError" also catches load-project failures.
    kestro_load_project_error_type.call_once_and_store_result(
        [&] { return LoadProjectErrorType(exceptions, "KestroLoadProjectError", kestro_error_type.get_stored()); });
    py::register_exception_translator(translate_kestro_load_project_error);

    module.attr("KestroError") = module.attr("exceptions").attr("KestroError");
}
