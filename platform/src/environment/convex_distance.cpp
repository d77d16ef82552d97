#include "environment/convex_distance.hpp"

#include "environment/exact_distance.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <utility>
#include <variant>
#include <vector>

#include <fcl/geometry/bvh/BVH_model.h>
#include <fcl/geometry/shape/box.h>
#include <fcl/geometry/shape/capsule.h>
#include <fcl/geometry/shape/convex.h>
#include <fcl/geometry/shape/cylinder.h>
#include <fcl/geometry/shape/sphere.h>
#include <fcl/math/bv/OBB.h>
#include <fcl/math/bv/OBBRSS.h>
#include <fcl/narrowphase/collision_object.h>

namespace kestro::exact {

using Eigen::Matrix3d;
using Eigen::Vector3d;

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

}  // namespace

Vector3d ConvexShape::support(const Vector3d& d) const {
    switch (kind) {
        case Kind::point: return Vector3d::Zero();
        case Kind::segment: return Vector3d(0.0, 0.0, d.z() >= 0.0 ? half.z() : -half.z());
        case Kind::box:
            return Vector3d(d.x() >= 0.0 ? half.x() : -half.x(), d.y() >= 0.0 ? half.y() : -half.y(),
                            d.z() >= 0.0 ? half.z() : -half.z());
        case Kind::cylinder: {
            const double across = std::hypot(d.x(), d.y());
            const double z = d.z() >= 0.0 ? half.z() : -half.z();
            if (!(across > 0.0)) return Vector3d(0.0, 0.0, z);
            return Vector3d(half.x() * d.x() / across, half.x() * d.y() / across, z);
        }
        case Kind::hull: {
            std::size_t best = 0;
            double reach = -infinity;
            for (std::size_t i = 0; i < vertices.size(); ++i) {
                const double r = vertices[i].dot(d);
                if (r > reach) reach = r, best = i;
            }
            return vertices[best];
        }
        case Kind::triangle: {
            const double r0 = corners[0].dot(d), r1 = corners[1].dot(d), r2 = corners[2].dot(d);
            return r0 >= r1 ? (r0 >= r2 ? corners[0] : corners[2]) : (r1 >= r2 ? corners[1] : corners[2]);
        }
    }
    return Vector3d::Zero();
}

namespace {

// The Minkowski difference a - b of two shapes, b placed in a's frame.
struct Difference {
    const ConvexShape& a;
    const ConvexShape& b;
    const Matrix3d& r;
    const Vector3d& t;

    Vector3d support(const Vector3d& d) const { return a.support(d) - (r * b.support(-(r.transpose() * d)) + t); }

    // Axes along which the overlap of the two shapes is measured when they meet (see the header).
    int axes(Vector3d* out) const {
        Vector3d own[2][4];
        int count[2] = {0, 0};
        const auto frame = [&](const ConvexShape& shape, const Matrix3d& turn, int side) {
            if (shape.kind == ConvexShape::Kind::triangle) {
                const Vector3d* c = shape.corners;
                own[side][count[side]++] = turn * (c[1] - c[0]).cross(c[2] - c[0]);
                for (int i = 0; i < 3; ++i) own[side][count[side]++] = turn * (c[(i + 1) % 3] - c[i]);
            } else {
                for (int i = 0; i < 3; ++i) own[side][count[side]++] = turn.col(i);
            }
        };
        frame(a, Matrix3d::Identity(), 0);
        frame(b, r, 1);
        int n = 0;
        const auto add = [&](const Vector3d& axis) {
            const double length = axis.norm();
            if (length > 1e-12) out[n++] = axis / length;
        };
        // A triangle's edges are not face normals: only their cross products count.
        const bool a_edges = a.kind == ConvexShape::Kind::triangle, b_edges = b.kind == ConvexShape::Kind::triangle;
        for (int i = 0; i < count[0]; ++i) {
            if (!a_edges || i == 0) add(own[0][i]);
        }
        for (int j = 0; j < count[1]; ++j) {
            if (!b_edges || j == 0) add(own[1][j]);
        }
        for (int i = 0; i < count[0]; ++i) {
            for (int j = 0; j < count[1]; ++j) add(own[0][i].cross(own[1][j]));
        }
        add(t);
        return n;
    }

    // Minus the least overlap along the axes and the `extra` directions (GJK's last ones, near the
    // contact normal where the shapes barely touch): they meet, so every overlap is at least 0.
    double depth(std::span<const Vector3d> extra = {}) const {
        Vector3d axes_[4 + 4 + 16 + 1 + 4];
        int n = axes(axes_);
        for (const Vector3d& d : extra) {
            if (n < 29 && d.squaredNorm() > 0.0) axes_[n++] = d.normalized();
        }
        double least = infinity;
        for (int i = 0; i < n; ++i) {
            for (const Vector3d& axis : {axes_[i], Vector3d(-axes_[i])}) {
                least = std::min(least, axis.dot(support(axis)));
            }
        }
        return -std::max(least, 0.0);
    }
};

// The simplex of GJK: up to four points of the difference.
struct Simplex {
    Vector3d p[4];
    int size = 0;
};

// The point of segment p[0] p[1] nearest the origin; keeps the points that span it.
Vector3d nearest_on_segment(Simplex& s) {
    const Vector3d a = s.p[0], ab = s.p[1] - s.p[0];
    const double t = -a.dot(ab), squared = ab.squaredNorm();
    if (t <= 0.0) {
        s.size = 1;
        return a;
    }
    if (t >= squared) {
        s.p[0] = s.p[1], s.size = 1;
        return s.p[0];
    }
    return a + ab * (t / squared);
}

// The point of triangle p[0] p[1] p[2] nearest the origin, by its Voronoi regions; keeps the
// points that span it.
Vector3d nearest_on_triangle(Simplex& s) {
    const Vector3d a = s.p[0], b = s.p[1], c = s.p[2];
    const Vector3d ab = b - a, ac = c - a;
    const double d1 = -ab.dot(a), d2 = -ac.dot(a);
    if (d1 <= 0.0 && d2 <= 0.0) {
        s.size = 1;
        return a;
    }
    const double d3 = -ab.dot(b), d4 = -ac.dot(b);
    if (d3 >= 0.0 && d4 <= d3) {
        s.p[0] = b, s.size = 1;
        return b;
    }
    const double d5 = -ab.dot(c), d6 = -ac.dot(c);
    if (d6 >= 0.0 && d5 <= d6) {
        s.p[0] = c, s.size = 1;
        return c;
    }
    const double vc = d1 * d4 - d3 * d2, vb = d5 * d2 - d1 * d6, va = d3 * d6 - d5 * d4;
    const auto edge = [&](const Vector3d& p, const Vector3d& q) {
        s.p[0] = p, s.p[1] = q, s.size = 2;
        return nearest_on_segment(s);
    };
    if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0) return edge(a, b);
    if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0) return edge(a, c);
    if (va <= 0.0 && d4 - d3 >= 0.0 && d5 - d6 >= 0.0) return edge(b, c);
    const Vector3d normal = ab.cross(ac);
    const double squared = normal.squaredNorm();
    if (!(squared > 0.0)) {
        // Flat: the nearest point lies on an edge.
        Simplex e1{{a, b}, 2}, e2{{a, c}, 2}, e3{{b, c}, 2};
        const Vector3d v1 = nearest_on_segment(e1), v2 = nearest_on_segment(e2), v3 = nearest_on_segment(e3);
        const double n1 = v1.squaredNorm(), n2 = v2.squaredNorm(), n3 = v3.squaredNorm();
        if (n1 <= n2 && n1 <= n3) return s = e1, v1;
        if (n2 <= n3) return s = e2, v2;
        return s = e3, v3;
    }
    // Projected along the normal rather than through the weights: cancellation in these would
    // leave an error of the size of the points, not of the distance.
    return normal * (normal.dot(a) / squared);
}

// The point of tetrahedron p[0..3] nearest the origin, or nothing when the origin lies inside.
std::optional<Vector3d> nearest_on_tetrahedron(Simplex& s) {
    static constexpr int faces[4][4] = {{0, 1, 2, 3}, {0, 1, 3, 2}, {0, 2, 3, 1}, {1, 2, 3, 0}};
    double best = infinity;
    Vector3d nearest = Vector3d::Zero();
    Simplex kept;
    bool outside = false;
    for (const auto& f : faces) {
        const Vector3d& p = s.p[f[0]];
        const Vector3d normal = (s.p[f[1]] - p).cross(s.p[f[2]] - p);
        const double origin_side = -normal.dot(p), apex_side = normal.dot(s.p[f[3]] - p);
        // The origin on the apex's side of every face lies inside; a flat tetrahedron has no inside.
        if (origin_side * apex_side > 0.0) continue;
        outside = true;
        Simplex face{{p, s.p[f[1]], s.p[f[2]]}, 3};
        const Vector3d v = nearest_on_triangle(face);
        if (v.squaredNorm() < best) best = v.squaredNorm(), nearest = v, kept = face;
    }
    if (!outside) return std::nullopt;
    s = kept;
    return nearest;
}

// What the features of a pair near contact show: their distance where apart (each candidate is
// the distance of real points, so never below the truth), or that they meet.
struct Features {
    double distance = infinity;
    bool contact = false;
    void add(double d) {
        distance = std::min(distance, d);
        contact = contact || d <= 0.0;
    }
};

// A polytope's faces as polygons in the frame `to`.
template <typename Visit>
void polygons(const ConvexShape& shape, const Eigen::Isometry3d& to, Visit&& visit) {
    Vector3d corners[8];
    switch (shape.kind) {
        case ConvexShape::Kind::box: {
            const Vector3d& h = shape.half;
            for (int k = 0; k < 3; ++k) {
                const int i = (k + 1) % 3, j = (k + 2) % 3;
                for (const double side : {-1.0, 1.0}) {
                    int n = 0;
                    for (const auto [si, sj] : {std::pair{-1.0, -1.0}, {1.0, -1.0}, {1.0, 1.0}, {-1.0, 1.0}}) {
                        Vector3d c;
                        c[k] = side * h[k], c[i] = si * h[i], c[j] = sj * h[j];
                        corners[n++] = to * c;
                    }
                    visit(std::span<const Vector3d>(corners, 4));
                }
            }
            return;
        }
        case ConvexShape::Kind::triangle:
            for (int i = 0; i < 3; ++i) corners[i] = to * shape.corners[i];
            visit(std::span<const Vector3d>(corners, 3));
            return;
        case ConvexShape::Kind::hull: {
            thread_local std::vector<Vector3d> polygon;
            for (std::size_t at = 0; at < shape.faces.size();) {
                const int size = shape.faces[at++];
                polygon.clear();
                for (int i = 0; i < size && at < shape.faces.size(); ++i)
                    polygon.push_back(to * shape.vertices[shape.faces[at++]]);
                if (polygon.size() >= 3) visit(std::span<const Vector3d>(polygon));
            }
            return;
        }
        default: return;
    }
}

// A polytope (in the cylinder's frame) against the cylinder: its edges by the segment's closed
// form; a face by the cylinder's point deepest towards it, where that lies over the face.
Features polytope_cylinder(const ConvexShape& polytope, const Eigen::Isometry3d& in_cylinder, double radius,
                           double half_length) {
    Features out;
    ConvexShape cylinder;
    cylinder.kind = ConvexShape::Kind::cylinder, cylinder.half = Vector3d(radius, radius, half_length);
    polygons(polytope, in_cylinder, [&](std::span<const Vector3d> p) {
        const std::size_t k = p.size();
        Vector3d normal = Vector3d::Zero();  // Newell's: robust for any planar polygon
        for (std::size_t i = 0; i < k; ++i) normal += p[i].cross(p[(i + 1) % k]);
        for (std::size_t i = 0; i < k; ++i) out.add(segment_cylinder(p[i], p[(i + 1) % k], radius, half_length));
        const double length = normal.norm();
        if (!(length > 0.0)) return;
        Vector3d n = normal / length;
        const double centre_side = -n.dot(p[0]);  // the cylinder's centre is the origin
        if (centre_side == 0.0) return;
        if (centre_side < 0.0) n = -n;
        const auto over = [&](const Vector3d& q) {
            for (std::size_t i = 0; i < k; ++i) {
                if (n.dot((p[(i + 1) % k] - p[i]).cross(q - p[i])) * (centre_side > 0.0 ? 1.0 : -1.0) < 0.0)
                    return false;
            }
            return true;
        };
        const Vector3d q = cylinder.support(-n);
        const double height = n.dot(q - p[0]);
        if (height >= 0.0) {
            if (over(q - height * n)) out.add(height);
        } else {
            // The cylinder crosses the face's plane: where the line from its centre to q does,
            // over the face, it meets the face.
            const double t = n.dot(p[0]) / n.dot(q);
            if (over(t * q)) out.contact = true;
        }
    });
    return out;
}

// Two cylinders, b placed at `b_in_a`: the caps of each against the other (a disk against a
// cylinder: the least over its chords, convex across them) and the sides against each other.
Features cylinder_cylinder(const ConvexShape& a, const ConvexShape& b, const Eigen::Isometry3d& b_in_a) {
    Features out;
    const auto caps = [&](const ConvexShape& disk, const ConvexShape& solid, const Eigen::Isometry3d& disk_in_solid) {
        const double r = disk.half.x();
        for (const double z : {-disk.half.z(), disk.half.z()}) {
            const auto chord = [&](double x) {
                const double y = std::sqrt(std::max(r * r - x * x, 0.0));
                return segment_cylinder(disk_in_solid * Vector3d(x, -y, z), disk_in_solid * Vector3d(x, y, z),
                                        solid.half.x(), solid.half.z());
            };
            out.add(golden_minimum(chord, -r, r, 1e-13 * std::max(1.0, 2.0 * r)));
        }
    };
    caps(a, b, b_in_a.inverse(Eigen::Isometry));
    caps(b, a, b_in_a);
    // Sides: where the axes' nearest points lie inside both, the sides' distance is the axes' less
    // the radii (as for capsules); otherwise a cap holds the nearest point.
    const Vector3d a0(0, 0, -a.half.z()), a1(0, 0, a.half.z());
    const Vector3d b0 = b_in_a * Vector3d(0, 0, -b.half.z()), b1 = b_in_a * Vector3d(0, 0, b.half.z());
    const Vector3d da = a1 - a0, db = b1 - b0, r = a0 - b0;
    const double aa = da.squaredNorm(), ab = da.dot(db), bb = db.squaredNorm(), ad = da.dot(r), bd = db.dot(r);
    const double denominator = aa * bb - ab * ab;
    if (denominator > 1e-12 * aa * bb) {
        const double s = (ab * bd - bb * ad) / denominator, t = (aa * bd - ab * ad) / denominator;
        if (s > 0.0 && s < 1.0 && t > 0.0 && t < 1.0)
            out.add(segment_segment(a0, a1, b0, b1) - a.half.x() - b.half.x());
    }
    return out;
}

// The features' verdict for a pair GJK left unproven: nothing when the pair has no curved
// surface (GJK's bound then stands).
std::optional<Features> near_contact(const ConvexShape& a, const ConvexShape& b, const Eigen::Isometry3d& b_in_a) {
    using Kind = ConvexShape::Kind;
    const auto polytope = [](const ConvexShape& s) {
        return s.kind == Kind::box || s.kind == Kind::triangle || (s.kind == Kind::hull && !s.faces.empty());
    };
    if (a.kind == Kind::cylinder && b.kind == Kind::cylinder) return cylinder_cylinder(a, b, b_in_a);
    if (b.kind == Kind::cylinder && polytope(a)) {
        return polytope_cylinder(a, b_in_a.inverse(Eigen::Isometry), b.half.x(), b.half.z());
    }
    if (a.kind == Kind::cylinder && polytope(b)) return polytope_cylinder(b, b_in_a, a.half.x(), a.half.z());
    return std::nullopt;
}

}  // namespace

double convex_distance(const ConvexShape& a, const ConvexShape& b, const Eigen::Isometry3d& b_in_a, double below,
                       double above) {
    const Matrix3d r = b_in_a.linear();
    const Vector3d t = b_in_a.translation();
    const Difference difference{a, b, r, t};
    Simplex simplex;
    simplex.p[0] = difference.support(t.squaredNorm() > 0.0 ? t : Vector3d::UnitX());
    simplex.size = 1;
    Vector3d v = simplex.p[0];
    double lower = -infinity;
    bool certified = false;
    Vector3d recent[4];  // GJK's last directions, for the depth where the shapes turn out to meet
    int seen = 0;
    const auto contact = [&] {
        return below > 0.0 ? 0.0 : difference.depth({recent, static_cast<std::size_t>(std::min(seen, 4))});
    };
    constexpr int rounds = 128;
    for (int round = 0; round < rounds; ++round) {
        const double squared = v.squaredNorm();
        // Within rounding of the origin: the shapes touch or overlap.
        if (squared <= 1e-28) return contact();
        recent[seen++ % 4] = v;
        const double upper = std::sqrt(squared);
        if (upper < below) return upper;
        const Vector3d w = difference.support(-v);
        lower = std::max(lower, v.dot(w) / upper);
        if (lower >= above) return lower;
        if (upper - lower <= gap_tolerance) {
            certified = true;
            break;
        }
        simplex.p[simplex.size++] = w;
        Vector3d next;
        switch (simplex.size) {
            case 2: next = nearest_on_segment(simplex); break;
            case 3: next = nearest_on_triangle(simplex); break;
            default: {
                const auto found = nearest_on_tetrahedron(simplex);
                if (!found) return contact();
                next = *found;
            }
        }
        // Rounding can stall the descent short of the tolerance; the bound stands as it is.
        if (!(next.squaredNorm() < squared)) break;
        v = next;
    }
    const double upper = v.norm();
    if (!certified) {
        if (const auto features = near_contact(a, b, b_in_a)) {
            // Apart, the features give the distance itself, at most GJK's upper bound; above it,
            // the shapes meet where no edge does (one pokes through a face).
            if (features->contact || features->distance > upper + gap_tolerance) return contact();
            return std::max(features->distance, lower);
        }
    }
    if (lower > 0.0) return lower;
    // Touching within the tolerance; a stalled search that proved nothing counts as contact.
    return certified ? 0.0 : contact();
}

namespace {

// The collision model's meshes carry oriented boxes alone; a tree of FCL's combined boxes (what
// FCL needs for its own distance, as the probes build) is searched through its boxes the same way.
using ObbMesh = fcl::BVHModel<fcl::OBBd>;
using ObbRssMesh = fcl::BVHModel<fcl::OBBRSSd>;
using AnyMesh = std::variant<std::monostate, const ObbMesh*, const ObbRssMesh*>;

const fcl::OBBd& box_of(const fcl::BVNode<fcl::OBBd>& node) { return node.bv; }
const fcl::OBBd& box_of(const fcl::BVNode<fcl::OBBRSSd>& node) { return node.bv.obb; }

// An object as the narrow phase sees it: a convex shape swollen by a radius, or a mesh.
struct Described {
    ConvexShape shape;
    double radius = 0.0;
    AnyMesh mesh;
    bool is_mesh() const { return mesh.index() != 0; }
};

Described describe(const fcl::CollisionGeometryd& geometry) {
    Described out;
    auto& shape = out.shape;
    switch (geometry.getNodeType()) {
        case fcl::GEOM_SPHERE: out.radius = static_cast<const fcl::Sphered&>(geometry).radius; break;
        case fcl::GEOM_CAPSULE: {
            const auto& capsule = static_cast<const fcl::Capsuled&>(geometry);
            shape.kind = ConvexShape::Kind::segment, shape.half.z() = capsule.lz / 2, out.radius = capsule.radius;
            break;
        }
        case fcl::GEOM_BOX:
            shape.kind = ConvexShape::Kind::box, shape.half = static_cast<const fcl::Boxd&>(geometry).side / 2;
            break;
        case fcl::GEOM_CYLINDER: {
            const auto& cylinder = static_cast<const fcl::Cylinderd&>(geometry);
            shape.kind = ConvexShape::Kind::cylinder;
            shape.half = Vector3d(cylinder.radius, cylinder.radius, cylinder.lz / 2);
            break;
        }
        case fcl::GEOM_CONVEX: {
            const auto& vertices = static_cast<const fcl::Convexd&>(geometry).getVertices();
            const auto& convex = static_cast<const fcl::Convexd&>(geometry);
            shape.kind = ConvexShape::Kind::hull, shape.vertices = {vertices.data(), vertices.size()};
            shape.faces = {convex.getFaces().data(), convex.getFaces().size()};
            break;
        }
        case fcl::BV_OBB: out.mesh = &static_cast<const ObbMesh&>(geometry); break;
        case fcl::BV_OBBRSS: out.mesh = &static_cast<const ObbRssMesh&>(geometry); break;
        default: throw std::logic_error("the collision model made a geometry it has no distance for");
    }
    return out;
}

Vector3d centre_of(const ConvexShape& shape) {
    switch (shape.kind) {
        case ConvexShape::Kind::hull: return shape.vertices.empty() ? Vector3d::Zero() : shape.vertices[0];
        case ConvexShape::Kind::triangle: return (shape.corners[0] + shape.corners[1] + shape.corners[2]) / 3;
        default: return Vector3d::Zero();
    }
}

// Half the extent of a node's box along a unit direction (in the mesh's frame).
double reach(const fcl::OBBd& box, const Vector3d& n) { return (box.axis.transpose() * n).cwiseAbs().dot(box.extent); }

// How far a node's box may fall short of its own triangles. FCL fits the centre as the axes times
// the middle of the projections, and that rounding leaves the box up to about a unit in the last
// place of the node's size and position short of its vertices: 2e-12 m in a mesh 10 km across,
// 2 m in one 1e16 m across, where a far triangle would hide every contact of a near one. A bound
// less this never exceeds the true distance, so the search never prunes a node that touches.
double rounding(const fcl::OBBd& box, const Vector3d& centre) {
    return 8 * std::numeric_limits<double>::epsilon() * (centre.cwiseAbs().sum() + box.extent.sum());
}

// The search over a mesh's triangles: the least distance found, and where a verdict is all that is
// wanted, the bounds that end it. `prune` drops a node whose lower bound reaches it.
struct Search {
    double best = infinity;
    double below = -infinity;  // enough to stop: a value below this decides
    double cap = infinity;     // values at or above this do not matter
    double prune() const { return std::min(best, cap); }
    bool done() const { return best < below; }
};

template <typename Mesh>
ConvexShape triangle_of(const Mesh& mesh, int id) {
    ConvexShape triangle;
    triangle.kind = ConvexShape::Kind::triangle;
    const fcl::Triangle& f = mesh.tri_indices[id];
    for (int i = 0; i < 3; ++i) triangle.corners[i] = mesh.vertices[f[i]];
    return triangle;
}

// A mesh against a convex shape placed at `shape_in_mesh` in the mesh's frame.
template <typename Mesh>
void mesh_against(const Mesh& mesh, const ConvexShape& shape, const Eigen::Isometry3d& shape_in_mesh, Search& search) {
    const Matrix3d& r = shape_in_mesh.linear();
    const Vector3d centre = shape_in_mesh * centre_of(shape);
    // The least of the shape along n (in the mesh's frame).
    const auto low = [&](const Vector3d& n) { return n.dot(shape_in_mesh * shape.support(-(r.transpose() * n))); };
    const auto bound = [&](int node) {
        const fcl::OBBd& box = box_of(mesh.getBV(node));
        const Vector3d towards = centre - box.To;
        double best = -infinity;
        const auto along = [&](const Vector3d& n) { best = std::max(best, low(n) - n.dot(box.To) - reach(box, n)); };
        if (const double length = towards.norm(); length > 0.0) along(towards / length);
        for (int i = 0; i < 3; ++i) along(box.axis.col(i) * (box.axis.col(i).dot(towards) >= 0.0 ? 1.0 : -1.0));
        return best - rounding(box, box.To);
    };
    thread_local std::vector<std::pair<int, double>> stack;
    stack.assign(1, {0, bound(0)});
    while (!stack.empty() && !search.done()) {
        const auto [node, lower] = stack.back();
        stack.pop_back();
        if (lower >= search.prune()) continue;
        const auto& bv = mesh.getBV(node);
        if (bv.isLeaf()) {
            const ConvexShape triangle = triangle_of(mesh, bv.primitiveId());
            const double d = convex_distance(triangle, shape, shape_in_mesh, search.below, search.prune());
            search.best = std::min(search.best, d);
            continue;
        }
        const int left = bv.leftChild(), right = bv.rightChild();
        const double lb = bound(left), rb = bound(right);
        // The nearer child on top, searched first.
        if (lb <= rb) {
            stack.push_back({right, rb}), stack.push_back({left, lb});
        } else {
            stack.push_back({left, lb}), stack.push_back({right, rb});
        }
    }
}

// Two meshes, b placed at `b_in_a` in a's frame.
template <typename MeshA, typename MeshB>
void mesh_against_mesh(const MeshA& a, const MeshB& b, const Eigen::Isometry3d& b_in_a, Search& search) {
    const Matrix3d& r = b_in_a.linear();
    const auto bound = [&](int i, int j) {
        const fcl::OBBd& p = box_of(a.getBV(i));
        const fcl::OBBd& q = box_of(b.getBV(j));
        const Vector3d qc = b_in_a * q.To;
        const Matrix3d qa = r * q.axis;
        const Vector3d towards = qc - p.To;
        double best = -infinity;
        const auto along = [&](const Vector3d& n) {
            const double sep = std::abs(n.dot(towards)) - (p.axis.transpose() * n).cwiseAbs().dot(p.extent) -
                               (qa.transpose() * n).cwiseAbs().dot(q.extent);
            best = std::max(best, sep);
        };
        if (const double length = towards.norm(); length > 0.0) along(towards / length);
        for (int k = 0; k < 3; ++k) along(p.axis.col(k)), along(qa.col(k));
        return best - rounding(p, p.To) - rounding(q, qc);
    };
    const Eigen::Isometry3d identity = Eigen::Isometry3d::Identity();
    struct Pair {
        int i, j;
        double lower;
    };
    thread_local std::vector<Pair> stack;
    stack.assign(1, {0, 0, bound(0, 0)});
    while (!stack.empty() && !search.done()) {
        const Pair pair = stack.back();
        stack.pop_back();
        if (pair.lower >= search.prune()) continue;
        const auto& p = a.getBV(pair.i);
        const auto& q = b.getBV(pair.j);
        if (p.isLeaf() && q.isLeaf()) {
            const ConvexShape s = triangle_of(a, p.primitiveId());
            ConvexShape u = triangle_of(b, q.primitiveId());
            for (auto& corner : u.corners) corner = b_in_a * corner;
            search.best = std::min(search.best, convex_distance(s, u, identity, search.below, search.prune()));
            continue;
        }
        // Split the larger node (a leaf never).
        const bool split_a =
            !p.isLeaf() && (q.isLeaf() || box_of(p).extent.squaredNorm() >= box_of(q).extent.squaredNorm());
        Pair first, second;
        if (split_a) {
            first = {p.leftChild(), pair.j, bound(p.leftChild(), pair.j)};
            second = {p.rightChild(), pair.j, bound(p.rightChild(), pair.j)};
        } else {
            first = {pair.i, q.leftChild(), bound(pair.i, q.leftChild())};
            second = {pair.i, q.rightChild(), bound(pair.i, q.rightChild())};
        }
        if (first.lower > second.lower) std::swap(first, second);
        stack.push_back(second);
        stack.push_back(first);
    }
}

Eigen::Isometry3d relative(const fcl::CollisionObjectd& a, const fcl::CollisionObjectd& b) {
    Eigen::Isometry3d out;
    out.linear() = a.getTransform().linear().transpose() * b.getTransform().linear();
    out.translation() =
        a.getTransform().linear().transpose() * (b.getTransform().translation() - a.getTransform().translation());
    out.makeAffine();
    return out;
}

// The distance of two objects; `below` and `cap` as in Search (for the objects, radii included).
double search_distance(const fcl::CollisionObjectd& a, const fcl::CollisionObjectd& b, double below, double cap) {
    Described da = describe(*a.collisionGeometry()), db = describe(*b.collisionGeometry());
    Eigen::Isometry3d b_in_a = relative(a, b);
    if (!da.is_mesh() && db.is_mesh()) {
        std::swap(da, db);
        b_in_a = b_in_a.inverse(Eigen::Isometry);
    }
    const double radii = da.radius + db.radius;
    if (!da.is_mesh()) return convex_distance(da.shape, db.shape, b_in_a, below + radii, cap + radii) - radii;
    Search search;
    search.below = below + radii, search.cap = cap + radii;
    const auto against = [&](const auto& mesh) {
        if (const auto* other = std::get_if<const ObbMesh*>(&db.mesh)) {
            mesh_against_mesh(mesh, **other, b_in_a, search);
        } else if (const auto* other_rss = std::get_if<const ObbRssMesh*>(&db.mesh)) {
            mesh_against_mesh(mesh, **other_rss, b_in_a, search);
        } else {
            mesh_against(mesh, db.shape, b_in_a, search);
        }
    };
    if (const auto* mesh = std::get_if<const ObbMesh*>(&da.mesh)) {
        against(**mesh);
    } else {
        against(*std::get<const ObbRssMesh*>(da.mesh));
    }
    return search.best - radii;
}

}  // namespace

double general_distance(const fcl::CollisionObjectd& a, const fcl::CollisionObjectd& b, double enough) {
    return search_distance(a, b, -infinity, enough);
}

bool closer_than(const fcl::CollisionObjectd& a, const fcl::CollisionObjectd& b, double limit) {
    return search_distance(a, b, limit, limit) < limit;
}

}  // namespace kestro::exact
