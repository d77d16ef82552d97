#include "kestro/scene/frame.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/fail.hpp"
#include "kestro/core/error.hpp"

namespace kestro {

namespace {

using Vector3 = Eigen::Vector3d;
using Matrix3 = Eigen::Matrix3d;

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

Frame with_rotation(const Matrix3& rotation, double x, double y, double z) {
    Frame frame;
    frame.linear() = rotation;
    frame.translation() = Vector3(x, y, z);
    return frame;
}

constexpr Failures fail{"frame"};

// Scaled so that a tiny or huge vector keeps its direction instead of under- or overflowing.
// A vector with a NaN or an infinity has no direction: it comes back as NaN.
template <typename Vector>
Vector direction(const char* operation, const Vector& v, const char* what) {
    if (!v.allFinite()) return Vector::Constant(not_a_number);
    const double norm = v.stableNorm();
    if (norm == 0.0) fail(operation, std::string(what) + " is zero and has no direction");
    return v / norm;
}

// Adding +0.0 turns -0.0 into +0.0 and leaves every other value alone.
double without_negative_zero(double angle) { return angle + 0.0; }

}  // namespace

Frame Frame::from_matrix(const std::array<double, 16>& data) {
    Frame frame;
    std::copy(data.begin(), data.end(), frame.data());
    return frame;
}

Frame Frame::from_translation(double x, double y, double z) { return with_rotation(Matrix3::Identity(), x, y, z); }

Frame Frame::from_quaternion(double x, double y, double z, double qw, double qx, double qy, double qz) {
    // Any non-zero multiple of a quaternion stands for the same rotation.
    const Eigen::Vector4d q = direction("from_quaternion", Eigen::Vector4d(qw, qx, qy, qz), "the quaternion");
    return with_rotation(Eigen::Quaterniond(q[0], q[1], q[2], q[3]).toRotationMatrix(), x, y, z);
}

Frame Frame::from_euler(double x, double y, double z, double a, double b, double c) {
    // R = Rz(c) * Ry(b) * Rx(a): a about the fixed x-axis first, then b about y, then c about z.
    const double sa = std::sin(a), ca = std::cos(a);
    const double sb = std::sin(b), cb = std::cos(b);
    const double sc = std::sin(c), cc = std::cos(c);
    Matrix3 rotation;
    rotation << cb * cc, sa * sb * cc - ca * sc, ca * sb * cc + sa * sc,  //
        cb * sc, sa * sb * sc + ca * cc, ca * sb * sc - sa * cc,          //
        0.0 - sb, sa * cb, ca * cb;  // 0.0 - sb: no -0.0 in the matrix of a zero angle
    return with_rotation(rotation, x, y, z);
}

Frame Frame::from_two_vectors(std::array<double, 3> v1, std::array<double, 3> v2) {
    const Vector3 from = direction("from_two_vectors", Vector3(v1[0], v1[1], v1[2]), "the first vector");
    const Vector3 to = direction("from_two_vectors", Vector3(v2[0], v2[1], v2[2]), "the second vector");
    // The shortest rotation; for opposite vectors a half turn about an axis normal to both.
    return with_rotation(Eigen::Quaterniond::FromTwoVectors(from, to).toRotationMatrix(), 0.0, 0.0, 0.0);
}

std::array<double, 16> Frame::to_matrix() const {
    std::array<double, 16> values;
    std::copy(data(), data() + 16, values.begin());
    return values;
}

std::array<double, 6> Frame::to_euler() const {
    const auto& r = linear();
    const double cos_b = std::hypot(r(0, 0), r(1, 0));
    const double b = std::atan2(-r(2, 0), cos_b);
    // With b a quarter turn (gimbal lock) only a - c or a + c is defined; c is then 0.
    const double c = cos_b <= 1e-12 ? 0.0 : std::atan2(r(1, 0), r(0, 0));
    // a from Rz(c)^T R = Ry(b) Rx(a), which stays well-conditioned near the gimbal lock.
    const double sc = std::sin(c), cc = std::cos(c);
    const double a = std::atan2(sc * r(0, 2) - cc * r(1, 2), cc * r(1, 1) - sc * r(0, 1));
    const auto& t = translation();
    return {t.x(), t.y(), t.z(), without_negative_zero(a), without_negative_zero(b), without_negative_zero(c)};
}

Frame Frame::interpolate(double t, const Frame& other) const {
    const Eigen::Quaterniond from(linear()), to(other.linear());
    const Vector3 position = (1.0 - t) * translation() + t * other.translation();
    return with_rotation(from.slerp(t, to).toRotationMatrix(), position.x(), position.y(), position.z());
}

double Frame::translational_distance(const Frame& other) const { return (translation() - other.translation()).norm(); }

double Frame::angular_distance(const Frame& other) const {
    return Eigen::Quaterniond(linear()).angularDistance(Eigen::Quaterniond(other.linear()));
}

}  // namespace kestro
