#pragma once

// Planning results reach Python as their value's object, or as a new PlanningError object when
// planning failed; neither is ever raised.
#include "bindings/common/common.hpp"

#include <utility>

#include "kestro/planner/planning_result.hpp"

namespace pybind11::detail {

template <typename T>
struct type_caster<kestro::Expected<T>> {
    using Value = kestro::Expected<T>;
    PYBIND11_TYPE_CASTER(Value, const_name("Expected[") + make_caster<T>::name + const_name(", ") +
                                    make_caster<kestro::PlanningError>::name + const_name("]"));

    // Results come from the library only; nothing converts a Python object into one.
    bool load(handle, bool) { return false; }

    // A result returned by value is taken over; one read from a future stays there.
    static handle cast(Value&& result, return_value_policy, handle parent) {
        if (result.has_value()) {
            return make_caster<T>::cast(std::move(*result), return_value_policy::move, parent);
        }
        return make_caster<kestro::PlanningError>::cast(std::move(result.error()), return_value_policy::move, parent);
    }

    static handle cast(const Value& result, return_value_policy, handle parent) {
        if (result.has_value()) {
            return make_caster<T>::cast(*result, return_value_policy::copy, parent);
        }
        return make_caster<kestro::PlanningError>::cast(result.error(), return_value_policy::copy, parent);
    }
};

}  // namespace pybind11::detail
