#pragma once

#include <array>

#include <Eigen/Geometry>

namespace kestro {

// A rigid transform in 3-D space: the 4x4 homogeneous matrix of an Eigen isometry,
// stored column by column.
class Frame : public Eigen::Transform<double, 3, Eigen::Isometry, Eigen::ColMajor> {
public:
    using Transform = Eigen::Transform<double, 3, Eigen::Isometry, Eigen::ColMajor>;

    // Eigen leaves a default-built transform uninitialised; a Frame starts as the identity.
    Frame() : Transform(Transform::Identity()) {}
    Frame(const Transform& transform) : Transform(transform) {}  // NOLINT: implicit by design

    static Frame Identity() { return Frame(); }
    static Frame from_matrix(const std::array<double, 16>& data);
    static Frame from_translation(double x, double y, double z);
    static Frame from_quaternion(double x, double y, double z, double qw, double qx, double qy, double qz);
    static Frame from_euler(double x, double y, double z, double a, double b, double c);
    static Frame from_two_vectors(std::array<double, 3> v1, std::array<double, 3> v2);

    std::array<double, 16> to_matrix() const;
    std::array<double, 6> to_euler() const;

    Frame interpolate(double t, const Frame& other) const;
    double translational_distance(const Frame& other) const;
    double angular_distance(const Frame& other) const;
};

// A Cartesian velocity: x, y, z, then the angular velocities rx, ry, rz.
class Twist : public Eigen::Matrix<double, 6, 1, Eigen::ColMajor, 6, 1> {
public:
    using Vector = Eigen::Matrix<double, 6, 1, Eigen::ColMajor, 6, 1>;

    Twist() : Vector(Vector::Zero()) {}
    Twist(double x, double y, double z, double rx, double ry, double rz) : Vector() { *this << x, y, z, rx, ry, rz; }
};

}  // namespace kestro
