#pragma once

// Poses given to queries and paths: a NaN or an infinity in one places the tool nowhere, and
// every answer computed from it (a length, a solution, a verdict) would be as meaningless.
#include <string>
#include <string_view>

#include "core/fail.hpp"
#include "kestro/scene/frame.hpp"

namespace kestro {

// Empty when every entry of `pose` is finite; otherwise the first value that is not and where it
// lies, e.g. "holds nan in its translation x" or "holds inf in its rotation (row 0, column 2)".
std::string nonfinite_fault(const Frame& pose);

// Throws "<operation>: <name> holds nan in its translation x" unless `pose` is finite.
inline void require_finite_pose(const Failures& fail, std::string_view operation, std::string_view name,
                                const Frame& pose) {
    if (const std::string fault = nonfinite_fault(pose); !fault.empty()) {
        fail(operation, std::string(name) + " " + fault);
    }
}

}  // namespace kestro
