#pragma once

// The motion of one chain joint, shared by forward kinematics and the inverse-kinematics solvers.
#include <cmath>
#include <optional>

#include "kestro/robots/robot.hpp"

namespace kestro::detail {

// The unit vector along `axis`, or none for a zero or non-finite one. Scaled by its largest
// component first: the squared length of (1e200, 1e200, 0) overflows and that of (1e-300, 0, 0)
// underflows, and dividing by either would leave no direction at all.
inline std::optional<Eigen::Vector3d> unit_direction(const Eigen::Vector3d& axis) {
    if (!axis.allFinite()) return std::nullopt;
    const double largest = axis.cwiseAbs().maxCoeff();
    if (!(largest > 0.0)) return std::nullopt;
    const Eigen::Vector3d scaled = axis / largest;
    return scaled / scaled.norm();
}

// r becomes r * Rot(axis, q). Catalogue joints turn about a unit axis of their own frame, where
// the product reduces to mixing two columns; any other axis takes the general rotation. Always
// inlined, the mixing too: of the copies of `apply_joint` the units compile, the linker keeps
// whichever comes first, and one that called these cost a collision query 3 %.
[[gnu::always_inline]] inline void turn_about(Eigen::Matrix3d& r, const Eigen::Vector3d& axis, double q) {
    const double c = std::cos(q);
    const double s = std::sin(q);
    const auto mix = [&](int i, int j, double sign) __attribute__((always_inline)) {
        const Eigen::Vector3d ci = r.col(i);
        const Eigen::Vector3d cj = r.col(j);
        r.col(i) = c * ci + (sign * s) * cj;
        r.col(j) = c * cj - (sign * s) * ci;
    };
    if (axis.x() == 0.0 && axis.y() == 0.0) {
        mix(0, 1, axis.z() > 0.0 ? 1.0 : -1.0);
    } else if (axis.y() == 0.0 && axis.z() == 0.0) {
        mix(1, 2, axis.x() > 0.0 ? 1.0 : -1.0);
    } else if (axis.x() == 0.0 && axis.z() == 0.0) {
        mix(2, 0, axis.y() > 0.0 ? 1.0 : -1.0);
    } else {
        r = r * Eigen::AngleAxisd(q, axis).toRotationMatrix();
    }
}

// pose becomes the frame of the link after `joint` at value q.
inline void apply_joint(Frame::Transform& pose, const ChainJoint& joint, double q) {
    pose.translation() += pose.linear() * joint.origin.translation();
    Eigen::Matrix3d r = pose.linear() * joint.origin.linear();
    switch (joint.type) {
        case JointType::Revolute:
        case JointType::Continuous: turn_about(r, joint.axis, q); break;
        case JointType::Prismatic: pose.translation() += r * (joint.axis * q); break;
        case JointType::Fixed: break;
    }
    pose.linear() = r;
}

}  // namespace kestro::detail
