// Closed-form inverse kinematics for six-axis arms, from the chain's own geometry.
//
// The chain is written as a product of exponentials: each joint is a screw (axis w through
// point r) taken at the zero configuration, and the TCP is T(q) = e^(s1 q1) ... e^(s6 q6) M.
// Two structures are recognised:
//  - a spherical wrist: axes 4, 5 and 6 meet in one point and axes 2 and 3 are parallel
//    (ABB, Fanuc, Kuka KR, Yaskawa GP, Meca500);
//  - three parallel middle axes with axes 5 and 6 meeting (Universal Robots' layout).
// Both reduce to rotations about single axes ("subproblems"), each with at most two answers,
// so that up to eight branches come out.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "kinematics/ik_solvers.hpp"

namespace kestro::ik {

namespace {

using Vector3 = Eigen::Vector3d;
using Matrix3 = Eigen::Matrix3d;

constexpr double geometry_tolerance = 1e-9;  // for parallel axes and meeting points, in rad or m

struct Screw {
    Vector3 axis;   // unit direction at the zero configuration
    Vector3 point;  // a point of the axis at the zero configuration
};

Matrix3 rotation(const Vector3& axis, double angle) { return Eigen::AngleAxisd(angle, axis).toRotationMatrix(); }

// The rigid motion of turning by `angle` about the screw.
Frame::Transform motion(const Screw& screw, double angle) {
    Frame::Transform result = Frame::Transform::Identity();
    result.linear() = rotation(screw.axis, angle);
    result.translation() = screw.point - result.linear() * screw.point;
    return result;
}

bool parallel(const Vector3& a, const Vector3& b) { return a.cross(b).norm() <= geometry_tolerance; }

// The point where two lines meet, if they do (and are not parallel).
std::optional<Vector3> meeting_point(const Screw& a, const Screw& b) {
    const Vector3 normal = a.axis.cross(b.axis);
    const double n2 = normal.squaredNorm();
    if (n2 <= geometry_tolerance * geometry_tolerance) {
        return std::nullopt;
    }
    const Vector3 d = b.point - a.point;
    if (std::abs(d.dot(normal)) / std::sqrt(n2) > geometry_tolerance) {
        return std::nullopt;  // skew lines
    }
    const double t = d.cross(b.axis).dot(normal) / n2;
    return Vector3(a.point + t * a.axis);
}

bool on_line(const Screw& line, const Vector3& point) {
    return (point - line.point).cross(line.axis).norm() <= geometry_tolerance;
}

// The angle that turns u about `axis` onto v, both taken perpendicular to the axis. Degenerate
// (either on the axis) yields `fallback`.
double turn_onto(const Vector3& axis, const Vector3& u, const Vector3& v, double fallback) {
    const Vector3 up = u - axis * axis.dot(u);
    const Vector3 vp = v - axis * axis.dot(v);
    if (up.norm() <= geometry_tolerance || vp.norm() <= geometry_tolerance) {
        return fallback;
    }
    return std::atan2(axis.dot(up.cross(vp)), up.dot(vp));
}

// The angles t for which d . (Rot(axis, t) u) = c: none, one or two. When every angle does
// (u along the axis, or d along it), `fallback` stands for them.
struct Angles {
    std::array<double, 2> values{};
    int count = 0;
};

Angles turn_to_projection(const Vector3& axis, const Vector3& u, const Vector3& d, double c, double fallback) {
    const Vector3 along = axis * axis.dot(u);
    const Vector3 across = u - along;
    const double a = d.dot(across);
    const double b = d.dot(axis.cross(across));
    const double rest = c - d.dot(along);
    const double amplitude = std::hypot(a, b);
    Angles result;
    if (amplitude <= geometry_tolerance) {
        if (std::abs(rest) <= 1e-7) {
            result.values[result.count++] = fallback;
        }
        return result;
    }
    const double ratio = rest / amplitude;
    // A pose just beyond reach by rounding still counts; polishing decides.
    if (std::abs(ratio) > 1.0 + 1e-9) {
        return result;
    }
    const double phase = std::atan2(b, a);
    const double spread = std::acos(std::clamp(ratio, -1.0, 1.0));
    result.values[result.count++] = phase + spread;
    if (spread > 0.0) {
        result.values[result.count++] = phase - spread;
    }
    return result;
}

// Joints 2 and 3 turn about parallel axes and carry `point` (fixed in the frame after joint 3) to
// `target`: the elbow's two answers, each with the shoulder angle that goes with it.
void planar_pair(const Screw& s2, const Screw& s3, const Vector3& point, const Vector3& target, double ref2,
                 double ref3, std::vector<std::array<double, 2>>& out) {
    const Vector3& w = s2.axis;
    const auto across = [&w](const Vector3& v) { return Vector3(v - w * w.dot(v)); };
    const Vector3 arm = across(s3.point - s2.point);
    const Vector3 forearm = across(point - s3.point);
    const double reach = across(target - s2.point).norm();
    const double c = 0.5 * (reach * reach - arm.squaredNorm() - forearm.squaredNorm());
    const Angles elbow = turn_to_projection(s3.axis, forearm, arm, c, ref3);
    for (int i = 0; i < elbow.count; ++i) {
        const double q3 = elbow.values[i];
        const Vector3 moved = s3.point + rotation(s3.axis, q3) * (point - s3.point);
        const double q2 = turn_onto(s2.axis, moved - s2.point, target - s2.point, ref2);
        out.push_back({q2, q3});
    }
}

struct Geometry {
    std::array<Screw, 6> screws;
    Frame::Transform home;  // the TCP at the zero configuration
};

std::optional<Geometry> geometry_of(const Problem& problem) {
    Geometry geometry;
    Frame::Transform pose = Frame::Transform::Identity();
    std::size_t k = 0;
    for (const ChainJoint& joint : problem.joints) {
        pose = pose * joint.origin;
        if (joint.type == JointType::Fixed) {
            continue;
        }
        if (joint.type == JointType::Prismatic || k == 6) {
            return std::nullopt;
        }
        geometry.screws[k++] = {(pose.linear() * joint.axis).normalized(), pose.translation()};
    }
    if (k != 6) {
        return std::nullopt;
    }
    geometry.home = pose * problem.end;
    return geometry;
}

// Spherical wrist: the wrist centre fixes joints 1 to 3, the orientation then joints 4 to 6.
void solve_spherical_wrist(const Geometry& g, const Vector3& centre, const Problem& problem,
                           std::vector<Eigen::VectorXd>& out) {
    const auto& s = g.screws;
    const Eigen::VectorXd& ref = problem.reference;
    const Frame::Transform goal = problem.target * g.home.inverse();  // e^(s1 q1) ... e^(s6 q6)
    const Vector3 wrist = goal * centre;
    // Turning about axis 2 or 3 keeps a point's height along axis 2.
    const Angles shoulder =
        turn_to_projection(s[0].axis, wrist - s[0].point, s[1].axis, s[1].axis.dot(centre - s[0].point), -ref[0]);
    for (int i = 0; i < shoulder.count; ++i) {
        const double q1 = -shoulder.values[i];
        const Frame::Transform undo1 = motion(s[0], -q1);
        std::vector<std::array<double, 2>> arms;
        planar_pair(s[1], s[2], centre, undo1 * wrist, ref[1], ref[2], arms);
        for (const auto& [q2, q3] : arms) {
            const Matrix3 first = (motion(s[0], q1) * motion(s[1], q2) * motion(s[2], q3)).linear();
            const Matrix3 wrist_turn = first.transpose() * goal.linear();  // e^(w4 q4) e^(w5 q5) e^(w6 q6)
            // Axis 6 is left alone by joint 6: joints 4 and 5 must carry it where the goal has it.
            const Vector3 axis6 = wrist_turn * s[5].axis;
            const Angles bend = turn_to_projection(s[4].axis, s[5].axis, s[3].axis, s[3].axis.dot(axis6), ref[4]);
            for (int j = 0; j < bend.count; ++j) {
                const double q5 = bend.values[j];
                const Vector3 bent = rotation(s[4].axis, q5) * s[5].axis;
                const double q4 = turn_onto(s[3].axis, bent, axis6, ref[3]);
                const Matrix3 rest =
                    (rotation(s[3].axis, q4) * rotation(s[4].axis, q5)).transpose() * wrist_turn;  // e^(w6 q6)
                const Vector3 across = s[5].axis.unitOrthogonal();
                const double q6 = turn_onto(s[5].axis, across, rest * across, ref[5]);
                Eigen::VectorXd q(6);
                q << q1, q2, q3, q4, q5, q6;
                out.push_back(q);
            }
        }
    }
}

// Parallel axes 2, 3, 4 and axes 5, 6 meeting: that meeting point fixes joint 1, the direction
// of axis 6 joint 5, then joint 6, and what remains is a planar arm.
void solve_parallel_middle(const Geometry& g, const Vector3& meet56, const Problem& problem,
                           std::vector<Eigen::VectorXd>& out) {
    const auto& s = g.screws;
    const Eigen::VectorXd& ref = problem.reference;
    const Frame::Transform goal = problem.target * g.home.inverse();
    const Vector3 point = goal * meet56;
    const Angles shoulder =
        turn_to_projection(s[0].axis, point - s[0].point, s[1].axis, s[1].axis.dot(meet56 - s[0].point), -ref[0]);
    for (int i = 0; i < shoulder.count; ++i) {
        const double q1 = -shoulder.values[i];
        const Frame::Transform rest1 = motion(s[0], -q1) * goal;  // e^(s2 q2) ... e^(s6 q6)
        // Turns about axes 2 to 4 keep a direction's component along them.
        const Vector3 axis6 = rest1.linear() * s[5].axis;
        const Angles wrist = turn_to_projection(s[4].axis, s[5].axis, s[1].axis, s[1].axis.dot(axis6), ref[4]);
        for (int j = 0; j < wrist.count; ++j) {
            const double q5 = wrist.values[j];
            const double q6 = turn_onto(s[5].axis, rest1.linear().transpose() * s[1].axis,
                                        rotation(s[4].axis, q5).transpose() * s[1].axis, ref[5]);
            const Frame::Transform planar = rest1 * (motion(s[4], q5) * motion(s[5], q6)).inverse();  // 2, 3, 4
            std::vector<std::array<double, 2>> arms;
            planar_pair(s[1], s[2], s[3].point, planar * s[3].point, ref[1], ref[2], arms);
            for (const auto& [q2, q3] : arms) {
                const Matrix3 turn4 = (motion(s[1], q2) * motion(s[2], q3)).linear().transpose() * planar.linear();
                const Vector3 across = s[3].axis.unitOrthogonal();
                const double q4 = turn_onto(s[3].axis, across, turn4 * across, ref[3]);
                Eigen::VectorXd q(6);
                q << q1, q2, q3, q4, q5, q6;
                out.push_back(q);
            }
        }
    }
}

}  // namespace

std::optional<std::vector<Eigen::VectorXd>> solve_analytic(const Problem& problem) {
    const std::optional<Geometry> geometry = geometry_of(problem);
    if (!geometry) {
        return std::nullopt;
    }
    const auto& s = geometry->screws;
    if (!parallel(s[1].axis, s[2].axis) || parallel(s[0].axis, s[1].axis)) {
        return std::nullopt;
    }
    std::vector<Eigen::VectorXd> solutions;
    if (const auto centre = meeting_point(s[3], s[4]);
        centre && on_line(s[5], *centre) && !parallel(s[3].axis, s[4].axis) && !parallel(s[4].axis, s[5].axis)) {
        solve_spherical_wrist(*geometry, *centre, problem, solutions);
        return solutions;
    }
    if (const auto meet56 = meeting_point(s[4], s[5]);
        meet56 && parallel(s[1].axis, s[3].axis) && !parallel(s[1].axis, s[4].axis)) {
        solve_parallel_middle(*geometry, *meet56, problem, solutions);
        return solutions;
    }
    return std::nullopt;
}

}  // namespace kestro::ik
