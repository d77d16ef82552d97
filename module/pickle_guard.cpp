#include "module/pickle_guard.hpp"

#include <algorithm>
#include <string>

namespace {

bool is_bound_class(py::handle object) {
    return PyType_Check(object.ptr()) &&
           py::isinstance(object, reinterpret_cast<PyObject*>(py::detail::get_internals().default_metaclass));
}

// Pickle protocols 0 and 1 reduce an object through its first built-in base, which for a
// bound class is the binding layer's own base: constructing that one throws through the
// interpreter and aborts the process. Reducing as protocol 2 does gives the same state
// (or the same "cannot pickle" TypeError) in a form the old protocols can store.
void guard_class(py::handle cls, const py::object& reduce_ex) {
    cls.attr("__reduce_ex__") = reduce_ex;
    const std::string qualname = py::str(cls.attr("__qualname__"));
    for (auto item : py::dict(cls.attr("__dict__"))) {  // a mapping proxy: copy it
        py::handle nested = item.second;
        if (is_bound_class(nested) && py::str(nested.attr("__qualname__")).cast<std::string>().starts_with(qualname + ".")) {
            guard_class(nested, reduce_ex);
        }
    }
}

void guard_module(py::module_ module, const py::object& reduce_ex) {
    const std::string name = module.attr("__name__").cast<std::string>();
    for (auto item : py::reinterpret_borrow<py::dict>(module.attr("__dict__"))) {
        py::handle value = item.second;
        if (is_bound_class(value) && py::str(value.attr("__module__")).cast<std::string>() == name) {
            guard_class(value, reduce_ex);
        } else if (PyModule_Check(value.ptr()) && py::str(value.attr("__name__")).cast<std::string>() == name + "." + py::str(item.first).cast<std::string>()) {
            guard_module(py::reinterpret_borrow<py::module_>(value), reduce_ex);
        }
    }
}

}  // namespace

void guard_legacy_pickle_protocols(py::module_& module) {
    py::object object_reduce_ex = py::handle(reinterpret_cast<PyObject*>(&PyBaseObject_Type)).attr("__reduce_ex__");
    py::cpp_function function(
        [object_reduce_ex](py::handle self, int protocol) { return object_reduce_ex(self, std::max(protocol, 2)); },
        py::name("__reduce_ex__"), py::is_method(py::none()), py::arg("protocol"));
    // A plain built-in function does not bind to instances; an instance method does.
    py::object reduce_ex = py::reinterpret_steal<py::object>(PyInstanceMethod_New(function.ptr()));
    if (!reduce_ex) throw py::error_already_set();
    guard_module(module, reduce_ex);
}
