// Numeric inverse kinematics: Levenberg-Marquardt within the joint limits, with seeded restarts.
#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>

#include "kinematics/chain_motion.hpp"
#include "kinematics/ik_solvers.hpp"

namespace kestro::ik {

namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;
// Each start gets at most this many iterations, though refine usually gives up sooner when a start
// stalls.
constexpr int iterations_per_start = 60;
// This counts every start, including the reference and the perturbed references.
constexpr int starts = 400;
// Perturbed references come first: they find the solutions near the reference before random
// starts find farther ones. Spreads in rad (or m), one per such start.
constexpr double near_spreads[] = {0.2, 0.5, 1.0, 1.5};

}  // namespace

// The rotation part is the angle-axis of target·currentᵀ, so its angle lies in [0, π]. A target
// turned 0.1 rad about z from current gives a tail of (0, 0, 0.1).
Vector6 pose_error(const Frame& target, const Frame& current) {
    Vector6 error;
    error.head<3>() = target.translation() - current.translation();
    const Eigen::AngleAxisd turn(Eigen::Matrix3d(target.linear() * current.linear().transpose()));
    error.tail<3>() = turn.axis() * turn.angle();
    return error;
}

// Position and angle are tested separately, so a tiny angle cannot mask a position error.
bool converged(const Vector6& error) {
    return error.head<3>().norm() <= position_tolerance && error.tail<3>().norm() <= angle_tolerance;
}

// k counts only non-fixed joints, so it matches both the q index and the Jacobian column.
Frame::Transform evaluate(const Problem& problem, const Eigen::VectorXd& q, Jacobian* jacobian) {
    Frame::Transform pose = Frame::Transform::Identity();
    if (jacobian != nullptr) {
        jacobian->resize(6, q.size());
    }
    Eigen::Index k = 0;
    for (const ChainJoint& joint : problem.joints) {
        if (joint.type == JointType::Fixed) {
            detail::apply_joint(pose, joint, 0.0);
            continue;
        }
        if (jacobian != nullptr) {
            // A turning joint's column is a x (tcp - p); its p x a part is known already.
            const Eigen::Vector3d axis = pose.linear() * (joint.origin.linear() * joint.axis);
            if (joint.type == JointType::Prismatic) {
                // A prismatic joint moves the TCP along its axis and adds no rotation.
                jacobian->col(k) << axis, Eigen::Vector3d::Zero();
            } else {
                const Eigen::Vector3d point = pose * joint.origin.translation();
                jacobian->col(k) << point.cross(axis), axis;
            }
        }
        detail::apply_joint(pose, joint, q[k]);
        ++k;
    }
    // The TCP offset is applied after the last joint, so the tcp used below includes it.
    pose = pose * problem.end;
    if (jacobian != nullptr) {
        const Eigen::Vector3d tcp = pose.translation();
        k = 0;
        for (const ChainJoint& joint : problem.joints) {
            if (joint.type == JointType::Revolute || joint.type == JointType::Continuous) {
                jacobian->col(k).head<3>() += jacobian->col(k).tail<3>().cross(tcp);
            }
            // This advances exactly as the first loop did, keeping columns aligned with joints.
            k += joint.type != JointType::Fixed;
        }
    }
    return pose;
}

void project_into_limits(const Problem& problem, Eigen::VectorXd& q) {
    for (Eigen::Index i = 0; i < q.size(); ++i) {
        const double lower = problem.lower[i];
        const double upper = problem.upper[i];
        if (problem.turns[i]) {
            if (q[i] > upper && q[i] - two_pi >= lower) {
                // A turning joint is shifted by whole turns only if one turn back lands at or
                // above the limit it would cross. With limits ±π and q = 7.0, ceil(0.614) = 1
                // gives 0.717. The clamp below catches whatever the shift leaves outside.
                q[i] -= two_pi * std::ceil((q[i] - upper) / two_pi);
            } else if (q[i] < lower && q[i] + two_pi <= upper) {
                q[i] += two_pi * std::ceil((lower - q[i]) / two_pi);
            }
        }
        q[i] = std::clamp(q[i], lower, upper);
    }
}

void nearest_turns(const Problem& problem, Eigen::VectorXd& q) {
    for (Eigen::Index i = 0; i < q.size(); ++i) {
        // Non-finite values are skipped, since their shift by rounding would also be non-finite.
        if (!problem.turns[i] || !std::isfinite(q[i])) {
            continue;
        }
        // This moves q by whole turns to within π of the reference. With reference 0 and q = 6.0,
        // round(−0.955) = −1 gives −0.283. Each candidate must also beat the current q, which
        // updates as it goes, so the closest candidate within the limits wins.
        const double shifted = q[i] + two_pi * std::round((problem.reference[i] - q[i]) / two_pi);
        // The nearest turn may lie outside the limits; the next one towards q may not.
        for (double candidate : {shifted, shifted + two_pi, shifted - two_pi}) {
            if (candidate >= problem.lower[i] && candidate <= problem.upper[i] &&
                std::abs(candidate - problem.reference[i]) < std::abs(q[i] - problem.reference[i])) {
                q[i] = candidate;
            }
        }
    }
}

bool within_limits(const Problem& problem, const Eigen::VectorXd& q, double slack) {
    for (Eigen::Index i = 0; i < q.size(); ++i) {
        // The comparison is negated so that NaN fails the test.
        if (!(q[i] >= problem.lower[i] - slack && q[i] <= problem.upper[i] + slack)) {
            return false;
        }
    }
    return true;
}

bool refine(const Problem& problem, Eigen::VectorXd& q, int max_iterations) {
    Jacobian jacobian(6, q.size());
    // Damping starts small, so the first steps are close to Gauss-Newton.
    Vector6 error = pose_error(problem.target, evaluate(problem, q, &jacobian));
    double cost = error.squaredNorm();
    double damping = 1e-6;
    double cost_before = cost;  // for telling a slow crawl from progress
    Eigen::VectorXd trial(q.size());
    Jacobian trial_jacobian(6, q.size());
    for (int iteration = 0; iteration < max_iterations; ++iteration) {
        if (converged(error)) {
            return true;
        }
        const Eigen::Matrix<double, 6, 6> normal =
            jacobian * jacobian.transpose() + damping * Eigen::Matrix<double, 6, 6>::Identity();
        // The step J^T(JJ^T + λI)^-1 e needs only a 6×6 solve, whatever the number of joints.
        trial = q + jacobian.transpose() * normal.ldlt().solve(error);
        // The trial is projected before it is evaluated, so q never leaves the limits.
        project_into_limits(problem, trial);
        const Vector6 trial_error = pose_error(problem.target, evaluate(problem, trial, &trial_jacobian));
        const double trial_cost = trial_error.squaredNorm();
        if (trial_cost < cost) {
            q = trial;
            error = trial_error;
            cost = trial_cost;
            // On acceptance the trial's Jacobian is reused instead of being recomputed.
            jacobian.swap(trial_jacobian);
            damping = std::max(damping * 0.1, 1e-12);
        } else {
            damping *= 10.0;
            // From 1e-6, nine rejections in a row without a success pass 1e2.
            if (damping > 1e2) {
                return false;  // no step downhill: a local minimum or a limit in the way
            }
        }
        // A start that does not halve its error in eight iterations is caught in a valley.
        if (iteration % 8 == 7) {
            // A cost below 1e-8 is exempt, so a start that is nearly converged keeps iterating.
            if (cost > 0.25 * cost_before && cost > 1e-8) {
                return false;
            }
            cost_before = cost;
        }
    }
    // The last iteration's step has not been checked against the tolerance yet.
    return converged(error);
}

void numeric_starts(const Problem& problem, const std::function<bool(const Eigen::VectorXd&)>& found) {
    const Eigen::Index dof = problem.lower.size();
    // The fixed seed makes each call try the same starts in the same order.
    std::mt19937_64 generator(0x6b6573'74726f'696bULL);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> uniform;
    Eigen::VectorXd start = problem.reference;
    // The reference is brought into the limits first, so the perturbations centre on a reachable
    // configuration.
    project_into_limits(problem, start);
    const Eigen::VectorXd reference = start;
    Eigen::VectorXd q(dof);
    for (int attempt = 0; attempt < starts; ++attempt) {
        if (attempt == 0) {
            q = reference;
        } else if (attempt <= static_cast<int>(std::size(near_spreads))) {
            for (Eigen::Index i = 0; i < dof; ++i) {
                q[i] = reference[i] + near_spreads[attempt - 1] * normal(generator);
            }
        } else {
            for (Eigen::Index i = 0; i < dof; ++i) {
                // Joints that turn more than once around start within one turn of the reference.
                const double lower =
                    problem.turns[i] ? std::max(problem.lower[i], reference[i] - std::numbers::pi) : problem.lower[i];
                const double upper =
                    problem.turns[i] ? std::min(problem.upper[i], reference[i] + std::numbers::pi) : problem.upper[i];
                q[i] = lower + (upper - lower) * uniform(generator);
            }
        }
        // Perturbed starts may fall outside the limits, and refine expects them inside.
        project_into_limits(problem, q);
        if (refine(problem, q, iterations_per_start)) {
            nearest_turns(problem, q);
            if (found(q)) return;
        }
    }
}

}  // namespace kestro::ik
