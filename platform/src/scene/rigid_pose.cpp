/*
 * Diagnoses why a 4x4 pose is not a rigid transform, and snaps a nearly orthonormal rotation onto
 * the nearest true rotation. rigid_fault checks in a fixed order: translation finite, translation
 * within the coordinate limit, rotation finite, last row, orthonormality, then reflection. It
 * reports only the first fault, with the values at fault. made_rigid relies on that check having
 * passed.
 */
#include "scene/rigid_pose.hpp"

#include <charconv>
#include <cmath>

#include <Eigen/SVD>

#include "core/text.hpp"
#include "scene/coordinate_range.hpp"

namespace kestro {

namespace {

template <typename Row>
std::string row_text(const Row& row, std::string (*number)(double) = text::number) {
    std::string text = "[";
    for (Eigen::Index i = 0; i < row.size(); ++i) text += (i == 0 ? "" : ", ") + number(row(i));
    return text + "]";
}

// Every digit that tells the value apart: 10000.001 m lies beyond the limit, "10000" would not.
std::string shortest(double value) {
    char buffer[32];
    // std::to_chars without a format writes the shortest text that reads back to the same double.
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

std::string rotation_text(const Eigen::Matrix3d& rotation) {
    return "[" + row_text(rotation.row(0)) + ", " + row_text(rotation.row(1)) + ", " + row_text(rotation.row(2)) +
           "]";
}

double stray_of(const Eigen::Matrix3d& rotation) {
    // This is the largest absolute entry of R^T R - I, which is zero for an exact rotation.
    // Example: a uniform scale of 1.01 gives 1.01^2 - 1 = 0.0201.
    return (rotation.transpose() * rotation - Eigen::Matrix3d::Identity()).cwiseAbs().maxCoeff();
}

}  // namespace

std::string rigid_fault(const Frame& pose) {
    const Eigen::Matrix4d& m = pose.matrix();
    const Eigen::Matrix3d rotation = m.topLeftCorner<3, 3>();
    const Eigen::Vector3d translation = m.topRightCorner<3, 1>();
    // Non-finite entries are reported before the limit test, so the message names that fault
    // rather than a distance.
    if (!translation.allFinite()) return "its translation " + row_text(translation.transpose()) + " is not finite";
    for (const double t : translation) {
        if (!within_coordinate_limit(t)) {
            return "its translation " + row_text(translation.transpose(), shortest) + " lies beyond " +
                   text::number(coordinate_limit) + " m";
        }
    }
    if (!rotation.allFinite()) return "its rotation " + rotation_text(rotation) + " is not finite";
    // These comparisons are exact: the last row must be exactly 0, 0, 0, 1, with no tolerance.
    if (m(3, 0) != 0.0 || m(3, 1) != 0.0 || m(3, 2) != 0.0 || m(3, 3) != 1.0) {
        return "its last row " + row_text(m.row(3)) + " is not [0, 0, 0, 1]";
    }
    const double stray = stray_of(rotation);
    // Scale and shear are tested before reflection, so a scaled mirror is reported for its scale.
    if (!(stray <= rigid_tolerance)) {
        const text::Apart shown = text::apart(stray, rigid_tolerance);
        return "its rotation " + rotation_text(rotation) + " is scaled or sheared: R^T R - I reaches " + shown.value +
               ", more than " + shown.bound;
    }
    // Orthonormal within the tolerance means a determinant near +1 or -1, so a negative sign marks
    // a mirror.
    if (rotation.determinant() < 0.0) {
        return "its rotation " + rotation_text(rotation) + " is a reflection (determinant " +
               text::number(rotation.determinant()) + ")";
    }
    return {};
}

Frame made_rigid(const Frame& pose) {
    const Eigen::Matrix3d rotation = pose.matrix().topLeftCorner<3, 3>();
    // A rotation that is orthonormal to rounding is returned unchanged and skips the SVD.
    if (stray_of(rotation) <= orthonormal_rounding) return pose;
    // R = U S V^T; U V^T is the rotation nearest R. The determinant of R is positive, so the
    // product of U's and V's is +1 and U V^T is no reflection.
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd(rotation, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Frame rigid = pose;
    rigid.matrix().topLeftCorner<3, 3>() = svd.matrixU() * svd.matrixV().transpose();
    return rigid;
}

}  // namespace kestro
