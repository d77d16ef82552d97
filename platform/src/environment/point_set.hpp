#pragma once

// The points of a point cloud or depth map as spheres of one radius, in world coordinates, under
// a tree of bounding boxes over a few points each: about 50 bytes a point, built in one pass of
// median splits, and asked directly for the points near a collision object.
#include <cstdint>
#include <vector>

#include <Eigen/Geometry>
#include <fcl/math/bv/AABB.h>

namespace fcl {
template <typename S>
class CollisionObject;
}

namespace kestro {

class PointSet {
public:
    PointSet(std::vector<Eigen::Vector3d> points, double radius);

    // Whether some sphere lies closer than `margin` to the object (touching counts).
    bool any_within(const fcl::CollisionObject<double>& object, double margin) const;
    // Lowers `best` to (distance - margin) of the nearest sphere, where that is below `best`.
    void nearest(const fcl::CollisionObject<double>& object, double margin, double& best) const;

    std::size_t size() const { return points_.size(); }
    // The box around every sphere; the points must not be empty.
    fcl::AABBd bounds() const {
        fcl::AABBd box;  // not from two corners, which would order them and might drop a NaN
        box.min_ = nodes_.front().lo.array() - radius_;
        box.max_ = nodes_.front().hi.array() + radius_;
        return box;
    }

private:
    struct Node {
        Eigen::Vector3d lo, hi;    // the box around the node's points (as points)
        std::uint32_t begin, end;  // its points
        std::uint32_t left = 0;    // children at left and left + 1; 0 for a leaf
    };
    std::uint32_t build(std::uint32_t begin, std::uint32_t end);

    std::vector<Eigen::Vector3d> points_;  // in the order of the leaves
    std::vector<Node> nodes_;
    double radius_;
};

}  // namespace kestro
