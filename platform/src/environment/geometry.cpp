#include "environment/collision_model.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <type_traits>
#include <variant>

#include <fcl/geometry/bvh/BVH_model.h>
#include <fcl/geometry/shape/box.h>
#include <fcl/geometry/shape/capsule.h>
#include <fcl/geometry/shape/convex.h>
#include <fcl/geometry/shape/cylinder.h>
#include <fcl/geometry/shape/sphere.h>
#include <fcl/math/bv/OBB.h>

#include "core/text.hpp"
#include "environment/convex_distance.hpp"
#include "environment/exact_distance.hpp"
#include "kestro/core/error.hpp"
#include "scene/coordinate_range.hpp"

namespace kestro {

namespace collision {

Geometry prepared(Geometry geometry) {
    // Done once here, under the environment's exclusive lock: FCL's object constructors would
    // otherwise rewrite the shared geometry's local box on every query, from every thread.
    geometry->computeLocalAABB();
    return geometry;
}

double distance_between(const fcl::CollisionObjectd* a, const fcl::CollisionObjectd* b, double enough) {
    // The closed forms first: cheaper than GJK where they apply.
    if (const auto exact = exact::distance(*a, *b, enough)) return *exact;
    return exact::general_distance(*a, *b, enough);
}

bool too_close(const fcl::CollisionObjectd* a, const fcl::CollisionObjectd* b, double margin) {
    const double limit = std::max(margin, contact_tolerance);
    if (const auto exact = exact::distance(*a, *b, limit)) return *exact < limit;
    return exact::closer_than(*a, *b, limit);
}

}  // namespace collision

using namespace collision;

namespace {

template <class... Ts>
struct overloaded : Ts... {
    using Ts::operator()...;
};

// Sizes and coordinates lie within the extent of a scene (coordinate_range.hpp): past it, 32-bit
// storage no longer places a shape to the millimetre, and a huge piece's bounds swamp the rest.
void require_size(double value, const char* what, const std::string& owner, const char* operation) {
    if (!(value >= 0.0) || !within_coordinate_limit(value)) {
        fail(operation, owner + ": " + what + " is " + text::number_beside(value, value < 0.0 ? 0.0 : coordinate_limit) +
                            ", not between 0 and " + text::number(coordinate_limit) + " m");
    }
}

// `what()` names the point; it is only called for a message, so that checking costs no text.
template <typename What>
void require_coordinates(double x, double y, double z, What&& what, const std::string& owner, const char* operation) {
    if (!within_coordinate_limit(x, y, z)) {
        fail(operation, owner + ": " + what() + " is " + text::triple_within(x, y, z, coordinate_limit) + ", not within " +
                            text::number(coordinate_limit) + " m of its origin on every axis");
    }
}

Piece at(Geometry geometry, const Eigen::Vector3d& where = Eigen::Vector3d::Zero()) {
    Piece piece{std::move(geometry)};
    piece.offset.translation() = where;
    return piece;
}

void add_points(std::vector<Piece>& pieces, const std::vector<Eigen::Vector3d>& points, double radius) {
    if (points.empty()) return;
    const Geometry sphere = prepared(std::make_shared<fcl::Sphered>(radius));
    pieces.reserve(pieces.size() + points.size());
    for (const Eigen::Vector3d& point : points) {
        pieces.push_back(at(sphere, point));
    }
}

// The depth map's points in its own frame: rows across y, each row's cells across x (a row may
// be shorter than another: its cells are then wider), depth along z.
std::vector<Eigen::Vector3d> depth_points(const DepthMap& map, double& radius, const std::string& owner,
                                          const char* operation) {
    // A NaN side would place every cell nowhere, where nothing collides.
    require_size(map.x, "a depth map's x", owner, operation), require_size(map.y, "a depth map's y", owner, operation);
    if (std::isnan(map.max_depth)) fail(operation, owner + ": a depth map's max_depth is nan");
    std::vector<Eigen::Vector3d> points;
    const std::size_t rows = map.depths.size();
    double widest_cell = 0.0;
    for (std::size_t i = 0; i < rows; ++i) {
        const auto& row = map.depths[i];
        if (row.empty()) continue;
        const double dx = map.x / static_cast<double>(row.size());
        const double dy = map.y / static_cast<double>(rows);
        widest_cell = std::max({widest_cell, dx, dy});
        const double y = -0.5 * map.y + (static_cast<double>(i) + 0.5) * dy;
        for (std::size_t j = 0; j < row.size(); ++j) {
            const double depth = row[j];
            if (!std::isfinite(depth) || depth > map.max_depth) continue;
            if (!within_coordinate_limit(depth)) {
                fail(operation, owner + ": a depth map's depths[" + std::to_string(i) + "][" + std::to_string(j) +
                                    "] is " + text::number_beside(depth, std::copysign(coordinate_limit, depth)) +
                                    ", not between -" +
                                    text::number(coordinate_limit) + " and " + text::number(coordinate_limit) + " m");
            }
            points.emplace_back(-0.5 * map.x + (static_cast<double>(j) + 0.5) * dx, y, depth);
        }
    }
    radius = 0.5 * widest_cell;
    return points;
}

}  // namespace

namespace {

// Vertices and triangles as FCL reads them, in place.
static_assert(sizeof(Eigen::Vector3d) == sizeof(TriangleMesh::Vertex) &&
              alignof(Eigen::Vector3d) <= alignof(TriangleMesh::Vertex));
static_assert(sizeof(fcl::Triangle) == sizeof(TriangleMesh::Triangle) &&
              std::is_same_v<std::size_t, TriangleMesh::Triangle::value_type>);

// A tree of oriented boxes alone, over a MeshFile's mesh read in place. The distance search reads
// nothing but these boxes, where FCL's boxes combined with swept spheres would double the tree,
// its largest part, and the time to build it; and FCL's own copies of the vertices and triangles
// would hold the mesh a second time. The mesh is not changed after it is read, and the tree holds it.
class MeshTree final : public fcl::BVHModel<fcl::OBBd> {
public:
    explicit MeshTree(std::shared_ptr<const TriangleMesh> mesh) : mesh_(std::move(mesh)) {
        const int triangles = static_cast<int>(mesh_->triangles.size());
        const int points = static_cast<int>(mesh_->vertices.size());
        // Sizes FCL's arrays to the mesh, so that endModel takes them as they are; they are never
        // written, so their pages are never touched.
        beginModel(triangles, points);
        delete[] vertices;
        delete[] tri_indices;
        vertices = const_cast<Eigen::Vector3d*>(reinterpret_cast<const Eigen::Vector3d*>(mesh_->vertices.data()));
        tri_indices = const_cast<fcl::Triangle*>(reinterpret_cast<const fcl::Triangle*>(mesh_->triangles.data()));
        num_vertices = points;
        num_tris = triangles;
        endModel();
    }
    ~MeshTree() override {
        // The mesh's, not FCL's to free.
        vertices = nullptr;
        tri_indices = nullptr;
    }

private:
    std::shared_ptr<const TriangleMesh> mesh_;
};

}  // namespace

MarginObject::MarginObject(const Geometry& geometry, const Eigen::Isometry3d& pose, double margin)
    : fcl::CollisionObjectd(nullptr), margin(margin) {
    cgeom = geometry;
    cgeom_const = geometry;
    t = pose;
    fit();
}

void MarginObject::place(const Eigen::Isometry3d& pose) {
    t = pose;
    fit();
}

void MarginObject::fit() {
    const Eigen::Matrix3d& r = t.linear();
    const Eigen::Vector3d& p = t.translation();
    const auto set = [&](const Eigen::Vector3d& center, const Eigen::Vector3d& half) {
        aabb.min_ = center - half;
        aabb.max_ = center + half;
    };
    switch (cgeom->getNodeType()) {
        case fcl::GEOM_SPHERE:
            set(p, Eigen::Vector3d::Constant(static_cast<const fcl::Sphered&>(*cgeom).radius));
            return;
        case fcl::GEOM_CAPSULE: {
            const auto& capsule = static_cast<const fcl::Capsuled&>(*cgeom);
            set(p, (r.col(2) * (capsule.lz / 2)).cwiseAbs() + Eigen::Vector3d::Constant(capsule.radius));
            return;
        }
        case fcl::GEOM_BOX: set(p, r.cwiseAbs() * (static_cast<const fcl::Boxd&>(*cgeom).side / 2)); return;
        case fcl::GEOM_CYLINDER: {
            const auto& cylinder = static_cast<const fcl::Cylinderd&>(*cgeom);
            const Eigen::Vector3d axis = r.col(2);
            const Eigen::Vector3d across =
                (Eigen::Vector3d::Ones() - axis.cwiseProduct(axis)).cwiseMax(0.0).cwiseSqrt();
            set(p, axis.cwiseAbs() * (cylinder.lz / 2) + across * cylinder.radius);
            return;
        }
        case fcl::GEOM_CONVEX: {
            const auto& convex = static_cast<const fcl::Convexd&>(*cgeom);
            Eigen::Vector3d lo = Eigen::Vector3d::Constant(std::numeric_limits<double>::infinity()), hi = -lo;
            for (const Eigen::Vector3d& v : convex.getVertices()) {
                const Eigen::Vector3d w = t * v;
                lo = lo.cwiseMin(w);
                hi = hi.cwiseMax(w);
            }
            aabb.min_ = lo;
            aabb.max_ = hi;
            return;
        }
        default: computeAABB();
    }
}

void MarginObject::grow(double by) {
    aabb.min_.array() -= by;
    aabb.max_.array() += by;
}

Geometry MeshCache::get(const MeshFile& mesh, const char* operation) {
    const std::shared_ptr<const TriangleMesh> read = mesh.collision_mesh();
    std::erase_if(trees_, [](const auto& entry) { return entry.second.mesh.expired(); });
    if (const auto found = trees_.find(read.get()); found != trees_.end()) {
        // Held while an obstacle still stands on it; made anew for a mesh added again after that.
        if (Geometry tree = found->second.tree.lock()) return tree;
    }
    if (read->triangles.empty()) return nullptr;
    const auto& triangles = read->triangles;
    const auto& read_vertices = read->vertices;
    for (const auto& f : triangles) {
        if (f[0] >= read_vertices.size() || f[1] >= read_vertices.size() || f[2] >= read_vertices.size()) {
            fail(operation, "mesh " + mesh.collision_reference.path.string() + " has a triangle with a vertex it lacks");
        }
    }
    Geometry tree = prepared(std::make_shared<MeshTree>(read));
    trees_[read.get()] = {read, tree};
    return tree;
}

double point_radius(const PointCloud& cloud) { return 0.5 * cloud.resolution; }

bool point_set_points(const ObstacleGeometry& geometry, std::vector<Eigen::Vector3d>& points, double& radius,
                      const std::string& owner, const char* operation) {
    points.clear();
    if (const auto* cloud = std::get_if<PointCloud>(&geometry)) {
        // Zero makes the points plain points; a negative or NaN size has no meaning to guess.
        require_size(cloud->resolution, "a point cloud's resolution", owner, operation);
        points.reserve(cloud->points.size());
        for (std::size_t i = 0; i < cloud->points.size(); ++i) {
            const auto& p = cloud->points[i];
            // A sensor marks a point it did not see with NaN or an infinity: no point, skipped.
            if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) continue;
            require_coordinates(
                p[0], p[1], p[2], [&] { return "a point cloud's point " + std::to_string(i); }, owner, operation);
            points.emplace_back(p[0], p[1], p[2]);
        }
        radius = point_radius(*cloud);
        return true;
    }
    if (const auto* map = std::get_if<DepthMap>(&geometry)) {
        points = depth_points(*map, radius, owner, operation);
        return true;
    }
    return false;
}

std::vector<Piece> make_pieces(const ObstacleGeometry& geometry, MeshCache& meshes, const std::string& owner,
                               const char* operation) {
    std::vector<Piece> pieces;
    const auto add_point_set = [&] {
        std::vector<Eigen::Vector3d> points;
        double radius = 0.0;
        point_set_points(geometry, points, radius, owner, operation);
        add_points(pieces, points, radius);
    };
    // `piece`: the convex's place in a list of them, for messages; none for a lone convex.
    const auto add_convex = [&](const Convex& convex, std::optional<std::size_t> piece) {
        const auto which = [&] {
            return piece ? "convex piece " + std::to_string(*piece) + "'s " : std::string("a convex's ");
        };
        if (convex.vertices.empty()) return;
        auto vertices = std::make_shared<std::vector<Eigen::Vector3d>>();
        for (std::size_t i = 0; i < convex.vertices.size(); ++i) {
            const auto& v = convex.vertices[i];
            require_coordinates(
                v[0], v[1], v[2], [&] { return which() + "vertex " + std::to_string(i); }, owner, operation);
            vertices->emplace_back(v[0], v[1], v[2]);
        }
        auto faces = std::make_shared<std::vector<int>>();
        for (const auto& f : convex.triangles) {
            if (f[0] >= vertices->size() || f[1] >= vertices->size() || f[2] >= vertices->size()) {
                fail(operation, owner + ": " + which() + "triangles refer to a vertex it lacks");
            }
            faces->insert(faces->end(), {3, static_cast<int>(f[0]), static_cast<int>(f[1]), static_cast<int>(f[2])});
        }
        pieces.push_back(at(prepared(
            std::make_shared<fcl::Convexd>(vertices, static_cast<int>(convex.triangles.size()), faces, false))));
    };
    std::visit(overloaded{
                   [&](const Box& box) {
                       require_size(box.x, "a box's x", owner, operation);
                       require_size(box.y, "a box's y", owner, operation);
                       require_size(box.z, "a box's z", owner, operation);
                       if (box.x == 0 && box.y == 0 && box.z == 0) return;
                       pieces.push_back(at(prepared(std::make_shared<fcl::Boxd>(box.x, box.y, box.z))));
                   },
                   [&](const Capsule& capsule) {
                       require_size(capsule.radius, "a capsule's radius", owner, operation);
                       require_size(capsule.length, "a capsule's length", owner, operation);
                       if (capsule.radius == 0 && capsule.length == 0) return;
                       pieces.push_back(at(prepared(std::make_shared<fcl::Capsuled>(capsule.radius, capsule.length))));
                   },
                   [&](const Cylinder& cylinder) {
                       require_size(cylinder.radius, "a cylinder's radius", owner, operation);
                       require_size(cylinder.length, "a cylinder's length", owner, operation);
                       if (cylinder.radius == 0 && cylinder.length == 0) return;
                       pieces.push_back(
                           at(prepared(std::make_shared<fcl::Cylinderd>(cylinder.radius, cylinder.length))));
                   },
                   [&](const Sphere& sphere) {
                       require_size(sphere.radius, "a sphere's radius", owner, operation);
                       if (sphere.radius == 0) return;
                       pieces.push_back(at(prepared(std::make_shared<fcl::Sphered>(sphere.radius))));
                   },
                   [&](const Convex& convex) { add_convex(convex, std::nullopt); },
                   [&](const std::vector<Convex>& convexes) {
                       for (std::size_t k = 0; k < convexes.size(); ++k) add_convex(convexes[k], k);
                   },
                   [&](const MeshFile& mesh) {
                       if (Geometry g = meshes.get(mesh, operation)) pieces.push_back(at(std::move(g)));
                   },
                   [&](const PointCloud&) { add_point_set(); },
                   [&](const DepthMap&) { add_point_set(); },
               },
               geometry);
    return pieces;
}

}  // namespace kestro
