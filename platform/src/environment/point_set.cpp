#include "environment/point_set.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include <fcl/geometry/shape/box.h>
#include <fcl/geometry/shape/capsule.h>
#include <fcl/geometry/shape/cylinder.h>
#include <fcl/geometry/shape/sphere.h>
#include <fcl/narrowphase/collision_object.h>

#include "environment/collision_model.hpp"
#include "environment/exact_distance.hpp"

namespace kestro {

namespace {

constexpr std::uint32_t leaf_size = 8;

// Distances from one object to many points, with what the object is worked out once.
class Probe {
public:
    explicit Probe(const fcl::CollisionObject<double>& object, double point_radius) : object_(object) {
        const auto& geometry = *object.collisionGeometry();
        const Eigen::Isometry3d& pose = object.getTransform();
        inverse_ = pose.inverse(Eigen::Isometry);
        switch (geometry.getNodeType()) {
            case fcl::GEOM_SPHERE:
            case fcl::GEOM_CAPSULE: {
                round_ = true;
                const bool capsule = geometry.getNodeType() == fcl::GEOM_CAPSULE;
                const double half = capsule ? static_cast<const fcl::Capsuled&>(geometry).lz / 2 : 0.0;
                radius_ = capsule ? static_cast<const fcl::Capsuled&>(geometry).radius
                                  : static_cast<const fcl::Sphered&>(geometry).radius;
                a_ = pose * Eigen::Vector3d(0, 0, -half);
                b_ = pose * Eigen::Vector3d(0, 0, half);
                d_ = b_ - a_;
                dd_ = d_.squaredNorm();
                break;
            }
            case fcl::GEOM_BOX:
                box_ = true;
                half_ = static_cast<const fcl::Boxd&>(geometry).side / 2;
                break;
            case fcl::GEOM_CYLINDER:
                cylinder_ = true;
                radius_ = static_cast<const fcl::Cylinderd&>(geometry).radius;
                half_.z() = static_cast<const fcl::Cylinderd&>(geometry).lz / 2;
                break;
            default:
                // Convexes and meshes: FCL, through a sphere object moved from point to point.
                sphere_ = std::make_unique<fcl::CollisionObject<double>>(
                    collision::prepared(std::make_shared<fcl::Sphered>(point_radius)));
        }
    }

    // The distance of the point, as a point, to the object (negative inside).
    double operator()(const Eigen::Vector3d& p) const {
        if (round_) {
            const double t = dd_ > 0.0 ? std::clamp((p - a_).dot(d_) / dd_, 0.0, 1.0) : 0.0;
            return (p - (a_ + t * d_)).norm() - radius_;
        }
        if (box_) return exact::point_box(inverse_ * p, half_);
        if (cylinder_) return exact::point_cylinder(inverse_ * p, radius_, half_.z());
        sphere_->setTranslation(p);
        return collision::distance_between(&object_, sphere_.get()) + sphere_radius();
    }

    // A lower bound of the distance to the object of every point in a box: the gap between the
    // boxes, or where that is below `enough` and the object is round, the distance of its core.
    double lower_bound(const Eigen::Vector3d& lo, const Eigen::Vector3d& hi, double enough) const {
        const fcl::AABBd& box = object_.getAABB();
        const double gap = (lo - box.max_).cwiseMax(box.min_ - hi).cwiseMax(0.0).norm();
        if (round_ && gap < enough) {
            const Eigen::Vector3d centre = 0.5 * (lo + hi), half = 0.5 * (hi - lo);
            return std::sqrt(exact::segment_box_squared(a_ - centre, b_ - centre, half)) - radius_;
        }
        return gap;
    }

private:
    double sphere_radius() const { return static_cast<const fcl::Sphered&>(*sphere_->collisionGeometry()).radius; }

    const fcl::CollisionObject<double>& object_;
    Eigen::Isometry3d inverse_;
    bool round_ = false, box_ = false, cylinder_ = false;
    Eigen::Vector3d a_, b_, d_, half_ = Eigen::Vector3d::Zero();
    double radius_ = 0.0, dd_ = 0.0;
    std::unique_ptr<fcl::CollisionObject<double>> sphere_;
};

}  // namespace

PointSet::PointSet(std::vector<Eigen::Vector3d> points, double radius) : points_(std::move(points)), radius_(radius) {
    if (points_.size() >= std::numeric_limits<std::uint32_t>::max())
        collision::fail("point_set", "more than 2^32 points");
    if (points_.empty()) return;
    nodes_.reserve(points_.size() / (leaf_size / 2) + 2);
    nodes_.push_back(Node{Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero(), 0, std::uint32_t(points_.size()), 0});
    // Median splits across the widest side, breadth first so that siblings sit side by side.
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        const std::uint32_t begin = nodes_[i].begin, end = nodes_[i].end;
        Eigen::Vector3d lo = points_[begin], hi = lo;
        for (std::uint32_t k = begin + 1; k < end; ++k) lo = lo.cwiseMin(points_[k]), hi = hi.cwiseMax(points_[k]);
        nodes_[i] = Node{lo, hi, begin, end, 0};
        if (end - begin <= leaf_size) continue;
        int axis;
        (hi - lo).maxCoeff(&axis);
        const std::uint32_t middle = begin + (end - begin) / 2;
        std::nth_element(points_.begin() + begin, points_.begin() + middle, points_.begin() + end,
                         [axis](const Eigen::Vector3d& p, const Eigen::Vector3d& q) { return p[axis] < q[axis]; });
        nodes_[i].left = std::uint32_t(nodes_.size());
        nodes_.push_back(Node{Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero(), begin, middle, 0});
        nodes_.push_back(Node{Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero(), middle, end, 0});
    }
}

bool PointSet::any_within(const fcl::CollisionObject<double>& object, double margin) const {
    if (nodes_.empty()) return false;
    const Probe probe(object, radius_);
    // A point's sphere collides when the point lies closer than this to the object.
    const double reach = std::max(margin, collision::contact_tolerance) + radius_;
    std::uint32_t stack[128];
    std::size_t top = 0;
    stack[top++] = 0;
    while (top > 0) {
        const Node& node = nodes_[stack[--top]];
        // At a leaf the points cost less than the core's distance to its box. A NaN bound is near.
        if (probe.lower_bound(node.lo, node.hi, node.left == 0 ? 0.0 : reach) >= reach) continue;
        if (node.left == 0) {
            for (std::uint32_t k = node.begin; k < node.end; ++k) {
                if (probe(points_[k]) < reach) return true;
            }
            continue;
        }
        stack[top++] = node.left + 1;
        stack[top++] = node.left;
    }
    return false;
}

void PointSet::nearest(const fcl::CollisionObject<double>& object, double margin, double& best) const {
    if (nodes_.empty()) return;
    const Probe probe(object, radius_);
    const double offset = margin + radius_;  // what comes off a point's distance
    std::uint32_t stack[128];
    std::size_t top = 0;
    stack[top++] = 0;
    while (top > 0) {
        const Node& node = nodes_[stack[--top]];
        if (probe.lower_bound(node.lo, node.hi, best + offset) - offset >= best) continue;
        if (node.left == 0) {
            for (std::uint32_t k = node.begin; k < node.end; ++k) best = std::min(best, probe(points_[k]) - offset);
            continue;
        }
        // The nearer child last, so that it is taken first and lowers `best` for the other.
        const Node& left = nodes_[node.left];
        const Node& right = nodes_[node.left + 1];
        const double infinity = std::numeric_limits<double>::infinity();
        const bool left_nearer =
            probe.lower_bound(left.lo, left.hi, infinity) <= probe.lower_bound(right.lo, right.hi, infinity);
        stack[top++] = left_nearer ? node.left + 1 : node.left;
        stack[top++] = left_nearer ? node.left : node.left + 1;
    }
}

}  // namespace kestro
