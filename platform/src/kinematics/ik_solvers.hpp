#pragma once

// The inverse-kinematics solvers behind RobotArm::inverse_kinematics. They work in the arm's base
// frame, on a chain that ends at the TCP, and hold no state between calls.
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "kestro/robots/robot.hpp"

namespace kestro::ik {

using Vector6 = Eigen::Matrix<double, 6, 1>;
using Jacobian = Eigen::Matrix<double, 6, Eigen::Dynamic>;

// What the solvers solve: the arm's joints, its TCP in the last link, its limits and the target.
struct Problem {
    const std::vector<ChainJoint>& joints;
    Frame end;              // the TCP in the last link's frame
    Frame target;           // the TCP's wanted pose in the base frame
    Eigen::VectorXd lower;  // one per degree of freedom
    Eigen::VectorXd upper;
    std::vector<bool> turns;    // per degree of freedom: revolute or continuous (a 2 pi shift is the same pose)
    Eigen::VectorXd reference;  // the configuration the answer should lie near

    std::size_t dof() const { return static_cast<std::size_t>(lower.size()); }
};

// Solutions are polished until the pose error is below these; the public promise is ten times
// looser, so that a solution checked again in world coordinates still keeps it.
inline constexpr double position_tolerance = 1e-9;  // m
inline constexpr double angle_tolerance = 1e-9;     // rad
inline constexpr double accepted_position_error = 1e-7;
inline constexpr double accepted_angle_error = 1e-7;

// Linear error, then the rotation vector that turns `current` into `target`, both in the base frame.
Vector6 pose_error(const Frame& target, const Frame& current);
bool converged(const Vector6& error);

// The TCP at q, and when `jacobian` is given the geometric Jacobian there, in the base frame.
Frame::Transform evaluate(const Problem& problem, const Eigen::VectorXd& q, Jacobian* jacobian);

// Brings q into the limits, by whole turns where a joint allows, else by clamping.
void project_into_limits(const Problem& problem, Eigen::VectorXd& q);
// Shifts revolute joints by whole turns towards the reference while they stay within limits.
void nearest_turns(const Problem& problem, Eigen::VectorXd& q);
// `slack` admits values that far outside, for raw closed-form answers that polishing will settle.
bool within_limits(const Problem& problem, const Eigen::VectorXd& q, double slack = 0.0);

// Levenberg-Marquardt from q, kept within the limits. True when q now reaches the target.
bool refine(const Problem& problem, Eigen::VectorXd& q, int max_iterations);

// Seeded restarts of `refine`: the reference first, then perturbations of it, then random
// configurations, all from a generator seeded afresh on each call. `found` sees each start's
// solution (turned nearest the reference) in that order and returns true to stop.
void numeric_starts(const Problem& problem, const std::function<bool(const Eigen::VectorXd&)>& found);

// Every closed-form solution branch, for arms whose geometry has one (three parallel middle axes
// with a wrist at the end, or a spherical wrist behind two parallel axes); raw, before limits
// and polishing. nullopt when the chain has no such structure.
std::optional<std::vector<Eigen::VectorXd>> solve_analytic(const Problem& problem);

// Distinct solutions within the limits that `reaches` accepts, at most `limit`: first the one a
// single answer would be (the nearest closed-form branch, else the first numeric start's), then
// the others, nearest the reference first. The numeric solver's further starts stand in for
// branches on chains without a closed form.
using Acceptance = std::function<bool(const Eigen::VectorXd&)>;
std::vector<Eigen::VectorXd> solutions(const Problem& problem, const Acceptance& reaches, std::size_t limit);

}  // namespace kestro::ik
