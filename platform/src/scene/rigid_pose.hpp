#pragma once

// What counts as a rigid pose wherever a pose places geometry: obstacles and robots entering the
// collision model, and the poses of project files. A Frame itself may hold any matrix.
#include <string>
#include <string_view>

#include "core/fail.hpp"
#include "kestro/scene/frame.hpp"

namespace kestro {

// How far an entry of R^T R may stray from the identity's for R to be taken as a rotation and
// made one (`made_rigid`). Rotations written with four decimals stray up to about 3e-4; a scale
// of 1.01 strays 0.02 and a shear of 0.01 strays 0.01, and those are refused: they are not a
// rounded rotation but another shape.
constexpr double rigid_tolerance = 1e-3;

// Below this a rotation is orthonormal to rounding (products of a thousand rotations stray
// 1e-13) and is kept bit for bit.
constexpr double orthonormal_rounding = 1e-12;

// Empty when `pose` is rigid up to rounding: every entry finite, the translation within
// `coordinate_limit`, the last row 0, 0, 0, 1, the rotation orthonormal within `rigid_tolerance`
// and not a reflection (determinant +1). Otherwise what is wrong, with the values at fault, e.g.
// "its translation [nan, 0, 0] is not finite".
std::string rigid_fault(const Frame& pose);

// `pose`, for which rigid_fault is empty, with its rotation replaced by the nearest rotation
// (the orthonormal factor of its polar decomposition); the translation and the last row are kept.
// A rotation orthonormal within `orthonormal_rounding` is kept as it is.
Frame made_rigid(const Frame& pose);

// Throws "<operation>: <what()> is not a rigid pose: <fault>" through `fail` unless `pose` is rigid.
// `what()` is only called for the message, so that a pose that passes costs no text.
template <typename What>
void require_rigid(const Failures& fail, std::string_view operation, const Frame& pose, What&& what) {
    if (const std::string fault = rigid_fault(pose); !fault.empty()) {
        fail(operation, what() + " is not a rigid pose: " + fault);
    }
}

// `pose` made rigid, once require_rigid has let it pass.
template <typename What>
Frame rigid_or_refused(const Failures& fail, std::string_view operation, const Frame& pose, What&& what) {
    require_rigid(fail, operation, pose, what);
    return made_rigid(pose);
}

}  // namespace kestro
