// Numeric inverse kinematics: damped least squares from the reference, then seeded restarts.
#include <cmath>
#include <limits>
#include <algorithm>
#include <random>

#include "kestro/error.hpp"
#include "kestro/robot.hpp"
#include "kestro/waypoint.hpp"

namespace kestro {

namespace {

constexpr double position_tolerance = 1e-7;  // m, a tenth of what is promised
constexpr double angle_tolerance = 1e-7;     // rad
// Each start runs at most 100 damped steps. There are restarts + 1 = 33 starts in all, the first
// from the reference.
constexpr int iterations_per_start = 100;
constexpr int restarts = 32;

using Vector6 = Eigen::Matrix<double, 6, 1>;

// Six-vector from current to target: the position difference, then the rotation target·currentᵀ as
// axis times angle, with the angle between 0 and π.
Vector6 pose_error(const Frame& target, const Frame& current) {
    Vector6 error;
    error.head<3>() = target.translation() - current.translation();
    const Eigen::AngleAxisd turn(target.linear() * current.linear().transpose());
    error.tail<3>() = turn.axis() * turn.angle();
    return error;
}

// Position and orientation must each meet their own tolerance; a small error in one does not make
// up for the other.
bool close_enough(const Vector6& error) {
    return error.head<3>().norm() <= position_tolerance && error.tail<3>().norm() <= angle_tolerance;
}

bool within_limits(const std::vector<double>& q, const std::vector<double>& lower, const std::vector<double>& upper) {
    for (std::size_t i = 0; i < q.size(); ++i) {
        if (!(q[i] >= lower[i] && q[i] <= upper[i])) {
            return false;
        }
    }
    return true;
}

double distance_squared(const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    }
    return sum;
}

}  // namespace

std::optional<std::vector<double>> RobotArm::inverse_kinematics(const CartesianWaypoint& waypoint) const {
    return inverse_kinematics(waypoint.position, waypoint.reference_config);
}

std::optional<std::vector<double>> RobotArm::inverse_kinematics(
    const Frame& tcp, const std::optional<std::vector<double>>& reference_config) const {
    const std::size_t dof = degrees_of_freedom;
    if (min_position.size() != dof || max_position.size() != dof) {
        throw KestroError("robot", "the joint limits do not have one value per degree of freedom");
    }
    // Without a reference the default position is used. Either way each value is clamped into the
    // limits before it seeds the first start.
    std::vector<double> reference = reference_config.value_or(default_position);
    if (reference.size() != dof) {
        throw KestroError("robot", "the reference configuration has " + std::to_string(reference.size()) +
                                       " values, the robot has " + std::to_string(dof) + " degrees of freedom");
    }
    for (std::size_t i = 0; i < dof; ++i) {
        reference[i] = std::clamp(reference[i], min_position[i], max_position[i]);
    }

    // A fixed seed makes the restarts, and so the result, the same on every call with the same
    // input.
    std::mt19937 generator(0x6b657374u);
    std::optional<std::vector<double>> best;
    std::vector<double> q = reference;
    // Stops after the first start that reaches the pose within limits; returns nullopt when all 33
    // starts fail.
    for (int start = 0; start <= restarts; ++start) {
        if (start > 0) {
            for (std::size_t i = 0; i < dof; ++i) {
                q[i] = std::uniform_real_distribution<double>(min_position[i], max_position[i])(generator);
            }
        }
        double damping = 1e-3;
        for (int iteration = 0; iteration < iterations_per_start; ++iteration) {
            const Vector6 error = pose_error(tcp, calculate_tcp(q));
            if (close_enough(error)) {
                if (within_limits(q, min_position, max_position) &&
                    (!best || distance_squared(q, reference) < distance_squared(*best, reference))) {
                    best = q;
                }
                break;
            }
            const auto jacobian = calculate_jacobian(q);
            // Damped least squares: step = Jᵀ(JJᵀ + λ²I)⁻¹e with λ = 1e-3, so the λ² = 1e-6 term
            // keeps the 6×6 system solvable near singular poses.
            const Eigen::MatrixXd jjt = jacobian * jacobian.transpose() + damping * damping * Eigen::MatrixXd::Identity(6, 6);
            const Eigen::VectorXd step = jacobian.transpose() * jjt.ldlt().solve(error);
            for (std::size_t i = 0; i < dof; ++i) {
                // Every step is clamped into the limits, so the iterate never leaves them.
                q[i] = std::clamp(q[i] + step[i], min_position[i], max_position[i]);
            }
        }
        if (best) {
            break;
        }
    }
    return best;
}

}  // namespace kestro
