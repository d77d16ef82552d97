/*
 * Turns a Cartesian path into a timed joint trajectory in two stages. sample_cartesian_path solves
 * inverse kinematics for each track's pose at evenly spaced path fractions, each solve starting
 * from the previous sample, and halves the spacing until neighbouring samples lie no more than
 * max_joint_step apart. The samples become a JointSpline, a not-a-knot cubic spline over path
 * length that records for each joint the largest first, second and third derivative.
 * time_joint_spline turns those bounds into path velocity, acceleration and jerk limits, has
 * time_state_to_state time a one-dimensional motion along the path, and maps each step back to the
 * joints.
 */
#include "engine/cartesian.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include <Eigen/SVD>

#include "core/fail.hpp"
#include "core/text.hpp"
#include "engine/time_parameterisation.hpp"
#include "kestro/core/error.hpp"
#include "kestro/motion/path.hpp"

namespace kestro::engine {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// Newton steps end when a step moves no joint further than this (rad) ...
constexpr double step_converged = 1e-12;
// ... and accept a solution whose pose error is below this (m and rad).
constexpr double pose_accepted = 1e-9;
// A goal joint position counts as reached when the solution at the end lies this close (rad).
constexpr double goal_tolerance = 1e-6;
// A largest neighbour gap that falls by less than this factor when the spacing halves is a jump.
constexpr double jump_ratio = 0.8;

// Translation difference in the first three entries, then the rotation vector (angle times axis)
// of target.linear() times tcp.linear() transposed, the turn that carries the TCP's orientation
// onto the target's; both halves are zero when the poses coincide.
Eigen::Matrix<double, 6, 1> pose_error(const Frame& target, const Frame& tcp) {
    Eigen::Matrix<double, 6, 1> error;
    error.head<3>() = target.translation() - tcp.translation();
    const Eigen::AngleAxisd turn(Eigen::Matrix3d(target.linear() * tcp.linear().transpose()));
    error.tail<3>() = turn.angle() * turn.axis();
    return error;
}

CartesianFailure failure(CartesianFailure::Code code, std::string message) { return {code, std::move(message)}; }

using text::number;

constexpr Failures fail{"planning"};

}  // namespace

// Newton iteration of at most 60 steps from q, each the least-squares, minimum-norm solution of J
// step = error from the SVD. With a reference, the null-space part of the pull towards it is
// added, moving redundant joints without moving the TCP to first order. Returns nullopt on a
// non-finite step or when the final pose error is not within pose_accepted; reference must hold at
// least q.size() values.
std::optional<Config> solve_pose_from(const RobotArm& arm, const Frame& target, Config q, const Config* reference) {
    const std::size_t dof = q.size();
    for (int iteration = 0; iteration < 60; ++iteration) {
        const Eigen::Matrix<double, 6, 1> error = pose_error(target, arm.calculate_tcp(q));
        const Eigen::Matrix<double, 6, Eigen::Dynamic> jacobian = arm.calculate_jacobian(q);
        const Eigen::JacobiSVD<Eigen::MatrixXd> svd(jacobian, Eigen::ComputeThinU | Eigen::ComputeThinV);
        Eigen::VectorXd step = svd.solve(error);
        if (reference != nullptr) {
            Eigen::VectorXd pull(dof);
            for (std::size_t i = 0; i < dof; ++i) pull[i] = (*reference)[i] - q[i];
            // The part of the pull that leaves the TCP where it is.
            step += pull - svd.solve(jacobian * pull);
        }
        // A NaN or infinite entry anywhere in the step ends the solve with no solution.
        const double largest = step.cwiseAbs().maxCoeff();
        if (!std::isfinite(largest)) return std::nullopt;
        // Long steps leave the region where the linearisation holds.
        const double scale = largest > 0.2 ? 0.2 / largest : 1.0;
        // Example: a largest entry of 0.5 rad gives scale 0.4, so the largest joint moves exactly
        // 0.2 rad and the step keeps its direction.
        for (std::size_t i = 0; i < dof; ++i) q[i] += scale * step[i];
        // The test follows the update, so even the last tiny step is applied; if all 60 iterations
        // pass without converging, the pose test below still decides.
        if (largest <= step_converged) break;
    }
    const Eigen::Matrix<double, 6, 1> error = pose_error(target, arm.calculate_tcp(q));
    // Negated comparisons, so that a NaN error is rejected too.
    if (!(error.head<3>().norm() <= pose_accepted) || !(error.tail<3>().norm() <= pose_accepted)) {
        return std::nullopt;
    }
    return q;
}

// Knots are joint vectors at path fractions k / intervals. Joints that no track covers keep their
// start values throughout, because each sample begins as a copy of the previous knot.
std::expected<JointSpline, CartesianFailure> sample_cartesian_path(const CartesianPathRequest& request) {
    const std::size_t dof = request.start.size();
    require_bounds(request.joint_limits, dof, "sample_cartesian_path");
    // The negated comparisons also catch NaN; a malformed length or spacing throws through `fail`
    // instead of returning a planning failure.
    if (!(request.length >= 0.0) || !std::isfinite(request.length) || !(request.max_spacing > 0.0)) {
        fail("sample_cartesian_path", "the length is " + number(request.length) + " and the spacing " +
                                          number(request.max_spacing) +
                                          "; the length must be finite and not negative, the spacing positive");
    }
    for (const CartesianTrack& track : request.tracks) {
        // A track needs an arm, a pose function and, if it has a goal, one goal value per arm
        // joint; its joints offset .. offset + arm dof must fit in the start vector.
        if (track.arm == nullptr || track.offset + track.arm->degrees_of_freedom > dof || !track.pose ||
            (track.goal && track.goal->size() != track.arm->degrees_of_freedom)) {
            fail("sample_cartesian_path", "a track does not fit the joint vector");
        }
    }
    // Checked before any solve, so that a start outside the limits is reported as such and not as
    // a later sample leaving them.
    if (!request.joint_limits.contains(request.start)) {
        return std::unexpected(
            failure(CartesianFailure::Code::OutsideLimits, "the start lies outside the joint limits"));
    }

    // At least 4 intervals, which the spline's not-a-knot system needs. Example: length 3 and
    // spacing 0.5 give 6 intervals; length 1 and spacing 0.5 give 2, raised to 4.
    std::size_t intervals =
        std::max<std::size_t>(4, static_cast<std::size_t>(std::ceil(request.length / request.max_spacing)));
    if (request.length <= reached_pose_tolerance) {
        // No Cartesian motion: Newton steps towards poses that differ from the start by rounding
        // would only add rounding to the joints. Tracks with a goal end in it when the start is
        // the goal's configuration, by the test that accepts the last solution of a longer path.
        Config end = request.start;
        for (const CartesianTrack& track : request.tracks) {
            if (!track.goal) continue;
            const auto first = end.begin() + static_cast<std::ptrdiff_t>(track.offset);
            for (std::size_t i = 0; i < track.goal->size(); ++i) {
                // Every goal joint must lie within goal_tolerance of its start value; the failure
                // reports the largest joint distance over the whole track.
                if (!(std::abs(first[static_cast<std::ptrdiff_t>(i)] - (*track.goal)[i]) <= goal_tolerance)) {
                    const Config here(first, first + static_cast<std::ptrdiff_t>(track.goal->size()));
                    return std::unexpected(failure(CartesianFailure::Code::InverseKinematics,
                                                   "the goal pose is the start pose, but the goal's joint "
                                                   "configuration is not the start's (" +
                                                       number(max_joint_distance(here, *track.goal)) + " rad apart)"));
                }
            }
            // The goal's joints replace the start's in `end`, so the last knot is the goal
            // exactly.
            std::copy(track.goal->begin(), track.goal->end(), first);
        }
        std::vector<Config> knots(intervals + 1, request.start);
        knots.back() = end;
        // With a zero length the spline evaluates to the start everywhere; time_joint_spline then
        // steps onto `end` when it differs.
        if (reached(request.start, end)) return JointSpline(0.0, std::move(knots));
        // Goal joints a little more than rounding away, on a pose that does not move: the joint-
        // space line to them, parametrised by the largest joint's travel and timed as any path,
        // as a joint motion would take them.
        const double travel = max_joint_distance(request.start, end);
        for (std::size_t k = 1; k < intervals; ++k) {
            const double u = static_cast<double>(k) / static_cast<double>(intervals);
            // Knot k is the start moved k / intervals of the way to end; the last knot already is
            // end.
            for (std::size_t i = 0; i < dof; ++i) knots[k][i] += u * (end[i] - request.start[i]);
        }
        // The largest joint's travel is the path length, so the parameter advances at that joint's
        // rate.
        return JointSpline(travel, std::move(knots));
    }
    // Infinite, so that the first pass can never be judged a jump.
    double previous_gap = infinity;
    while (true) {
        // Example: starting at 6 intervals, passes of 6, 12 and 24 are tried; with max_samples 40
        // the next pass, 48, is refused.
        if (intervals > request.max_samples) {
            return std::unexpected(failure(CartesianFailure::Code::InverseKinematics,
                                           "the path needs more than " + std::to_string(request.max_samples) +
                                               " inverse-kinematics samples"));
        }
        std::vector<Config> knots;
        knots.reserve(intervals + 1);
        knots.push_back(request.start);
        // Largest joint step between neighbouring knots of this pass, and the path fraction at
        // which it ends.
        double gap = 0.0;
        double gap_at = 0.0;
        for (std::size_t k = 1; k <= intervals; ++k) {
            const double u = static_cast<double>(k) / static_cast<double>(intervals);
            // A clock read costs next to nothing beside a sample's inverse kinematics.
            if (request.deadline.expired()) {
                return std::unexpected(
                    failure(CartesianFailure::Code::OutOfTime,
                            "the calculation budget ended at " + number(u * 100.0) + " % of the path"));
            }
            // Each sample starts from the previous knot, so every Newton solve begins near the
            // last solution.
            Config q = knots.back();
            for (const CartesianTrack& track : request.tracks) {
                const std::size_t n = track.arm->degrees_of_freedom;
                const auto first = q.begin() + static_cast<std::ptrdiff_t>(track.offset);
                Config previous(first, first + static_cast<std::ptrdiff_t>(n));
                // With a goal, redundant arms are guided along the joint-space line to it, so that
                // they arrive there; otherwise they stay as close as they can to where they were.
                Config reference = previous;
                if (track.goal) {
                    for (std::size_t i = 0; i < n; ++i) {
                        // Example: start value 1.0, goal 2.0 and u = 0.25 give reference 1.25.
                        const double from = request.start[track.offset + i];
                        reference[i] = from + u * ((*track.goal)[i] - from);
                    }
                }
                const Frame target = track.pose(u);
                auto solution = solve_pose_from(*track.arm, target, previous, &reference);
                if (!solution) {
                    return std::unexpected(failure(CartesianFailure::Code::InverseKinematics,
                                                   "no inverse-kinematics solution near the previous one at " +
                                                       number(u * 100.0) + " % of the path"));
                }
                // On the last sample a goal track must land within goal_tolerance of its goal in
                // every joint; the message numbers joints from 1 and prints both values with
                // enough digits to tell them apart. On success the solution is replaced by the
                // goal exactly.
                if (k == intervals && track.goal) {
                    for (std::size_t i = 0; i < n; ++i) {
                        if (std::abs((*solution)[i] - (*track.goal)[i]) > goal_tolerance) {
                            const text::Apart shown = text::apart((*solution)[i], (*track.goal)[i]);
                            return std::unexpected(
                                failure(CartesianFailure::Code::InverseKinematics,
                                        "the path reaches the goal pose in another joint configuration than the goal's "
                                        "(joint " +
                                            std::to_string(i + 1) + " ends at " + shown.value + " instead of " +
                                            shown.bound + ")"));
                        }
                    }
                    *solution = *track.goal;
                }
                // Each track reads and writes only its own slice of q.
                std::copy(solution->begin(), solution->end(), first);
            }
            // The whole joint vector is checked once per sample, after every track has been
            // solved.
            if (!request.joint_limits.contains(q)) {
                return std::unexpected(failure(CartesianFailure::Code::OutsideLimits,
                                               "the path leaves the joint limits at " + number(u * 100.0) + " %"));
            }
            const double step = max_joint_distance(q, knots.back());
            if (step > gap) {
                gap = step;
                gap_at = u;
            }
            knots.push_back(std::move(q));
        }
        // Fine enough: the knots become a spline whose parameter runs over the Cartesian length.
        if (gap <= request.max_joint_step) {
            return JointSpline(request.length, std::move(knots));
        }
        // Halving the spacing of a smooth path roughly halves the largest gap, so a gap above 0.8
        // of the previous one counts as a jump. Example: 0.3 rad then 0.15 continues, as 0.15 <=
        // 0.24; 0.3 then 0.28 fails.
        if (gap > jump_ratio * previous_gap) {
            return std::unexpected(failure(CartesianFailure::Code::InverseKinematics,
                                           "the joints jump by " + number(gap) + " rad near " + number(gap_at * 100.0) +
                                               " % of the path (a singularity or "
                                               "another solution branch)"));
        }
        previous_gap = gap;
        // Each pass solves the whole path again from the start; no samples of the previous pass
        // are reused.
        intervals *= 2;
    }
}

// Cubic spline through equally spaced knots over [0, length], held as the second derivatives M at
// the knots, plus bounds d1, d2 and d3 per joint on |q'|, |q''| and |q'''| over the whole range.
// knots must not be empty.
JointSpline::JointSpline(double length, std::vector<Config> knots)
    : length_(length), dof_(knots.front().size()), knots_(std::move(knots)) {
    const std::size_t n = knots_.size() - 1;  // intervals, at least 4
    h_ = length_ / static_cast<double>(n);
    second_.assign(n + 1, Config(dof_, 0.0));
    d1_.assign(dof_, 0.0);
    d2_.assign(dof_, 0.0);
    d3_.assign(dof_, 0.0);
    // Fewer than 4 intervals also skip the solve, leaving M and every bound at zero.
    if (n < 4 || !(h_ > 0.0)) {
        // Nothing to join: a path without length stands still.
        return;
    }
    // Not-a-knot conditions (q''' continuous at the second and the last but one knot); on an even
    // grid they fix M[1] and M[n-1] directly and leave a tridiagonal system for the rest.
    std::vector<double> rhs(n + 1), c(n + 1), d(n + 1);
    for (std::size_t j = 0; j < dof_; ++j) {
        auto y = [&](std::size_t i) { return knots_[i][j]; };
        // The uniform-spline equations M[i-1] + 4 M[i] + M[i+1] = 6 / h^2 (y[i-1] - 2 y[i] +
        // y[i+1]) for the interior knots.
        for (std::size_t i = 1; i < n; ++i) rhs[i] = 6.0 / (h_ * h_) * (y(i - 1) - 2.0 * y(i) + y(i + 1));
        std::vector<double> m(n + 1, 0.0);
        // Not-a-knot gives M[0] = 2 M[1] - M[2]; substituted into the first equation it leaves 6
        // M[1] = rhs[1], and likewise at the other end.
        m[1] = rhs[1] / 6.0;
        m[n - 1] = rhs[n - 1] / 6.0;
        // Thomas algorithm on M[i-1] + 4 M[i] + M[i+1] = rhs[i], i = 2 .. n-2.
        const std::size_t lo = 2, hi = n - 2;
        if (lo <= hi) {
            for (std::size_t i = lo; i <= hi; ++i) {
                double r = rhs[i];
                // M[1] and M[n-1] are known, so they move to the right-hand side of the first and
                // last row.
                if (i == lo) r -= m[1];
                if (i == hi) r -= m[n - 1];
                // Forward sweep: b is the diagonal after elimination, c and d the scaled
                // super-diagonal and right-hand side. For n = 4 there is one row: M[2] = (rhs[2] -
                // M[1] - M[3]) / 4.
                const double b = 4.0 - (i > lo ? c[i - 1] : 0.0);
                c[i] = 1.0 / b;
                d[i] = (r - (i > lo ? d[i - 1] : 0.0)) / b;
            }
            m[hi] = d[hi];
            // Back substitution from hi - 1 down to lo; the post-decrement test stops at lo
            // without the unsigned index wrapping.
            for (std::size_t i = hi; i-- > lo;) m[i] = d[i] - c[i] * m[i + 1];
        }
        // The end values extend M linearly, as not-a-knot requires.
        m[0] = 2.0 * m[1] - m[2];
        m[n] = 2.0 * m[n - 1] - m[n - 2];
        for (std::size_t i = 0; i <= n; ++i) {
            second_[i][j] = m[i];
            // q'' is linear between knots, so its largest magnitude lies at a knot.
            d2_[j] = std::max(d2_[j], std::abs(m[i]));
        }
        for (std::size_t i = 0; i < n; ++i) {
            const double slope = (y(i + 1) - y(i)) / h_ - (m[i + 1] - m[i]) * h_ / 6.0;
            // q''' is constant on each interval.
            d3_[j] = std::max(d3_[j], std::abs(m[i + 1] - m[i]) / h_);
            auto derivative = [&](double b) {  // b = s - x_i
                const double a = h_ - b;
                return -m[i] * a * a / (2.0 * h_) + m[i + 1] * b * b / (2.0 * h_) + slope;
            };
            double largest = std::max(std::abs(derivative(0.0)), std::abs(derivative(h_)));
            // q' is quadratic on the interval, with its extremum where q'' is zero, at fraction t
            // = M[i] / (M[i] - M[i+1]); that point is inside only when M changes sign. Example:
            // M[i] = 2 and M[i+1] = -2 give t = 0.5.
            if ((m[i] > 0.0) != (m[i + 1] > 0.0) && m[i] != m[i + 1]) {
                const double t = m[i] / (m[i] - m[i + 1]);
                if (t > 0.0 && t < 1.0) largest = std::max(largest, std::abs(derivative(t * h_)));
            }
            d1_[j] = std::max(d1_[j], largest);
        }
    }
}

void JointSpline::evaluate(double s, Config& q, Config& dq, Config& ddq) const {
    q.resize(dof_), dq.resize(dof_), ddq.resize(dof_);
    const std::size_t n = knots_.size() - 1;
    // A spline without positive spacing is its first knot at rest.
    if (!(h_ > 0.0)) {
        q = knots_.front();
        std::fill(dq.begin(), dq.end(), 0.0);
        std::fill(ddq.begin(), ddq.end(), 0.0);
        return;
    }
    s = std::clamp(s, 0.0, length_);
    // The min keeps s = length in the last interval. Example: length 1 and 4 intervals give h =
    // 0.25; s = 1 gives index 4, lowered to 3, with b = 0.25 and a = 0, so q is the last knot.
    const std::size_t i = std::min(n - 1, static_cast<std::size_t>(s / h_));
    const double b = s - static_cast<double>(i) * h_;
    const double a = h_ - b;
    for (std::size_t j = 0; j < dof_; ++j) {
        const double m0 = second_[i][j], m1 = second_[i + 1][j];
        const double y0 = knots_[i][j], y1 = knots_[i + 1][j];
        q[j] = (m0 * a * a * a + m1 * b * b * b) / (6.0 * h_) + (y0 / h_ - m0 * h_ / 6.0) * a +
               (y1 / h_ - m1 * h_ / 6.0) * b;
        dq[j] = (-m0 * a * a + m1 * b * b) / (2.0 * h_) + (y1 - y0) / h_ - (m1 - m0) * h_ / 6.0;
        ddq[j] = (m0 * a + m1 * b) / h_;
    }
}

// Highest path speed v that keeps v d1 within max_velocity, v^2 d2 within half of max_acceleration
// and v^3 d3 within a third of max_jerk; the rest of each budget is left to path acceleration and
// jerk. Joints with a zero bound impose nothing, so a spline that moves no joint gives infinity.
// Example: d1 = 2 and max_velocity 1 give 0.5.
double JointSpline::feasible_velocity(const KinematicLimits& limits) const {
    double velocity = infinity;
    for (std::size_t j = 0; j < dof_; ++j) {
        if (d1_[j] > 0.0) velocity = std::min(velocity, limits.max_velocity[j] / d1_[j]);
        if (d2_[j] > 0.0) velocity = std::min(velocity, std::sqrt(limits.max_acceleration[j] / (2.0 * d2_[j])));
        if (d3_[j] > 0.0) velocity = std::min(velocity, std::cbrt(limits.max_jerk[j] / (3.0 * d3_[j])));
    }
    return velocity;
}

// Times the spline with a one-dimensional profile in path length and maps each step into joint
// space. top_velocity, when given, receives the profile's largest path velocity, or 0 when the
// path stands still.
std::expected<Trajectory, std::string> time_joint_spline(const JointSpline& spline, const KinematicLimits& limits,
                                                         double delta_time, std::optional<double> velocity,
                                                         double* top_velocity) {
    const std::size_t dof = spline.dof();
    if (top_velocity != nullptr) *top_velocity = 0.0;
    require_limits(limits, dof, "time_joint_spline");
    double v = spline.feasible_velocity(limits);
    // A requested velocity can only lower the feasible one.
    if (velocity) v = std::min(v, *velocity);
    const auto standing = [&] {
        Trajectory trajectory(dof);
        trajectory.times = {0.0};
        trajectory.positions = {spline.knots().front()};
        trajectory.velocities = {Config(dof, 0.0)};
        trajectory.accelerations = {Config(dof, 0.0)};
        return trajectory;
    };
    if (!(spline.length() > 0.0) || !std::isfinite(v)) {
        // No joint moves along the path (or it has no length).
        Trajectory trajectory = standing();
        const Config &first = spline.knots().front(), &last = spline.knots().back();
        // Exactly equal ends give the single standing step; ends further apart than `reached`
        // allows are an error.
        if (first == last) return trajectory;
        if (!reached(first, last)) {
            return std::unexpected(std::string("the path has no length but its ends differ"));
        }
        // Ends apart by rounding: one step onto the exact end.
        trajectory.times.push_back(delta_time);
        trajectory.positions.push_back(last);
        trajectory.velocities.push_back(Config(dof, 0.0));
        trajectory.accelerations.push_back(Config(dof, 0.0));
        trajectory.duration = delta_time;
        return trajectory;
    }
    if (!(v > 0.0)) return std::unexpected(std::string("the path allows no velocity above zero"));
    double a = infinity, j = infinity;
    const Config &d1 = spline.max_d1(), &d2 = spline.max_d2(), &d3 = spline.max_d3();
    for (std::size_t i = 0; i < dof; ++i) {
        // Joint acceleration is q' s'' + q'' s'^2, so s'' <= (max_acceleration - d2 v^2) / d1.
        // Joint jerk contains 3 q'' s' s'', which the second bound keeps within a third of
        // max_jerk.
        if (d1[i] > 0.0) a = std::min(a, (limits.max_acceleration[i] - d2[i] * v * v) / d1[i]);
        if (d2[i] > 0.0) a = std::min(a, limits.max_jerk[i] / (9.0 * d2[i] * v));
    }
    for (std::size_t i = 0; i < dof; ++i) {
        // The path jerk gets what remains of each joint's jerk after the 3 d2 v a and d3 v^3
        // terms. If no joint has a positive d1, a and j stay infinite, which the check below
        // refuses.
        if (d1[i] > 0.0) j = std::min(j, (limits.max_jerk[i] - 3.0 * d2[i] * v * a - d3[i] * v * v * v) / d1[i]);
    }
    if (!(a > 0.0) || !(j > 0.0) || !std::isfinite(a) || !std::isfinite(j)) {
        return std::unexpected(std::string("no path acceleration or jerk keeps the joint limits"));
    }
    // Limits for one degree of freedom: the position along the path.
    const KinematicLimits path_limits{{v}, {a}, {j}};
    // A profile from s = 0 to s = length under the path limits, with step delta_time.
    auto profile = time_state_to_state({{0.0}, {}, {}}, {{spline.length()}, {}, {}}, {}, path_limits, delta_time);
    if (!profile) return std::unexpected(profile.error().message);

    const std::size_t steps = profile->size();
    Trajectory trajectory(dof);
    trajectory.times = profile->times;
    trajectory.duration = profile->duration;
    trajectory.positions.resize(steps);
    trajectory.velocities.resize(steps);
    trajectory.accelerations.resize(steps);
    Config dq, ddq;
    for (std::size_t k = 0; k < steps; ++k) {
        const double s = profile->positions[k][0], ds = profile->velocities[k][0], dds = profile->accelerations[k][0];
        if (top_velocity != nullptr) *top_velocity = std::max(*top_velocity, ds);
        Config& q = trajectory.positions[k];
        Config& vq = trajectory.velocities[k];
        Config& aq = trajectory.accelerations[k];
        spline.evaluate(s, q, dq, ddq);
        vq.resize(dof), aq.resize(dof);
        for (std::size_t i = 0; i < dof; ++i) {
            // Chain rule: joint velocity is q' s' and joint acceleration is q' s'' + q'' s'^2.
            vq[i] = dq[i] * ds;
            aq[i] = dq[i] * dds + ddq[i] * ds * ds;
        }
    }
    // The ends are pinned to the exact knots and set at rest, so that evaluation rounding does not
    // move where the trajectory starts and ends.
    trajectory.positions.front() = spline.knots().front();
    trajectory.positions.back() = spline.knots().back();
    for (const std::size_t k : {std::size_t{0}, steps - 1}) {
        std::fill(trajectory.velocities[k].begin(), trajectory.velocities[k].end(), 0.0);
        std::fill(trajectory.accelerations[k].begin(), trajectory.accelerations[k].end(), 0.0);
    }
    return trajectory;
}

}  // namespace kestro::engine
