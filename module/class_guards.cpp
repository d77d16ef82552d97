#include "module/class_guards.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

bool is_bound_class(py::handle object) {
    return PyType_Check(object.ptr()) &&
           py::isinstance(object, reinterpret_cast<PyObject*>(py::detail::get_internals().default_metaclass));
}

std::string text_attribute(py::handle object, const char* name) { return py::str(object.attr(name)); }

// An object made by `__new__` alone (or left so by a failed `__setstate__`) holds no value.
// The binding layer would hand its methods freshly allocated, uninitialised memory instead;
// this is the allocator it asks for that memory, so refusing here refuses the call.
void* refuse_uninitialised(std::size_t) {
    throw std::runtime_error(
        "This kestro object is not initialised: it was neither built by its constructor nor restored by "
        "__setstate__.");
}

struct Guards {
    // Pickle protocols 0 and 1 reduce an object through its first built-in base, which for a
    // bound class is the binding layer's own base: constructing that one throws through the
    // interpreter and aborts the process. Reducing as protocol 2 does gives the same state
    // (or the same "cannot pickle" TypeError) in a form the old protocols can store.
    py::object reduce_ex;

    void guard_class(py::handle cls) {
        cls.attr("__reduce_ex__") = reduce_ex;
        py::detail::get_type_info(reinterpret_cast<PyTypeObject*>(cls.ptr()))->operator_new = &refuse_uninitialised;
        const std::string prefix = text_attribute(cls, "__qualname__") + ".";
        for (auto item : py::dict(cls.attr("__dict__"))) {  // a mapping proxy: copy it
            if (is_bound_class(item.second) && text_attribute(item.second, "__qualname__").starts_with(prefix)) {
                guard_class(item.second);
            }
        }
    }

    void guard_module(py::handle module) {
        const std::string name = text_attribute(module, "__name__");
        for (auto item : py::reinterpret_borrow<py::dict>(module.attr("__dict__"))) {
            py::handle value = item.second;
            if (is_bound_class(value) && text_attribute(value, "__module__") == name) {
                guard_class(value);
            } else if (PyModule_Check(value.ptr()) &&
                       text_attribute(value, "__name__") == name + "." + py::str(item.first).cast<std::string>()) {
                guard_module(value);
            }
        }
    }
};

}  // namespace

void guard_bound_classes(py::module_& module) {
    py::object object_reduce_ex = py::handle(reinterpret_cast<PyObject*>(&PyBaseObject_Type)).attr("__reduce_ex__");
    py::cpp_function function(
        [object_reduce_ex](py::handle self, int protocol) { return object_reduce_ex(self, std::max(protocol, 2)); },
        py::name("__reduce_ex__"), py::is_method(py::none()), py::arg("protocol"));
    // A plain built-in function does not bind to instances; an instance method does.
    py::object reduce_ex = py::reinterpret_steal<py::object>(PyInstanceMethod_New(function.ptr()));
    if (!reduce_ex) throw py::error_already_set();
    Guards{reduce_ex}.guard_module(module);
}
