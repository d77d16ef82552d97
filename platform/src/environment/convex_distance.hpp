#pragma once

// Distances of convex shapes given by their support points (boxes, cylinders, convex hulls,
// triangles, and the cores of spheres and capsules) by GJK run until its duality gap proves the
// answer, and of triangle meshes as the least over their triangles, found through the mesh's
// bounding-volume tree. Internal to the collision model.
//
// Where two shapes are apart the value is a proven lower bound of their distance, at most
// `gap_tolerance` below it. Near contact GJK's progress on a cylinder's curved surface falls
// below rounding; where it stalls so, the distance is taken from the features instead: the
// polytope's edges and faces, or the cylinders' caps and sides, against the other shape, each by
// a closed form or a convex one-dimensional search exact to far below a nanometre. Where they overlap it is negative: minus the least overlap of their
// extents along a few axes (both shapes' own axes and their cross products, for a triangle its
// normal and edges), which is the exact depth for two boxes and never less than the depth
// otherwise. A mesh is a surface, as in FCL: a shape wholly inside a closed mesh touches none of
// its triangles and lies apart from it.
#include <limits>
#include <span>

#include <Eigen/Geometry>

namespace fcl {
template <typename S>
class CollisionObject;
}

namespace kestro::exact {

// How far (m) GJK's distance of two shapes apart may lie below the truth; it never lies above.
// (Where the features decide, the distance is that of real points found by searches along edges
// and across a cap's chords, above the truth by picometres at most.)
constexpr double gap_tolerance = 1e-10;

// A convex shape in its own frame, centred at the origin except for hulls and triangles.
struct ConvexShape {
    enum class Kind { point, segment, box, cylinder, hull, triangle };
    Kind kind = Kind::point;
    // segment: (0, 0, half length); box: its half sides; cylinder: (radius, radius, half length).
    Eigen::Vector3d half = Eigen::Vector3d::Zero();
    std::span<const Eigen::Vector3d> vertices;  // a hull's
    std::span<const int> faces;                 // a hull's, as FCL lists them: size, then vertex indices
    Eigen::Vector3d corners[3];                 // a triangle's

    // The point of the shape farthest along `d`.
    Eigen::Vector3d support(const Eigen::Vector3d& d) const;
};

// The distance of `a` to `b` placed at `b_in_a` in a's frame (see above for its accuracy). The
// search ends early once it proves the distance at least `above` (the value is then a bound at
// least `above`) or below `below` (then a value below `below`): a verdict needs no more.
double convex_distance(const ConvexShape& a, const ConvexShape& b, const Eigen::Isometry3d& b_in_a,
                       double below = -std::numeric_limits<double>::infinity(),
                       double above = std::numeric_limits<double>::infinity());

// The distance of two collision objects of any kind the collision model makes (spheres, capsules,
// boxes, cylinders, convex hulls, meshes), negative where they overlap, as above; a sphere or a
// capsule counts as its core less its radius. Where the distance is at least `enough`, the search
// may stop at any value at least `enough`.
double general_distance(const fcl::CollisionObject<double>& a, const fcl::CollisionObject<double>& b,
                        double enough = std::numeric_limits<double>::infinity());

// Whether two objects lie closer than `limit`, decided as by `general_distance` but stopping as soon as
// the answer is proven.
bool closer_than(const fcl::CollisionObject<double>& a, const fcl::CollisionObject<double>& b, double limit);

}  // namespace kestro::exact
