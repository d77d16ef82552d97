/*
 * Builds the text naming the first entry of a pose that is not finite, and throws it through a
 * Failures object.
 */
#include "scene/finite_pose.hpp"

#include <cmath>

#include "core/text.hpp"

namespace kestro {

std::string nonfinite_fault(const Frame& pose) {
    // Column by column, so that the rotation is named before the translation.
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            const double value = pose.matrix()(row, column);
            if (std::isfinite(value)) continue;
            // Row 3 is the homogeneous last row. In column 3, "xyz"[row] picks the axis letter, so
            // a NaN at row 1 of column 3 gives "its translation y".
            const std::string where = row == 3      ? "its last row (column " + std::to_string(column) + ")"
                                      : column == 3 ? std::string("its translation ") + "xyz"[row]
                                                    : "its rotation (row " + std::to_string(row) + ", column " +
                                                          std::to_string(column) + ")";
            return "holds " + text::number(value) + " in " + where;
        }
    }
    // Empty only when all sixteen entries are finite.
    return {};
}

void refuse_nonfinite_pose(const Failures& fail, std::string_view operation, std::string_view name,
                           const Frame& pose) {
    fail(operation, std::string(name) + " " + nonfinite_fault(pose));
}

}  // namespace kestro
