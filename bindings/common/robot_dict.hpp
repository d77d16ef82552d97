#pragma once

#include "bindings/common/common.hpp"

#include <memory>

#include "kestro/robots/robot.hpp"

// Reads a dict keyed by robots for a type caster, handing each robot and the caster that loaded
// its value to `add`. Anything but a dict fails, and so does None as a key (an empty robot has no
// name to file its entry under) or as a value.
template <typename Value, typename Add>
bool load_robot_dict(py::handle source, bool convert, Add&& add) {
    if (!py::isinstance<py::dict>(source)) return false;
    for (const auto& [key, item] : py::reinterpret_borrow<py::dict>(source)) {
        if (key.is_none() || item.is_none()) return false;
        py::detail::make_caster<std::shared_ptr<kestro::Robot>> robot;
        py::detail::make_caster<Value> value;
        if (!robot.load(key, convert) || !value.load(item, convert)) return false;
        add(static_cast<std::shared_ptr<kestro::Robot>&>(robot), value);
    }
    return true;
}
