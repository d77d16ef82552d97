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

// Throws "<operation>: <name> holds nan in its translation x"; `pose` holds a value that is not finite.
[[noreturn, gnu::cold]] void refuse_nonfinite_pose(const Failures& fail, std::string_view operation,
                                                   std::string_view name, const Frame& pose);

// Every entry of `pose` is finite: x * 0 is 0 for a finite x and NaN otherwise, and one sum of the
// products tells, without a branch per entry.
inline bool finite_entries(const Frame& pose) { return (pose.matrix().array() * 0.0).sum() == 0.0; }

// Throws as refuse_nonfinite_pose unless `pose` is finite. Poses are checked on every kinematics
// and path call: a pose that passes costs sixteen products, a sum and no text.
inline void require_finite_pose(const Failures& fail, std::string_view operation, std::string_view name,
                                const Frame& pose) {
    if (!finite_entries(pose)) [[unlikely]] refuse_nonfinite_pose(fail, operation, name, pose);
}

}  // namespace kestro
