#include "scene/rigid_pose.hpp"

#include <cmath>

#include "core/text.hpp"

namespace kestro {

namespace {

template <typename Row>
std::string row_text(const Row& row) {
    std::string text = "[";
    for (Eigen::Index i = 0; i < row.size(); ++i) text += (i == 0 ? "" : ", ") + text::number(row(i));
    return text + "]";
}

std::string rotation_text(const Eigen::Matrix3d& rotation) {
    return "[" + row_text(rotation.row(0)) + ", " + row_text(rotation.row(1)) + ", " + row_text(rotation.row(2)) +
           "]";
}

}  // namespace

std::string rigid_fault(const Frame& pose) {
    const Eigen::Matrix4d& m = pose.matrix();
    const Eigen::Matrix3d rotation = m.topLeftCorner<3, 3>();
    const Eigen::Vector3d translation = m.topRightCorner<3, 1>();
    if (!translation.allFinite()) return "its translation " + row_text(translation.transpose()) + " is not finite";
    if (!rotation.allFinite()) return "its rotation " + rotation_text(rotation) + " is not finite";
    if (m(3, 0) != 0.0 || m(3, 1) != 0.0 || m(3, 2) != 0.0 || m(3, 3) != 1.0) {
        return "its last row " + row_text(m.row(3)) + " is not [0, 0, 0, 1]";
    }
    const double stray = (rotation.transpose() * rotation - Eigen::Matrix3d::Identity()).cwiseAbs().maxCoeff();
    if (!(stray <= rigid_tolerance)) {
        return "its rotation " + rotation_text(rotation) + " is scaled or sheared: R^T R - I reaches " +
               text::number(stray) + ", more than " + text::number(rigid_tolerance);
    }
    if (rotation.determinant() < 0.0) {
        return "its rotation " + rotation_text(rotation) + " is a reflection (determinant " +
               text::number(rotation.determinant()) + ")";
    }
    return {};
}

}  // namespace kestro
