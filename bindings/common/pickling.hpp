#pragma once

#include <cstddef>
#include <utility>

#include "bindings/common/common.hpp"

// Helpers for the state tuples of picklable classes.
//
// Read a state one element per statement, in index order, so that a short tuple raises the
// IndexError of the first missing element and a bad element the cast error of its own type
// ("Unable to cast Python instance of type ..."), in the order a reader of the state expects.
// Do not check the length up front: elements beyond the state are ignored.
template <typename T>
T state_item(const py::tuple& state, std::size_t index) {
    return state[index].cast<T>();
}

// A value to put into a state tuple: always a new Python object owning a copy, never an
// already registered object that a user may hold as a view into a live value.
template <typename T>
py::object state_copy(T value) {
    return py::cast(std::move(value), py::return_value_policy::move);
}
