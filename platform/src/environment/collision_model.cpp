/*
 * Turns obstacle and robot geometry into FCL objects that carry their own safety margin, and
 * answers collision, clearance and free-step queries on them. make_pieces converts each geometry
 * variant into shared shapes at offsets, each wrapped in a MarginObject whose box fit() sets
 * tightly and grow() widens by a margin. Fixed obstacles feed one broad phase built in
 * rebuild_fixed, while point clouds and depth maps keep a manager each, listed in point_sets_.
 * Robots become snapshots of arms with link pieces, self-pair lists and reach bounds, which
 * place() puts at a joint position. Snapshots are replaced, never edited, so copies of the model
 * taken earlier keep reading the old ones.
 */
#include "environment/collision_model.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <atomic>
#include <mutex>
#include <random>
#include <variant>

#include <fcl/geometry/bvh/BVH_model.h>
#include <fcl/geometry/shape/box.h>
#include <fcl/geometry/shape/capsule.h>
#include <fcl/geometry/shape/convex.h>
#include <fcl/geometry/shape/cylinder.h>
#include <fcl/geometry/shape/sphere.h>
#include <fcl/math/bv/OBBRSS.h>
#include <fcl/narrowphase/distance.h>

#include "robots/catalogue_arm.hpp"
#include "kinematics/chain_motion.hpp"
#include "kestro/core/error.hpp"
#include "kestro/robots/robots.hpp"

namespace kestro {

namespace {

// Geometries closer than this touch, and touching collides even without a margin. [m]
constexpr double contact_tolerance = 1e-9;

// Every validation failure in this file goes through here, so all of them surface as a KestroError
// tagged "environment".
[[noreturn]] void fail(const std::string& message) { throw KestroError("environment", message); }

// Merges the lambdas given to it into one visitor, so std::visit in make_pieces can pick a branch
// by the variant's type.
template <class... Ts>
struct overloaded : Ts... {
    using Ts::operator()...;
};

// Returns the same handle with its local box filled; every shape built in this file passes through
// here before pieces share it.
Geometry prepared(Geometry geometry) {
    // Done once here, under the environment's exclusive lock: FCL's object constructors would
    // otherwise rewrite the shared geometry's local box on every query, from every thread.
    geometry->computeLocalAABB();
    return geometry;
}

// The negated comparison also rejects NaN, for which every comparison is false; zero is accepted,
// and infinity fails the finiteness test.
void require_size(double value, const char* what) {
    if (!(value >= 0.0) || !std::isfinite(value)) {
        fail(std::string(what) + " must be a finite size of at least 0, not " + std::to_string(value));
    }
}

// Only the offset's translation is set here, so a piece built this way keeps the offset's default
// rotation.
Piece at(Geometry geometry, const Eigen::Vector3d& where = Eigen::Vector3d::Zero()) {
    Piece piece{std::move(geometry)};
    piece.offset.translation() = where;
    return piece;
}

// All points share one sphere shape, so n points add n pieces but only one geometry; an empty list
// adds nothing, and a radius of 0 gives point-sized spheres.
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
std::vector<Eigen::Vector3d> depth_points(const DepthMap& map, double& radius) {
    // Example: map.x = 1 with a row of 4 cells gives dx = 0.25 and cell centres at -0.375, -0.125,
    // 0.125 and 0.375; with 2 rows and map.y = 1, dy = 0.5 and row 0 sits at y = -0.25.
    std::vector<Eigen::Vector3d> points;
    const std::size_t rows = map.depths.size();
    double widest_cell = 0.0;
    for (std::size_t i = 0; i < rows; ++i) {
        const auto& row = map.depths[i];
        // Empty rows still count towards dy through `rows`, so they leave a gap rather than
        // closing up the rows around them.
        if (row.empty()) continue;
        const double dx = map.x / static_cast<double>(row.size());
        const double dy = map.y / static_cast<double>(rows);
        widest_cell = std::max({widest_cell, dx, dy});
        const double y = -0.5 * map.y + (static_cast<double>(i) + 0.5) * dy;
        for (std::size_t j = 0; j < row.size(); ++j) {
            const double depth = row[j];
            // Infinite or NaN depths and depths beyond max_depth give no point; a depth exactly at
            // max_depth is kept.
            if (!std::isfinite(depth) || depth > map.max_depth) continue;
            points.emplace_back(-0.5 * map.x + (static_cast<double>(j) + 0.5) * dx, y, depth);
        }
    }
    // One radius serves every point: half the widest cell of any row in either direction, so in
    // the example above max(0.25, 0.5) gives 0.25. With every row empty it stays 0.
    radius = 0.5 * widest_cell;
    return points;
}

// The distance of two objects, negative or zero when they overlap (FCL's own convention).
double distance_between(const fcl::CollisionObjectd* a, const fcl::CollisionObjectd* b) {
    // A default request: only the minimum distance is read from the result.
    fcl::DistanceRequestd request;
    fcl::DistanceResultd result;
    fcl::distance(a, b, request, result);
    return result.min_distance;
}

// A margin below contact_tolerance is raised to it, so with margin 0 a distance of 0.5e-9 still
// counts as too close, while 2e-9 does not.
bool too_close(const fcl::CollisionObjectd* a, const fcl::CollisionObjectd* b, double margin) {
    return distance_between(a, b) < std::max(margin, contact_tolerance);
}

// True when the boxes, one of them widened by `margin`, overlap on all three axes; a.min_x = 2,
// b.max_x = 1 and margin 0.5 gives 1.5 > 1, so false.
bool boxes_within(const fcl::AABBd& a, const fcl::AABBd& b, double margin) {
    for (int k = 0; k < 3; ++k) {
        if (a.min_[k] - margin > b.max_[k] || b.min_[k] - margin > a.max_[k]) return false;
    }
    return true;
}

// The member pointer picks which vector to join; values follow arm order, which is the order joint
// positions use across the arms of a robot.
std::vector<double> concatenated(const std::vector<ArmSnapshot>& arms, std::vector<double> ArmSnapshot::*field) {
    std::vector<double> values;
    for (const ArmSnapshot& arm : arms) values.insert(values.end(), (arm.*field).begin(), (arm.*field).end());
    return values;
}

}  // namespace

// --- Geometry ------------------------------------------------------------------------------------

MarginObject::MarginObject(const Geometry& geometry, const Eigen::Isometry3d& pose, double margin)
    : fcl::CollisionObjectd(nullptr), margin(margin) {
    // The base is built with no geometry and the fields are set directly, so the object's box
    // comes from fit() alone, in line with the note in prepared().
    cgeom = geometry;
    cgeom_const = geometry;
    t = pose;
    fit();
}

// Refitting discards any earlier grow(), so a moved object has its plain box again.
void MarginObject::place(const Eigen::Isometry3d& pose) {
    t = pose;
    fit();
}

// The world box comes from the pose alone, with no margin; grow() adds one. Spheres, capsules,
// boxes and cylinders are taken as centred on the object's origin, and capsules and cylinders as
// lying along the local z axis.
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
        case fcl::GEOM_BOX:
            set(p, r.cwiseAbs() * (static_cast<const fcl::Boxd&>(*cgeom).side / 2));
            return;
        case fcl::GEOM_CYLINDER: {
            const auto& cylinder = static_cast<const fcl::Cylinderd&>(*cgeom);
            const Eigen::Vector3d axis = r.col(2);
            // The circular end spans radius times sqrt(1 - a_k^2) along world axis k; with the
            // axis on world z, across = (1, 1, 0) and the half-extent is (r, r, lz/2). cwiseMax(0)
            // keeps rounding from handing sqrt a small negative number.
            const Eigen::Vector3d across = (Eigen::Vector3d::Ones() - axis.cwiseProduct(axis)).cwiseMax(0.0).cwiseSqrt();
            set(p, axis.cwiseAbs() * (cylinder.lz / 2) + across * cylinder.radius);
            return;
        }
        case fcl::GEOM_CONVEX: {
            const auto& convex = static_cast<const fcl::Convexd&>(*cgeom);
            // Starting at +infinity and -infinity, so a convex without vertices leaves an inverted
            // box.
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
        default:
            // Other node types, the triangle meshes among them, use FCL's own box computation.
            computeAABB();
    }
}

// Widens the box by `by` on every side so that a broad phase reports objects within that distance;
// the next fit() undoes it.
void MarginObject::grow(double by) {
    aabb.min_.array() -= by;
    aabb.max_.array() += by;
}

Geometry MeshCache::get(const MeshFile& mesh) {
    // Mesh files are keyed by path and scale, a missing scale counting as 1, so the same file at
    // two scales is built twice and the same file at the same scale only once.
    const auto key = std::make_pair(mesh.collision_reference.path.string(), mesh.collision_reference.scale.value_or(1.0f));
    if (const auto found = meshes_.find(key); found != meshes_.end()) return found->second;
    const TriangleMesh triangles = mesh.read_collision_mesh();
    Geometry geometry;
    if (!triangles.triangles.empty()) {
        std::vector<Eigen::Vector3d> vertices;
        vertices.reserve(triangles.vertices.size());
        for (const auto& v : triangles.vertices) vertices.emplace_back(v[0], v[1], v[2]);
        std::vector<fcl::Triangle> faces;
        faces.reserve(triangles.triangles.size());
        for (const auto& f : triangles.triangles) {
            // Triangles that index past the vertex list fail before anything is cached, so a bad
            // file is read again on the next request.
            if (f[0] >= vertices.size() || f[1] >= vertices.size() || f[2] >= vertices.size()) {
                fail("mesh " + key.first + " has a triangle with a vertex it lacks");
            }
            faces.emplace_back(f[0], f[1], f[2]);
        }
        auto model = std::make_shared<fcl::BVHModel<fcl::OBBRSSd>>();
        // The counts are handed over as int, as the model's interface takes them.
        model->beginModel(static_cast<int>(faces.size()), static_cast<int>(vertices.size()));
        model->addSubModel(vertices, faces);
        model->endModel();
        geometry = prepared(model);
    }
    // An empty result is cached as well: a mesh without triangles is read once and from then on
    // gives no piece.
    meshes_.emplace(key, geometry);
    return geometry;
}

double point_radius(const PointCloud& cloud) {
    // A missing, zero, negative or non-finite resolution gives point spheres of radius 0.
    return cloud.resolution > 0.0 && std::isfinite(cloud.resolution) ? 0.5 * cloud.resolution : 0.0;
}

std::vector<Piece> make_pieces(const ObstacleGeometry& geometry, MeshCache& meshes) {
    std::vector<Piece> pieces;
    const auto add_convex = [&](const Convex& convex) {
        // A convex without vertices adds nothing, even when it lists triangles.
        if (convex.vertices.empty()) return;
        auto vertices = std::make_shared<std::vector<Eigen::Vector3d>>();
        for (const auto& v : convex.vertices) {
            for (double c : v) {
                if (!std::isfinite(c)) fail("a convex vertex is not finite");
            }
            vertices->emplace_back(v[0], v[1], v[2]);
        }
        auto faces = std::make_shared<std::vector<int>>();
        for (const auto& f : convex.triangles) {
            if (f[0] >= vertices->size() || f[1] >= vertices->size() || f[2] >= vertices->size()) {
                fail("a convex triangle refers to a vertex the convex lacks");
            }
            // Each face goes in as its vertex count, 3, followed by its three indices, the polygon
            // layout that FCL's convex shape reads.
            faces->insert(faces->end(), {3, static_cast<int>(f[0]), static_cast<int>(f[1]), static_cast<int>(f[2])});
        }
        pieces.push_back(at(prepared(std::make_shared<fcl::Convexd>(vertices, static_cast<int>(convex.triangles.size()),
                                                                      faces, false))));
    };
    std::visit(overloaded{
                   [&](const Box& box) {
                       // The comma operator runs all three checks in order; the first that fails
                       // throws.
                       require_size(box.x, "a box's x"), require_size(box.y, "a box's y"), require_size(box.z, "a box's z");
                       // Only a box with all three sides 0 is skipped; one with some sides 0 still
                       // adds a flat box, and the other shapes behave the same.
                       if (box.x == 0 && box.y == 0 && box.z == 0) return;
                       pieces.push_back(at(prepared(std::make_shared<fcl::Boxd>(box.x, box.y, box.z))));
                   },
                   [&](const Capsule& capsule) {
                       require_size(capsule.radius, "a capsule's radius"), require_size(capsule.length, "a capsule's length");
                       if (capsule.radius == 0 && capsule.length == 0) return;
                       pieces.push_back(at(prepared(std::make_shared<fcl::Capsuled>(capsule.radius, capsule.length))));
                   },
                   [&](const Cylinder& cylinder) {
                       require_size(cylinder.radius, "a cylinder's radius"), require_size(cylinder.length, "a cylinder's length");
                       if (cylinder.radius == 0 && cylinder.length == 0) return;
                       pieces.push_back(at(prepared(std::make_shared<fcl::Cylinderd>(cylinder.radius, cylinder.length))));
                   },
                   [&](const Sphere& sphere) {
                       require_size(sphere.radius, "a sphere's radius");
                       if (sphere.radius == 0) return;
                       pieces.push_back(at(prepared(std::make_shared<fcl::Sphered>(sphere.radius))));
                   },
                   [&](const Convex& convex) { add_convex(convex); },
                   [&](const std::vector<Convex>& convexes) {
                       for (const Convex& convex : convexes) add_convex(convex);
                   },
                   [&](const MeshFile& mesh) {
                       // A null geometry, from a mesh without triangles, adds no piece.
                       if (Geometry g = meshes.get(mesh)) pieces.push_back(at(std::move(g)));
                   },
                   [&](const PointCloud& cloud) {
                       std::vector<Eigen::Vector3d> points;
                       points.reserve(cloud.points.size());
                       for (const auto& p : cloud.points) {
                           // A point with any non-finite coordinate is dropped, not the whole
                           // cloud.
                           if (std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2])) {
                               points.emplace_back(p[0], p[1], p[2]);
                           }
                       }
                       add_points(pieces, points, point_radius(cloud));
                   },
                   [&](const DepthMap& map) {
                       double radius = 0.0;
                       const auto points = depth_points(map, radius);
                       add_points(pieces, points, radius);
                   },
               },
               geometry);
    return pieces;
}

// --- Obstacles -----------------------------------------------------------------------------------

CollisionModel::CollisionModel() = default;
CollisionModel::~CollisionModel() = default;

// Returns whether the set of fixed obstacles changed, which is what rebuild_fixed() builds its
// broad phase from; fixed_ itself is left untouched here. Example: a cloud replacing a cloud gives
// false, while a box switched to for_collision false gives true, since the old entry was fixed.
bool CollisionModel::set_obstacle(const std::shared_ptr<Obstacle>& obstacle) {
    ObstacleSnapshot snapshot;
    // The negated comparison also catches NaN.
    if (!(obstacle->safety_margin >= 0.0f) || !std::isfinite(obstacle->safety_margin)) {
        fail("obstacle '" + obstacle->name + "' has the safety margin " + std::to_string(obstacle->safety_margin) +
             "; a margin must be finite and at least 0");
    }
    snapshot.margin = obstacle->safety_margin;
    if (obstacle->for_collision) {
        // Pieces are placed once, at the obstacle's origin; obstacles do not move afterwards
        // unless set again.
        const Eigen::Isometry3d origin(obstacle->origin.matrix());
        for (Piece& piece : make_pieces(obstacle->collision, *meshes_)) {
            snapshot.objects.push_back(std::make_unique<MarginObject>(piece.geometry, origin * piece.offset, snapshot.margin));
        }
    }
    const bool point_set = std::holds_alternative<PointCloud>(obstacle->collision) ||
                           std::holds_alternative<DepthMap>(obstacle->collision);
    // A point set whose points were all dropped gets no manager and no objects, so it counts as
    // neither a point set nor a fixed obstacle.
    if (point_set && !snapshot.objects.empty()) {
        snapshot.own_manager = std::make_unique<fcl::DynamicAABBTreeCollisionManagerd>();
        std::vector<fcl::CollisionObjectd*> objects;
        objects.reserve(snapshot.objects.size());
        for (auto& object : snapshot.objects) objects.push_back(object.get());
        snapshot.own_manager->registerObjects(objects);
        snapshot.own_manager->setup();
    }
    const auto fixed = [](const ObstacleSnapshot& s) { return !s.own_manager && !s.objects.empty(); };
    // operator[] creates an empty entry for an obstacle seen the first time; keys are the
    // obstacle's address.
    std::shared_ptr<const ObstacleSnapshot>& stored = obstacles_[obstacle.get()];
    const bool fixed_changed = (stored && fixed(*stored)) || fixed(snapshot);
    // The entry gets a new snapshot, so model copies that hold the old shared pointer keep their
    // objects alive.
    stored = std::make_shared<const ObstacleSnapshot>(std::move(snapshot));
    // point_sets_ holds raw pointers into the current snapshots, so it is collected anew after
    // every change to obstacles_.
    collect_point_sets();
    return fixed_changed;
}

void CollisionModel::remove_obstacle(const Obstacle* obstacle) {
    // Erasing an obstacle that is not stored changes nothing.
    obstacles_.erase(obstacle);
    collect_point_sets();
}

void CollisionModel::collect_point_sets() {
    point_sets_.clear();
    for (const auto& [source, snapshot] : obstacles_) {
        if (snapshot->own_manager) point_sets_.push_back(snapshot.get());
    }
}

// fixed_max_margin_ becomes the largest margin among obstacles with objects, for example 0.05 for
// margins of 0.01 and 0.05; in_collision grows query boxes by it, because the fixed objects' own
// boxes hold no margin.
void CollisionModel::rebuild_fixed() {
    // A new broad phase, never the old one cleared: copies of this model taken before may still
    // be queried through it.
    auto fixed = std::make_shared<fcl::DynamicAABBTreeCollisionManagerd>();
    fixed_max_margin_ = 0.0;
    std::vector<fcl::CollisionObjectd*> objects;
    for (auto& [source, snapshot] : obstacles_) {
        if (snapshot->own_manager) continue;
        for (auto& object : snapshot->objects) objects.push_back(object.get());
        if (!snapshot->objects.empty()) fixed_max_margin_ = std::max(fixed_max_margin_, snapshot->margin);
    }
    fixed->registerObjects(objects);
    fixed->setup();
    fixed_ = std::move(fixed);
}

// --- Allowed self-contacts -------------------------------------------------------------------------

namespace {

// Samples of the joint space, and the share of them in contact, that make a pair "always touching".
constexpr int contact_samples = 2000;
// A pair counts as always touching when it touches in at least 0.95 * 2000 = 1900 samples.
constexpr double always_touching = 0.95;

}  // namespace

// Builds a revolute chain and one capsule per link from the catalogue row, places them at
// contact_samples random joint positions drawn uniformly within the limits, and counts contacts
// with margin 0 for each pair of links two or more apart. Link 0 is the base, so there are dof + 1
// links.
std::vector<std::pair<std::size_t, std::size_t>> allowed_link_contacts(const catalogue::ArmModelRow& row) {
    const std::size_t dof = row.dof, links = dof + 1;
    std::vector<ChainJoint> joints(dof);
    for (std::size_t i = 0; i < dof; ++i) {
        const catalogue::JointRow& j = row.joints[i];
        joints[i].origin = Frame::from_euler(j.xyz[0], j.xyz[1], j.xyz[2], j.rpy[0], j.rpy[1], j.rpy[2]);
        joints[i].axis = Eigen::Vector3d(j.axis[0], j.axis[1], j.axis[2]).normalized();
        joints[i].type = JointType::Revolute;
    }
    std::vector<Geometry> capsules;
    std::vector<Eigen::Isometry3d> offsets;
    for (std::size_t link = 0; link < links; ++link) {
        const Obstacle capsule = link_capsule(row.links[link], "");
        const auto& shape = std::get<Capsule>(capsule.collision);
        capsules.push_back(prepared(std::make_shared<fcl::Capsuled>(shape.radius, shape.length)));
        offsets.emplace_back(capsule.origin.matrix());
    }
    std::vector<int> hits(links * links, 0);
    // A fixed seed draws the same samples on every call, so one row always yields the same pairs.
    std::mt19937_64 engine(20240607);
    std::vector<MarginObject> placed;
    for (int sample = 0; sample < contact_samples; ++sample) {
        Frame::Transform pose = Frame::Transform::Identity();
        placed.clear();
        // The base link's capsule stands at its own offset alone; every later link follows the
        // joint transform accumulated so far.
        placed.emplace_back(capsules[0], offsets[0], 0.0);
        for (std::size_t i = 0; i < dof; ++i) {
            const double pi = std::numbers::pi;
            std::uniform_real_distribution<double> within(row.joints[i].min_deg * pi / 180, row.joints[i].max_deg * pi / 180);
            detail::apply_joint(pose, joints[i], within(engine));
            placed.emplace_back(capsules[i + 1], Eigen::Isometry3d(pose.matrix()) * offsets[i + 1], 0.0);
        }
        for (std::size_t a = 0; a < links; ++a) {
            for (std::size_t b = a + 2; b < links; ++b) {
                // The boolean adds 1 for each contact; only the upper triangle, b >= a + 2, is
                // ever filled.
                hits[a * links + b] += too_close(&placed[a], &placed[b], 0.0);
            }
        }
    }
    std::vector<std::pair<std::size_t, std::size_t>> allowed;
    for (std::size_t a = 0; a < links; ++a) {
        for (std::size_t b = a + 2; b < links; ++b) {
            bool through_short_link = false;
            if (b == a + 2) {
                // The distance between joint a + 1 and joint a + 2 is the length of the link
                // between a and b; for example 0.1 against radii 0.06 and 0.05 gives 0.1 < 0.11,
                // so the pair is allowed without sampling.
                const double* next = row.joints[a + 1].xyz;  // the far joint of the link between
                const double length = std::sqrt(next[0] * next[0] + next[1] * next[1] + next[2] * next[2]);
                through_short_link = length < row.links[a].radius + row.links[b].radius;
            }
            if (through_short_link || hits[a * links + b] >= always_touching * contact_samples) allowed.emplace_back(a, b);
        }
    }
    return allowed;
}

namespace {

// Once per model: the answer depends on the row alone.
const std::vector<std::pair<std::size_t, std::size_t>>& cached_allowed_contacts(const catalogue::ArmModelRow& row) {
    // Keyed by the row's address; the lock is held while a missing entry is computed, so
    // concurrent first calls wait instead of sampling twice. Entries are never erased and map
    // nodes do not move, so the returned reference stays valid.
    static std::mutex mutex;
    static std::map<const catalogue::ArmModelRow*, std::vector<std::pair<std::size_t, std::size_t>>> cache;
    const std::lock_guard lock(mutex);
    auto found = cache.find(&row);
    if (found == cache.end()) found = cache.emplace(&row, allowed_link_contacts(row)).first;
    return found->second;
}

}  // namespace

// --- Robots --------------------------------------------------------------------------------------

namespace {

// A point of a piece on link L lies within its bounding sphere (centre c, radius r, in link L's
// frame); link m + 1's origin lies on joint m's axis. From there the way to the point runs through
// the origins of links m + 2 .. L: its distance to the axis is at most the first hop's part normal
// to the axis plus the lengths of the other hops and r, whatever the joint values.
void set_reach(ArmSnapshot& arm) {
    // dof_of maps each joint to its degree of freedom, and dofs_before[L] counts the movable
    // joints before link L. For revolute, fixed, revolute: dof_of = 0, 1, 1 and dofs_before = 0,
    // 1, 1, 2.
    std::vector<std::size_t> dof_of(arm.joints.size());
    arm.dofs_before.assign(arm.joints.size() + 1, 0);
    for (std::size_t m = 0, d = 0; m < arm.joints.size(); ++m) {
        dof_of[m] = arm.joints[m].type == JointType::Fixed ? d : d++;
        arm.dofs_before[m + 1] = d;
    }
    for (ArmSnapshot::LinkPiece& piece : arm.pieces) {
        // Degrees of freedom that do not move the piece, those of joints past its link, keep reach
        // 0.
        piece.reach.assign(arm.dof, 0.0);
        Eigen::Vector3d first = piece.offset * piece.geometry->aabb_center;  // in link m + 1's frame
        double rest = piece.geometry->aabb_radius;
        // Walks from the joint just below the piece's link down to joint 0; pieces on the flange
        // link, index joints.size(), start at the last joint.
        for (std::size_t m = std::min(piece.link, arm.joints.size()); m-- > 0;) {
            const ChainJoint& joint = arm.joints[m];
            if (joint.type == JointType::Prismatic) {
                const std::size_t d = dof_of[m];
                piece.reach[d] = joint.axis.norm();
                // A prismatic joint adds its largest travel to every later hop; with an unbounded
                // limit, reach becomes infinite for all joints below it, which bounds_motion()
                // reports.
                rest += joint.axis.norm() * std::max(std::abs(arm.min_position[d]), std::abs(arm.max_position[d]));
            } else if (joint.type != JointType::Fixed) {
                const Eigen::Vector3d axis = joint.axis.normalized();
                // Example: a bounding sphere centred at (0.3, 0, 0.1) with radius 0.05 and a
                // revolute axis on z gives 0.3 + 0.05 = 0.35, so a step of 0.1 rad moves the piece
                // at most 0.035.
                piece.reach[dof_of[m]] = (first - first.dot(axis) * axis).norm() + rest;
            }
            rest += first.norm();
            // The hop just added runs from this joint's origin, so `first` becomes that origin in
            // the frame of the link below, ready for the next joint down.
            first = joint.origin.translation();
        }
    }
}

}  // namespace

void CollisionModel::set_robot(const std::shared_ptr<Robot>& robot) {
    RobotSnapshot snapshot;
    // A process-wide counter starting at 1 gives every snapshot a distinct, non-zero generation,
    // which place() uses to tell whether earlier objects still fit.
    static std::atomic<std::uint64_t> generations{1};
    snapshot.generation = generations.fetch_add(1);
    for (auto sub = robot->next_sub_robot(nullptr); sub; sub = robot->next_sub_robot(sub)) {
        const auto* arm = dynamic_cast<const RobotArm*>(sub.get());
        // Any sub-robot that is not an arm fails the whole call before anything is stored.
        if (arm == nullptr) fail("robot '" + robot->name + "' is made of a robot that is not an arm");
        ArmSnapshot a;
        KinematicChain scratch;
        const KinematicChain& chain = arm->kinematic_chain(scratch);
        a.base = arm->base();
        a.joints = chain.joints;
        a.dof = chain.degrees_of_freedom();
        a.min_position = arm->min_position;
        a.max_position = arm->max_position;
        // Shorter limit lists are padded with infinite bounds and longer ones cut to the degrees
        // of freedom.
        a.min_position.resize(a.dof, -std::numeric_limits<double>::infinity());
        a.max_position.resize(a.dof, std::numeric_limits<double>::infinity());
        for (std::size_t j = 0; j < a.dof; ++j) {
            // Searches clamp into these bounds, which needs them in order.
            if (!(a.min_position[j] <= a.max_position[j])) {
                fail("robot '" + robot->name + "': joint " + std::to_string(j) +
                     " has a minimum position above its maximum (or NaN)");
            }
        }
        a.default_position = arm->default_position;
        // A default position of the wrong length becomes all zeros.
        if (a.default_position.size() != a.dof) a.default_position.assign(a.dof, 0.0);
        const std::size_t last = chain.joints.size();
        const auto add = [&](const Obstacle& obstacle, std::size_t link, const Eigen::Isometry3d& mount) {
            if (!obstacle.for_collision) return;
            if (!(obstacle.safety_margin >= 0.0f) || !std::isfinite(obstacle.safety_margin)) {
                fail("a link obstacle of robot '" + robot->name + "' has a negative or non-finite safety margin");
            }
            const Eigen::Isometry3d origin = mount * Eigen::Isometry3d(obstacle.origin.matrix());
            for (Piece& piece : make_pieces(obstacle.collision, *meshes_)) {
                // Each piece sits on its link at mount * obstacle origin * piece offset; its reach
                // is filled later, in set_reach.
                a.pieces.push_back({link, piece.geometry, origin * piece.offset, obstacle.safety_margin, {}});
            }
        };
        // Link obstacles past the flange link have no link to ride on and are ignored.
        for (std::size_t link = 0; link < arm->link_obstacles.size() && link <= last; ++link) {
            add(arm->link_obstacles[link], link, Eigen::Isometry3d::Identity());
        }
        // A catalogue arm with its own geometry leaves out the model's allowed contacts; custom
        // arms, and changed ones, check every pair of links two or more apart.
        const std::size_t link_pieces = a.pieces.size();
        const catalogue::ArmModelRow* row = unchanged_catalogue_row(*arm);
        const auto* allowed = row != nullptr ? &cached_allowed_contacts(*row) : nullptr;
        const Eigen::Isometry3d flange(chain.flange.matrix());
        if (const auto effector = arm->get_end_effector()) add(*effector, last, flange);
        if (const auto item = arm->get_item()) add(*item, last, flange * Eigen::Isometry3d(arm->flange_to_tcp.matrix()));
        // Runs after the effector and item are added, so their pieces get reach bounds too.
        set_reach(a);
        for (std::size_t i = 0; i < a.pieces.size(); ++i) {
            for (std::size_t j = i + 1; j < a.pieces.size(); ++j) {
                const std::size_t li = a.pieces[i].link, lj = a.pieces[j].link;
                // Pieces on the same link or on neighbouring links are never paired.
                if ((li > lj ? li - lj : lj - li) < 2) continue;
                // Since i < j, j < link_pieces means both pieces are link pieces.
                if (allowed != nullptr && j < link_pieces &&
                    std::ranges::find(*allowed, std::make_pair(std::min(li, lj), std::max(li, lj))) != allowed->end()) {
                    continue;
                }
                a.self_pairs.emplace_back(i, j);
            }
        }
        snapshot.dof += a.dof;
        snapshot.arms.push_back(std::move(a));
    }
    snapshot.min_position = concatenated(snapshot.arms, &ArmSnapshot::min_position);
    snapshot.max_position = concatenated(snapshot.arms, &ArmSnapshot::max_position);
    const auto previous = robots_.find(robot.get());
    // The stored position is kept when its length still matches, otherwise the arms' defaults are
    // used.
    snapshot.position = previous != robots_.end() && previous->second->position.size() == snapshot.dof
                            ? previous->second->position
                            : concatenated(snapshot.arms, &ArmSnapshot::default_position);
    // Copied before the snapshot is moved; set_joint_position() then places the pieces and checks
    // the position, failing on a non-finite default.
    const std::vector<double> position = snapshot.position;
    robots_[robot.get()] = std::make_shared<const RobotSnapshot>(std::move(snapshot));
    set_joint_position(robot.get(), position);
}

const RobotSnapshot& CollisionModel::robot(const Robot* robot) const {
    const auto found = robots_.find(robot);
    // An unknown robot fails; its name comes from the handle, so the handle must be valid.
    if (found == robots_.end()) fail("the robot '" + robot->name + "' does not belong to the environment");
    return *found->second;
}

// The pieces of a robot at a joint position, in world coordinates.
struct CollisionModel::Placed {
    // Zero never matches a stored generation, so a fresh Placed always builds its objects.
    std::uint64_t generation = 0;    // of the snapshot the objects were made for
    std::vector<MarginObject> objects;
    std::vector<std::size_t> links;  // per object: its link (0 the base link)
    // Lets a caller find an arm's objects by its own piece index: object = first[arm] + piece.
    std::vector<std::size_t> first;  // per arm: the index of its first object
    std::vector<Eigen::Isometry3d> link_poses;
};

// Fills `out` with the robot's pieces in world coordinates, arm by arm and piece by piece in
// snapshot order, so object indices match piece order across the arms.
void CollisionModel::place(const RobotSnapshot& robot, const std::vector<double>& joint_position, Placed& out) const {
    if (joint_position.size() != robot.dof) {
        fail("the joint position has " + std::to_string(joint_position.size()) + " values, the robot has " +
             std::to_string(robot.dof) + " degrees of freedom");
    }
    // A NaN joint would place its links nowhere, and nowhere collides with nothing.
    for (std::size_t j = 0; j < joint_position.size(); ++j) {
        if (!std::isfinite(joint_position[j])) {
            fail("the joint position's value " + std::to_string(j) + " is " + std::to_string(joint_position[j]) +
                 "; joint values must be finite");
        }
    }
    // Objects made for this snapshot before are only moved: making them anew would copy every
    // piece's shared geometry handle, and those counters are what threads querying at once
    // would fight over.
    const bool reuse = out.generation == robot.generation && robot.generation != 0;
    if (!reuse) {
        out.objects.clear();
        out.links.clear();
        out.first.clear();
    }
    std::size_t offset = 0;
    std::size_t next = 0;
    for (const ArmSnapshot& arm : robot.arms) {
        // One buffer of link poses is reused for every arm and cleared per arm, so poses from one
        // arm never leak into the next.
        std::vector<Eigen::Isometry3d>& links = out.link_poses;
        links.clear();
        Frame::Transform pose = arm.base;
        links.push_back(Eigen::Isometry3d(pose.matrix()));
        for (const ChainJoint& joint : arm.joints) {
            // Fixed joints take 0 and do not consume a value, so `offset` walks only the movable
            // joints, in the same order as the concatenated limits.
            detail::apply_joint(pose, joint, joint.type == JointType::Fixed ? 0.0 : joint_position[offset++]);
            links.push_back(Eigen::Isometry3d(pose.matrix()));
        }
        // `first` is recorded only when objects are rebuilt; on reuse the indices stored before
        // still hold.
        if (!reuse) out.first.push_back(out.objects.size());
        for (const ArmSnapshot::LinkPiece& piece : arm.pieces) {
            const Eigen::Isometry3d world = links[piece.link] * piece.offset;
            if (reuse) {
                out.objects[next].place(world);
            } else {
                out.objects.emplace_back(piece.geometry, world, piece.margin);
                out.links.push_back(piece.link);
            }
            ++next;
        }
    }
    out.generation = robot.generation;
}

// Validation happens in place() before anything changes, so a bad position leaves the model as it
// was.
void CollisionModel::set_joint_position(const Robot* robot, const std::vector<double>& joint_position) {
    const auto found = robots_.find(robot);
    if (found == robots_.end()) fail("the robot '" + robot->name + "' does not belong to the environment");
    // A fresh Placed has generation 0, so it builds new objects that the new snapshot can own.
    Placed placed;
    place(*found->second, joint_position, placed);
    // A new snapshot, not the stored one changed: copies of this model taken before still read it.
    auto changed = std::make_shared<RobotSnapshot>(*found->second);
    changed->position = joint_position;
    changed->placed.clear();
    for (MarginObject& object : placed.objects) {
        // The pieces placed at the stored position are kept as shared constant objects;
        // visit_pairs reads them for robots a query leaves where they stand.
        changed->placed.push_back(std::make_shared<const MarginObject>(std::move(object)));
    }
    changed->placed_links = std::move(placed.links);
    found->second = std::move(changed);
}

// --- Queries -------------------------------------------------------------------------------------

namespace {

// Filled per query piece; `hit` tells the caller whether the broad phase found a piece too close.
struct CollideData {
    const MarginObject* query;
    double margin;  // the environment's plus the query piece's
    bool hit = false;
};

// Stops the broad phase as soon as one object lies within the summed margins; the manager's
// objects are MarginObjects made here, which is why the cast can read their margin.
bool collide_callback(fcl::CollisionObjectd* a, fcl::CollisionObjectd* b, void* data) {
    auto* d = static_cast<CollideData*>(data);
    const auto* other = static_cast<const MarginObject*>(a == d->query ? b : a);
    if (too_close(d->query, other, d->margin + other->margin)) d->hit = true;
    return d->hit;
}

struct DistanceData {
    const MarginObject* query;
    double margin;
    double slack;  // the largest margin among the manager's objects
    double best = std::numeric_limits<double>::infinity();
};

bool distance_callback(fcl::CollisionObjectd* a, fcl::CollisionObjectd* b, void* data, double& dist) {
    auto* d = static_cast<DistanceData*>(data);
    const auto* other = static_cast<const MarginObject*>(a == d->query ? b : a);
    d->best = std::min(d->best, distance_between(d->query, other) - d->margin - other->margin);
    // The broad phase prunes boxes farther than `dist`; a larger margin elsewhere could still
    // bring a farther box below the best, so allow for it.
    dist = d->best + d->margin + d->slack;
    return false;
}

}  // namespace

// Calls `visit` on every pair the robot must keep clear, in a fixed order: self pairs per arm,
// pairs between its arms, then pairs with the other robots. The first argument is always one of
// `placed`'s objects; the walk stops at the first visit that returns true.
template <typename Visit>
bool CollisionModel::visit_pairs(const RobotSnapshot& robot, const Placed& placed,
                                 std::span<const RobotPosition> others, double environment_margin,
                                 Visit&& visit) const {
    // Links of the robot against each other: within each arm, the pairs two or more links apart;
    // between the arms of one robot, every pair except their base links.
    for (std::size_t a = 0; a < robot.arms.size(); ++a) {
        const std::size_t first = placed.first[a];
        for (const auto& [i, j] : robot.arms[a].self_pairs) {
            if (visit(placed.objects[first + i], placed.objects[first + j], environment_margin)) return true;
        }
        for (std::size_t b = a + 1; b < robot.arms.size(); ++b) {
            const std::size_t end_a = first + robot.arms[a].pieces.size();
            const std::size_t first_b = placed.first[b], end_b = first_b + robot.arms[b].pieces.size();
            for (std::size_t i = first; i < end_a; ++i) {
                for (std::size_t j = first_b; j < end_b; ++j) {
                    // The base links of two arms of one robot never move, so their pairs are
                    // skipped.
                    if (placed.links[i] == 0 && placed.links[j] == 0) continue;
                    if (visit(placed.objects[i], placed.objects[j], environment_margin)) return true;
                }
            }
        }
    }
    // Against the other robots, where the query places them or else where they stand.
    thread_local Placed moved;
    for (const auto& [other, held] : robots_) {
        const RobotSnapshot& snapshot = *held;
        // The map holds the queried robot too; comparing snapshot addresses skips it.
        if (&snapshot == &robot) continue;
        const RobotPosition* given = nullptr;
        for (const RobotPosition& position : others) {
            // The loop does not stop at a match, so when a robot is listed twice the last entry
            // wins.
            if (position.robot.get() == other) given = &position;
        }
        const MarginObject* objects = nullptr;
        const std::size_t* links = nullptr;
        std::size_t count = 0;
        std::vector<const MarginObject*> stored;
        if (given != nullptr) {
            place(snapshot, given->joint_position, moved);
            objects = moved.objects.data();
            links = moved.links.data();
            count = moved.objects.size();
        }
        for (std::size_t i = 0; i < placed.objects.size(); ++i) {
            if (given != nullptr) {
                for (std::size_t j = 0; j < count; ++j) {
                    // Base links of different robots are skipped here too.
                    if (placed.links[i] == 0 && links[j] == 0) continue;
                    if (visit(placed.objects[i], objects[j], environment_margin)) return true;
                }
            } else {
                for (std::size_t j = 0; j < snapshot.placed.size(); ++j) {
                    if (placed.links[i] == 0 && snapshot.placed_links[j] == 0) continue;
                    if (visit(placed.objects[i], *snapshot.placed[j], environment_margin)) return true;
                }
            }
        }
    }
    return false;
}

bool CollisionModel::in_collision(const Robot* robot_handle, const std::vector<double>& joint_position,
                                  std::span<const RobotPosition> others, double environment_margin) const {
    // Every listed robot is looked up first, so an unknown or missing one fails before any
    // placing.
    for (const RobotPosition& position : others) {
        if (!position.robot) fail("a robot position without a robot");
        this->robot(position.robot.get());
    }
    const RobotSnapshot& robot = this->robot(robot_handle);
    // Reused between calls on one thread, so queries on the same snapshot only move their objects.
    thread_local Placed placed;
    place(robot, joint_position, placed);
    // The static scene; the base links stand still, so a contact there says nothing of a motion.
    for (std::size_t i = 0; i < placed.objects.size(); ++i) {
        // Base pieces never meet the environment: they stand still, so a contact there says
        // nothing about a motion.
        if (placed.links[i] == 0) continue;
        MarginObject& query = placed.objects[i];
        const double margin = environment_margin + query.margin;
        CollideData data{&query, margin};
        // The query's box is widened by its own margin, the largest fixed margin and the
        // tolerance, because the fixed objects' boxes carry no margin; the callback then applies
        // the exact pair margin.
        query.grow(margin + fixed_max_margin_ + contact_tolerance);
        fixed_->collide(&query, &data, collide_callback);
        if (data.hit) return true;
        for (const ObstacleSnapshot* snapshot : point_sets_) {
            // Refit before each point set so the previous widening does not add up.
            query.fit();
            query.grow(margin + snapshot->margin + contact_tolerance);
            snapshot->own_manager->collide(&query, &data, collide_callback);
            if (data.hit) return true;
        }
        query.fit();  // the plain box again, for the pairs below
    }
    return visit_pairs(robot, placed, others, environment_margin,
                       [](const MarginObject& a, const MarginObject& b, double margin) {
                           const double m = margin + a.margin + b.margin + contact_tolerance;
                           // The box test is a cheap prefilter with the tolerance added; the exact
                           // test uses the summed margins. For example environment 0.01 and pieces
                           // 0.02 and 0 make the pair collide below 0.03.
                           return boxes_within(a.getAABB(), b.getAABB(), m) && too_close(&a, &b, m - contact_tolerance);
                       });
}

double CollisionModel::clearance(const Robot* robot_handle, const std::vector<double>& joint_position,
                                 double environment_margin) const {
    const RobotSnapshot& robot = this->robot(robot_handle);
    // Not thread-local: each call builds new objects.
    Placed placed;
    place(robot, joint_position, placed);
    // Stays infinite when there is nothing to measure against; below zero means some pair is
    // closer than its margins allow.
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < placed.objects.size(); ++i) {
        if (placed.links[i] == 0) continue;
        MarginObject& query = placed.objects[i];
        DistanceData data{&query, environment_margin + query.margin, fixed_max_margin_};
        fixed_->distance(&query, &data, distance_callback);
        for (const ObstacleSnapshot* snapshot : point_sets_) {
            data.slack = snapshot->margin;
            snapshot->own_manager->distance(&query, &data, distance_callback);
        }
        best = std::min(best, data.best);
    }
    // An empty span leaves the other robots where they stand; the lambda returns false so every
    // pair is measured.
    visit_pairs(robot, placed, {}, environment_margin, [&](const MarginObject& a, const MarginObject& b, double margin) {
        best = std::min(best, distance_between(&a, &b) - margin - a.margin - b.margin);
        return false;
    });
    return best;
}

namespace {

// Whether two boxes lie more than `gap` apart: then what they hold does too.
bool boxes_apart(const fcl::AABBd& a, const fcl::AABBd& b, double gap) {
    // Sums the squared per-axis gaps, each 0 where the boxes overlap, and compares the result with
    // gap squared; gaps of 3 and 4 on two axes make a distance of 5.
    double sum = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double d = std::max({0.0, a.min_[k] - b.max_[k], b.min_[k] - a.max_[k]});
        sum += d * d;
    }
    return sum >= gap * gap;
}

// How far the piece's points can move over `step` through the arm's joints from each joint on:
// `out[d]` for the joints from d, `out[0]` for all of them.
void swept(const ArmSnapshot::LinkPiece& piece, const std::vector<double>& step, std::size_t offset, double* out) {
    // Suffix sums from the last joint back, with out holding dof + 1 values. Reach (0.35, 0.2) and
    // step (0.1, -0.5) give out[2] = 0, out[1] = 0.1 and out[0] = 0.135. The zero tests keep an
    // infinite reach times a zero step from turning into NaN.
    const std::size_t dof = piece.reach.size();
    out[dof] = 0.0;
    for (std::size_t d = dof; d-- > 0;) {
        const double move = step[offset + d] != 0.0 && piece.reach[d] != 0.0 ? piece.reach[d] * std::abs(step[offset + d]) : 0.0;
        out[d] = out[d + 1] + move;
    }
}

}  // namespace

bool CollisionModel::bounds_motion(const Robot* robot_handle) const {
    // False as soon as any reach is infinite or NaN; reaches are infinite where a prismatic joint
    // with an unbounded limit lies below a piece.
    for (const ArmSnapshot& arm : robot(robot_handle).arms) {
        for (const auto& piece : arm.pieces) {
            for (double r : piece.reach) {
                if (!std::isfinite(r)) return false;
            }
        }
    }
    return true;
}

double CollisionModel::free_fraction(const Robot* robot_handle, const std::vector<double>& joint_position,
                                     const std::vector<double>& step, double environment_margin,
                                     double tolerance) const {
    // Returns the share of `step` in [0, 1] over which every pair provably stays more than
    // `tolerance` beyond its margins, bounded through the pieces' reach.
    const RobotSnapshot& robot = this->robot(robot_handle);
    if (step.size() != robot.dof) {
        fail("the step has " + std::to_string(step.size()) + " values, the robot has " + std::to_string(robot.dof) +
             " degrees of freedom");
    }
    for (double value : step) {
        if (!std::isfinite(value)) fail("the step's values must be finite");
    }
    thread_local Placed placed;
    place(robot, joint_position, placed);
    // Per object: its arm, its piece and how far it can move over the step through the joints
    // from each of its arm's joints on (the first of them: in the world).
    struct Mover {
        const ArmSnapshot* arm;
        const ArmSnapshot::LinkPiece* piece;
        const double* swept;
        double sweep;
    };
    // Thread-local buffers hold pointers into `sums`; it is resized before anything points into
    // it, so the pointers stay valid for this call.
    thread_local std::vector<Mover> movers;
    thread_local std::vector<double> sums;
    movers.clear();
    std::size_t count = 0;
    // Each piece needs one slot per degree of freedom of its arm plus one for the trailing zero.
    for (const ArmSnapshot& arm : robot.arms) count += arm.pieces.size() * (arm.dof + 1);
    sums.resize(count);
    std::size_t offset = 0, next = 0;
    for (const ArmSnapshot& arm : robot.arms) {
        for (const auto& piece : arm.pieces) {
            double* out = sums.data() + next;
            swept(piece, step, offset, out);
            // Movers are pushed in the same arm and piece order as place() fills objects, so
            // movers[i] belongs to placed.objects[i].
            movers.push_back({&arm, &piece, out, out[0]});
            next += arm.dof + 1;
        }
        offset += arm.dof;
    }
    // A pair `gap` apart (beyond its margins) that the step brings at most `bound` closer stays
    // clear for gap - tolerance over bound of the step. Only fractions below 1 matter; every pair,
    // moved or not, must be clear at the start.
    double fraction = 1.0;
    // Example: gap 0.05, tolerance 0.01 and bound 0.2 give (0.05 - 0.01) / 0.2 = 0.2. A gap at or
    // below the tolerance, NaN included, sets 0; a bound of 0 leaves the fraction as it is.
    const auto limit = [&](double gap, double bound) {
        if (!(gap > tolerance)) fraction = 0.0;
        else if (bound > 0.0) fraction = std::min(fraction, (gap - tolerance) / bound);
        return fraction == 0.0;
    };
    for (std::size_t i = 0; i < placed.objects.size(); ++i) {
        if (placed.links[i] == 0) continue;
        MarginObject& query = placed.objects[i];
        // Obstacles farther than what the current fraction needs are pruned by the broad phase.
        const double wanted = tolerance + fraction * movers[i].sweep;
        DistanceData data{&query, environment_margin + query.margin, fixed_max_margin_, wanted};
        fixed_->distance(&query, &data, distance_callback);
        for (const ObstacleSnapshot* snapshot : point_sets_) {
            data.slack = snapshot->margin;
            snapshot->own_manager->distance(&query, &data, distance_callback);
        }
        // A fraction of 0 cannot grow again, so the query ends at once.
        if (data.best < wanted && limit(data.best, movers[i].sweep)) return 0.0;
    }
    const MarginObject* const first = placed.objects.data();
    const MarginObject* const end = first + placed.objects.size();
    // With no robot positions given, other robots stand still, so a pair with one of their pieces
    // is bounded by this piece's sweep alone.
    visit_pairs(robot, placed, {}, environment_margin, [&](const MarginObject& a, const MarginObject& b, double margin) {
        const Mover& ma = movers[static_cast<std::size_t>(&a - first)];
        double bound = ma.sweep;
        if (&b >= first && &b < end) {
            const Mover& mb = movers[static_cast<std::size_t>(&b - first)];
            if (ma.arm == mb.arm) {
                // Links of one arm: seen from the lower link, only the joints between them move
                // the higher one.
                const Mover& higher = ma.piece->link < mb.piece->link ? mb : ma;
                // dofs_before of the lower link counts the joints that move both pieces alike;
                // only the joints after it change their distance. A lower piece on link 2 with
                // dofs_before[2] = 2 gives the higher piece's sweep from joint 2 on.
                bound = higher.swept[ma.arm->dofs_before[std::min(ma.piece->link, mb.piece->link)]];
            } else {
                // Pieces of two arms of one robot both move, so their sweeps add.
                bound += mb.sweep;
            }
        }
        const double margins = margin + a.margin + b.margin;
        // The boxes' distance is a lower bound: a pair they keep far enough apart needs no query.
        if (boxes_apart(a.getAABB(), b.getAABB(), margins + tolerance + fraction * bound)) return false;
        // Returning true once the fraction reaches 0 ends the walk over pairs.
        return limit(distance_between(&a, &b) - margins, bound);
    });
    // The result of visit_pairs is not needed: `fraction` already holds the answer.
    return fraction;
}

std::vector<bool> CollisionModel::points_inside(const std::vector<Eigen::Vector3d>& points, const Obstacle& obstacle) {
    if (!(obstacle.safety_margin >= 0.0f) || !std::isfinite(obstacle.safety_margin)) {
        fail("the carving obstacle's safety margin must be finite and at least 0");
    }
    // A local mesh cache: the model's own cache is neither read nor filled here.
    MeshCache meshes;
    std::vector<std::unique_ptr<MarginObject>> objects;
    const Eigen::Isometry3d origin(obstacle.origin.matrix());
    for (Piece& piece : make_pieces(obstacle.collision, meshes)) {
        objects.push_back(std::make_unique<MarginObject>(piece.geometry, origin * piece.offset, 0.0));
    }
    std::vector<bool> inside(points.size(), false);
    // An obstacle with no pieces contains no points.
    if (objects.empty()) return inside;
    fcl::DynamicAABBTreeCollisionManagerd manager;
    std::vector<fcl::CollisionObjectd*> raw;
    for (auto& object : objects) raw.push_back(object.get());
    manager.registerObjects(raw);
    manager.setup();
    // A sphere of radius 0 makes each point a query object of its own.
    const Geometry point = prepared(std::make_shared<fcl::Sphered>(0.0));
    for (std::size_t i = 0; i < points.size(); ++i) {
        Eigen::Isometry3d at = Eigen::Isometry3d::Identity();
        at.translation() = points[i];
        MarginObject query(point, at, 0.0);
        // The point's box is widened by the obstacle's margin so the broad phase reaches pieces
        // within it; the callback then counts a point as inside when it lies closer than
        // max(margin, contact_tolerance).
        query.grow(obstacle.safety_margin + contact_tolerance);
        CollideData data{&query, obstacle.safety_margin};
        manager.collide(&query, &data, collide_callback);
        inside[i] = data.hit;
    }
    return inside;
}

}  // namespace kestro
