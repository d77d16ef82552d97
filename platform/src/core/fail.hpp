#pragma once

#include <cmath>
#include <string>
#include <string_view>

#include "core/text.hpp"
#include "kestro/core/error.hpp"

namespace kestro {

// The failures of one category, in the stand-in's one message form: the operation as the caller
// knows it, in lower case, then what is wrong with the numbers that matter, e.g.
// "time_path: max_acceleration of joint 0 is inf". A source keeps one of these as its `fail`.
struct Failures {
    const char* category;

    [[noreturn]] void operator()(std::string_view operation, std::string_view what) const {
        throw KestroError(category, std::string(operation) + ": " + std::string(what));
    }

    // "<operation>: <name> is <value>" unless the value is finite.
    void require_finite(std::string_view operation, std::string_view name, double value) const {
        if (!std::isfinite(value)) (*this)(operation, std::string(name) + " is " + text::number(value));
    }

    // "<operation>: <name> is <value>, not positive and finite" unless it is.
    void require_positive(std::string_view operation, std::string_view name, double value) const {
        if (!(std::isfinite(value) && value > 0.0)) {
            (*this)(operation, std::string(name) + " is " + text::number(value) + ", not positive and finite");
        }
    }
};

}  // namespace kestro
