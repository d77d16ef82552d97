#include "environment/exact_distance.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fcl/geometry/shape/box.h>
#include <fcl/geometry/shape/capsule.h>
#include <fcl/geometry/shape/cylinder.h>
#include <fcl/geometry/shape/sphere.h>
#include <fcl/narrowphase/collision_object.h>

namespace kestro::exact {

using Eigen::Vector3d;

double point_box(const Vector3d& p, const Vector3d& half) {
    const Vector3d outside = (p.cwiseAbs() - half).cwiseMax(0.0);
    if (outside.squaredNorm() > 0.0) return outside.norm();
    return -(half - p.cwiseAbs()).minCoeff();
}

double point_cylinder(const Vector3d& p, double radius, double half_length) {
    const double across = std::hypot(p.x(), p.y()) - radius, along = std::abs(p.z()) - half_length;
    if (across > 0.0 || along > 0.0) return std::hypot(std::max(across, 0.0), std::max(along, 0.0));
    return std::max(across, along);
}

namespace {

// The parameter in [0, 1] of the point of segment a + t d nearest to p.
double nearest_on(const Vector3d& a, const Vector3d& d, const Vector3d& p) {
    const double dd = d.squaredNorm();
    return dd > 0.0 ? std::clamp((p - a).dot(d) / dd, 0.0, 1.0) : 0.0;
}

}  // namespace

double segment_segment(const Vector3d& a0, const Vector3d& a1, const Vector3d& b0, const Vector3d& b1) {
    const Vector3d da = a1 - a0, db = b1 - b0;
    // The minimum lies at an end of one of the segments or between the lines' nearest points;
    // each candidate is a real pair of points, so rounding can only overstate, never understate.
    const auto at = [&](double s, double t) { return ((a0 + s * da) - (b0 + t * db)).norm(); };
    double best = std::min({at(0.0, nearest_on(b0, db, a0)), at(1.0, nearest_on(b0, db, a1)),
                            at(nearest_on(a0, da, b0), 0.0), at(nearest_on(a0, da, b1), 1.0)});
    const Vector3d r = a0 - b0;
    const double a = da.squaredNorm(), b = da.dot(db), c = db.squaredNorm(), d = da.dot(r), e = db.dot(r);
    const double denominator = a * c - b * b;
    if (denominator > 0.0) {
        const double s = (b * e - c * d) / denominator;
        if (s > 0.0 && s < 1.0) {
            // One round of alternating projection polishes what the cancellation in s left.
            const double t = nearest_on(b0, db, a0 + s * da);
            const double s2 = nearest_on(a0, da, b0 + t * db);
            best = std::min({best, at(s, t), at(s2, t)});
        }
    }
    return best;
}

double segment_box_squared(const Vector3d& a, const Vector3d& b, const Vector3d& half) {
    // The squared distance of a + t (b - a) to the box is a sum of one quadratic per axis that
    // changes form only where the point crosses one of the box's planes: between those
    // crossings it is a single convex quadratic, minimised in closed form.
    const Vector3d d = b - a;
    double cuts[8] = {0.0, 1.0};
    std::size_t count = 2;
    for (int k = 0; k < 3; ++k) {
        if (d[k] == 0.0) continue;
        for (const double plane : {-half[k], half[k]}) {
            const double t = (plane - a[k]) / d[k];
            if (!(t > 0.0 && t < 1.0)) continue;
            std::size_t i = count++;
            for (; i > 0 && cuts[i - 1] > t; --i) cuts[i] = cuts[i - 1];  // kept sorted
            cuts[i] = t;
        }
    }
    const auto outside = [&](double t) { return ((a + t * d).cwiseAbs() - half).cwiseMax(0.0).squaredNorm(); };
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < count; ++i) {
        best = std::min(best, outside(cuts[i]));
        if (best == 0.0 || i + 1 == count) break;
        const double lo = cuts[i], hi = cuts[i + 1];
        const Vector3d middle = a + 0.5 * (lo + hi) * d;
        double num = 0.0, den = 0.0;
        for (int k = 0; k < 3; ++k) {
            if (std::abs(middle[k]) <= half[k]) continue;
            const double offset = a[k] - std::copysign(half[k], middle[k]);
            num += offset * d[k];
            den += d[k] * d[k];
        }
        if (den > 0.0) best = std::min(best, outside(std::clamp(-num / den, lo, hi)));
    }
    return best;
}

double segment_box(const Vector3d& a, const Vector3d& b, const Vector3d& half) {
    const double squared = segment_box_squared(a, b, half);
    if (squared > 0.0) return std::sqrt(squared);
    const Vector3d d = b - a;
    // They meet: the depth is the least overlap along the face normals of the box swept along
    // the segment (the box's axes and the segment's direction crossed with each of them).
    const Vector3d centre = 0.5 * (a + b), u = 0.5 * d;
    double depth = std::numeric_limits<double>::infinity();
    const auto overlap = [&](const Vector3d& n) {
        depth = std::min(depth, half.dot(n.cwiseAbs()) + std::abs(u.dot(n)) - std::abs(centre.dot(n)));
    };
    for (int k = 0; k < 3; ++k) {
        overlap(Vector3d::Unit(k));
        const Vector3d n = u.cross(Vector3d::Unit(k));
        if (n.norm() > 1e-12 * u.norm()) overlap(n.normalized());
    }
    return -std::max(depth, 0.0);
}

double segment_cylinder(const Vector3d& a, const Vector3d& b, double radius, double half_length) {
    // Between the parameters where a + t d crosses a cap's plane or the side, the distance keeps one
    // form: zero inside, the distance from the axis less the radius beside the side (least at the
    // vertex of a quadratic), the height over a cap's plane above a cap (least at an end), or the
    // distance to the rim. The ends of those pieces are real points of the segment.
    const Vector3d d = b - a;
    const auto at = [&](double t) { return std::max(point_cylinder(a + t * d, radius, half_length), 0.0); };
    double cuts[6] = {0.0, 1.0};
    std::size_t count = 2;
    const auto cut = [&](double t) {
        if (!(t > 0.0 && t < 1.0)) return;
        std::size_t i = count++;
        for (; i > 0 && cuts[i - 1] > t; --i) cuts[i] = cuts[i - 1];  // kept sorted
        cuts[i] = t;
    };
    if (d.z() != 0.0) {
        cut((half_length - a.z()) / d.z());
        cut((-half_length - a.z()) / d.z());
    }
    // The squared distance from the axis is qa t^2 + 2 qb t + qc; it meets radius^2 at the roots.
    const double qa = d.head<2>().squaredNorm(), qb = a.head<2>().dot(d.head<2>()), qc = a.head<2>().squaredNorm();
    if (qa > 0.0) {
        const double c = qc - radius * radius, discriminant = qb * qb - qa * c;
        if (discriminant > 0.0) {
            const double q = -(qb + std::copysign(std::sqrt(discriminant), qb));  // no cancellation
            cut(q / qa);
            if (q != 0.0) cut(c / q);
        }
    }
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < count; ++i) {
        best = std::min(best, at(cuts[i]));
        if (best == 0.0 || i + 1 == count) break;
        const double lo = cuts[i], hi = cuts[i + 1];
        const Vector3d middle = a + 0.5 * (lo + hi) * d;
        if (middle.head<2>().norm() <= radius) {
            // Inside, where the middle is at zero, or over a cap, where the distance is linear.
            best = std::min(best, at(0.5 * (lo + hi)));
            continue;
        }
        if (std::abs(middle.z()) <= half_length) {
            if (qa > 0.0) best = std::min(best, at(std::clamp(-qb / qa, lo, hi)));
            continue;
        }
        // The rim: the squared distance is convex and smooth here. Newton's method on its slope,
        // kept inside a bracket that bisection narrows where a step would leave it.
        const double side = std::copysign(1.0, middle.z()), dz = side * d.z();
        const auto slope = [&](double t, double& curvature) {
            const double axis = std::sqrt(qa * t * t + 2.0 * qb * t + qc), dq = 2.0 * (qa * t + qb);
            const double over = side * (a.z() + t * d.z()) - half_length, off = 1.0 - radius / axis;
            curvature = radius * dq * dq / (2.0 * axis * axis * axis) + 2.0 * off * qa + 2.0 * dz * dz;
            return off * dq + 2.0 * over * dz;
        };
        double curvature = 0.0;
        if (slope(lo, curvature) >= 0.0 || slope(hi, curvature) <= 0.0) continue;
        const double width = 1e-13 / std::max(1.0, d.norm());
        double low = lo, high = hi, t = 0.5 * (lo + hi);
        for (int step = 0; step < 64; ++step) {
            const double s = slope(t, curvature);
            if (s == 0.0) break;
            (s < 0.0 ? low : high) = t;
            const double newton = t - s / curvature;
            const double next = newton > low && newton < high ? newton : 0.5 * (low + high);
            const bool settled = std::abs(next - t) <= width;
            t = next;
            if (settled) break;
        }
        best = std::min(best, at(t));
    }
    return best;
}

namespace {

// A sphere or capsule as its core (a point or a segment in the world) and its radius.
struct Round {
    Vector3d a, b;
    double radius;
};

std::optional<Round> round_of(const fcl::CollisionObject<double>& object) {
    const Eigen::Isometry3d& pose = object.getTransform();
    switch (object.collisionGeometry()->getNodeType()) {
        case fcl::GEOM_SPHERE: {
            const auto& sphere = static_cast<const fcl::Sphered&>(*object.collisionGeometry());
            return Round{pose.translation(), pose.translation(), sphere.radius};
        }
        case fcl::GEOM_CAPSULE: {
            const auto& capsule = static_cast<const fcl::Capsuled&>(*object.collisionGeometry());
            const Vector3d half = pose.linear().col(2) * (capsule.lz / 2);
            return Round{pose.translation() - half, pose.translation() + half, capsule.radius};
        }
        default: return std::nullopt;
    }
}

std::optional<double> round_against(const Round& round, const fcl::CollisionObject<double>& other, double enough) {
    const auto& geometry = *other.collisionGeometry();
    const Eigen::Isometry3d& pose = other.getTransform();
    const auto local = [&](const Vector3d& p) -> Vector3d {
        return pose.linear().transpose() * (p - pose.translation());
    };
    switch (geometry.getNodeType()) {
        case fcl::GEOM_SPHERE:
        case fcl::GEOM_CAPSULE: {
            const Round o = *round_of(other);
            return segment_segment(round.a, round.b, o.a, o.b) - round.radius - o.radius;
        }
        case fcl::GEOM_BOX: {
            const Vector3d half = static_cast<const fcl::Boxd&>(geometry).side / 2;
            return segment_box(local(round.a), local(round.b), half) - round.radius;
        }
        case fcl::GEOM_CYLINDER: {
            const auto& cylinder = static_cast<const fcl::Cylinderd&>(geometry);
            const Vector3d a = local(round.a), b = local(round.b);
            // The capsule on the cylinder's axis with its radius holds it: that closed form is a lower
            // bound, and where it already reaches `enough` the search along the segment is spared.
            const Vector3d end(0.0, 0.0, cylinder.lz / 2);
            const double bound = segment_segment(a, b, -end, end) - cylinder.radius - round.radius;
            if (bound >= enough) return bound;
            if (a == b) return point_cylinder(a, cylinder.radius, cylinder.lz / 2) - round.radius;
            return segment_cylinder(a, b, cylinder.radius, cylinder.lz / 2) - round.radius;
        }
        default: return std::nullopt;
    }
}

}  // namespace

std::optional<double> distance(const fcl::CollisionObject<double>& a, const fcl::CollisionObject<double>& b,
                               double enough) {
    if (const auto round = round_of(a)) return round_against(*round, b, enough);
    if (const auto round = round_of(b)) return round_against(*round, a, enough);
    return std::nullopt;
}

}  // namespace kestro::exact
