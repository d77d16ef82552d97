#pragma once
// Cartesian motions: the TCP of one or more arms along given pose curves, through inverse
// kinematics sample by sample, then timed so that the joints stay on the sampled joint path.
//
// 1. `sample_cartesian_path` solves the poses at evenly spaced values of the path parameter, each
//    by Newton steps from the previous solution (least-squares steps with the joint-space
//    reference as secondary goal in the null space of redundant arms), and doubles the number of
//    samples while neighbouring solutions lie more than `max_joint_step` apart. A gap that does
//    not shrink when the spacing halves is a jump to another solution branch (or a singularity):
//    a failure. The solutions are joined by a not-a-knot cubic spline per joint, q(s), which is
//    twice continuously differentiable and passes through every solution.
// 2. `time_joint_spline` runs a jerk-limited, rest-to-rest profile s(t) (Ruckig, one degree of
//    freedom, whole time steps) along the spline. With bounds D1, D2, D3 of |q'|, |q''|, |q'''|
//    over the spline, the joint velocity q' s', acceleration q' s'' + q'' s'^2 and jerk
//    q' s''' + 3 q'' s' s'' + q''' s'^3 stay within the joint limits when the path limits V, A, J
//    satisfy, per joint: D1 V <= v_max, D1 A + D2 V^2 <= a_max, D1 J + 3 D2 V A + D3 V^3 <= j_max.
//    V is at most the feasible path velocity (v_max / D1, sqrt(a_max / (2 D2)),
//    cbrt(j_max / (3 D3)), the smallest over the joints), A and J take what the budget leaves.
//    Every sample lies on the spline, so the executed path is the sampled one.
//
// A request no longer than reached_pose_tolerance moves no TCP: every solution is the start, and a
// track's goal joints are its end when the start is their configuration (within 1e-6 rad, as for
// the last solution of a longer path). Ends that are not `reached` are then joined by the
// joint-space line, whose length is the largest joint's travel.
//
// Nothing is static or shared; calls may run on any number of threads at once.

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/deadline.hpp"
#include "engine/joint_space.hpp"
#include "kestro/robots/robot.hpp"
#include "kestro/scene/frame.hpp"
#include "kestro/scene/trajectory.hpp"

namespace kestro::engine {

// One arm's part of a Cartesian motion.
struct CartesianTrack {
    const RobotArm* arm = nullptr;
    std::size_t offset = 0;               // index of the arm's first joint in the joint vector
    std::function<Frame(double u)> pose;  // u in [0, 1]; pose(0) is the arm's TCP at the start
    std::optional<Config> goal;           // the arm's joints at u = 1, when they are given
};

struct CartesianPathRequest {
    std::vector<CartesianTrack> tracks;
    Config start;                  // the whole joint vector at u = 0
    double length = 0.0;           // the path parameter s = u * length (m, or rad for pure turns)
    JointBounds joint_limits;      // of the whole joint vector
    double max_spacing = 1e-3;     // s between neighbouring solutions, at most
    double max_joint_step = 0.02;  // rad between neighbouring solutions before the spacing halves
    std::size_t max_samples = 1 << 16;
    Deadline deadline;  // the call's budget: sampling gives up there
};

struct CartesianFailure {
    enum class Code {
        InverseKinematics,  // a pose without a solution, a jump, or a goal on another branch
        OutsideLimits,      // the path leaves the joint limits
        OutOfTime,          // the deadline passed before the path was sampled
    };
    Code code;
    std::string message;
};

// The sampled joint path and its spline.
class JointSpline {
public:
    JointSpline() = default;
    JointSpline(double length, std::vector<Config> knots);

    double length() const { return length_; }
    std::size_t dof() const { return dof_; }
    const std::vector<Config>& knots() const { return knots_; }  // the solutions, in order
    // q, q' and q'' at s (clamped to [0, length]).
    void evaluate(double s, Config& q, Config& dq, Config& ddq) const;
    // Per joint: the largest |q'|, |q''| and |q'''| over the spline.
    const Config& max_d1() const { return d1_; }
    const Config& max_d2() const { return d2_; }
    const Config& max_d3() const { return d3_; }
    // The largest path velocity (s per second) the limits allow at a constant path speed with room
    // for the profile's ramps (see above); infinite when no joint moves.
    double feasible_velocity(const KinematicLimits& limits) const;

private:
    double length_ = 0.0;
    double h_ = 0.0;
    std::size_t dof_ = 0;
    std::vector<Config> knots_;
    std::vector<Config> second_;  // q'' at each knot
    Config d1_, d2_, d3_;
};

std::expected<JointSpline, CartesianFailure> sample_cartesian_path(const CartesianPathRequest& request);

// Rest to rest along the spline; the path velocity never exceeds `velocity` (s per second; none:
// the feasible velocity). A velocity above the feasible one is lowered to it. The first and last
// samples are the spline's first and last knots exactly (a spline without length: one sample, or
// one step when its ends lie within reached_tolerance); `top_velocity`, when given, learns the
// largest path velocity the samples reach (0 when the joints stand still). Throws KestroError on
// malformed limits.
std::expected<Trajectory, std::string> time_joint_spline(const JointSpline& spline, const KinematicLimits& limits,
                                                         double delta_time, std::optional<double> velocity = {},
                                                         double* top_velocity = nullptr);

// Newton steps from `q` to a joint position whose TCP is `target` (within 1e-9 m and rad), the
// null-space steps pulling towards `reference` when given. None when the steps do not get there.
std::optional<Config> solve_pose_from(const RobotArm& arm, const Frame& target, Config q,
                                      const Config* reference = nullptr);

}  // namespace kestro::engine
