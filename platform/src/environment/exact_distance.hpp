#pragma once

// Distances of the round shapes (spheres and capsules: a point or a segment swollen by a radius)
// to boxes, cylinders, spheres and capsules, computed from closed forms rather than by GJK, whose
// answers near contact are off by up to tenths of a millimetre. Internal to the collision model.
#include <algorithm>
#include <limits>
#include <optional>

#include <Eigen/Geometry>

namespace fcl {
template <typename S>
class CollisionObject;
}

namespace kestro::exact {

// The least of a convex function on [lo, hi], by golden-section search down to an interval
// `width` wide; a value of zero or less ends it early (contact: nothing lower matters here).
template <typename F>
double golden_minimum(F&& f, double lo, double hi, double width) {
    constexpr double ratio = 0.6180339887498949;
    double x1 = hi - ratio * (hi - lo), x2 = lo + ratio * (hi - lo);
    double f1 = f(x1), f2 = f(x2);
    double best = std::min({f(lo), f(hi), f1, f2});
    while (hi - lo > width && best > 0.0) {
        if (f1 <= f2) {
            hi = x2, x2 = x1, f2 = f1;
            x1 = hi - ratio * (hi - lo), f1 = f(x1);
        } else {
            lo = x1, x1 = x2, f1 = f2;
            x2 = lo + ratio * (hi - lo), f2 = f(x2);
        }
        best = std::min({best, f1, f2});
    }
    return best;
}

// Signed distances: negative inside (by the depth, the shortest way out).
double point_box(const Eigen::Vector3d& p, const Eigen::Vector3d& half);
double point_cylinder(const Eigen::Vector3d& p, double radius, double half_length);

// Distance of two segments (a point when both ends coincide); never negative.
double segment_segment(const Eigen::Vector3d& a0, const Eigen::Vector3d& a1, const Eigen::Vector3d& b0,
                       const Eigen::Vector3d& b1);

// Distance of a segment to a box centred at the origin along the axes, with half sides `half`;
// when they meet, minus the penetration depth (the shortest translation that parts them).
double segment_box(const Eigen::Vector3d& a, const Eigen::Vector3d& b, const Eigen::Vector3d& half);
// The square of that distance where they are apart, 0 where they meet: cheaper, for bounds.
double segment_box_squared(const Eigen::Vector3d& a, const Eigen::Vector3d& b, const Eigen::Vector3d& half);

// Distance of a segment to a solid cylinder around the z axis, centred at the origin; 0 when
// they meet. Exact to far below a nanometre for segments of a few metres.
double segment_cylinder(const Eigen::Vector3d& a, const Eigen::Vector3d& b, double radius, double half_length);

// The distance of two collision objects, negative when they overlap, for the pairs of a sphere or
// capsule with a sphere, capsule, box or cylinder; nothing for other pairs. Where the core (the
// point or segment) of a round shape meets the other shape, the value is minus the radii (the
// depth is at least that), except against a box, where it is minus the exact depth. Where it is
// at least `enough`, any value at least `enough` and at most the distance may come back.
std::optional<double> distance(const fcl::CollisionObject<double>& a, const fcl::CollisionObject<double>& b,
                               double enough = std::numeric_limits<double>::infinity());

}  // namespace kestro::exact
