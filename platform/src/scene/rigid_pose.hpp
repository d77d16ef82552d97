#pragma once

// What counts as a rigid pose wherever a pose places geometry: obstacles and robots entering the
// collision model, and the poses of project files. A Frame itself may hold any matrix.
#include <string>

#include "kestro/scene/frame.hpp"

namespace kestro {

// How far an entry of R^T R may stray from the identity's for R to count as a rotation: loose
// enough for rotations composed thousands of times or rounded to seven decimals, far below a
// scale or shear that would matter (1e-6 of a metre-long box is a micrometre).
constexpr double rigid_tolerance = 1e-6;

// Empty when `pose` is rigid: every entry finite, the last row 0, 0, 0, 1, the rotation
// orthonormal within `rigid_tolerance` and not a reflection (determinant +1). Otherwise what is
// wrong, with the values at fault, e.g. "its translation [nan, 0, 0] is not finite".
std::string rigid_fault(const Frame& pose);

}  // namespace kestro
