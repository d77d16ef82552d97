#pragma once

// The environment's collision model in FCL form. Internal: only platform sources include FCL.
// Its sources: geometry.cpp (FCL geometry of shapes and margins), snapshots.cpp (obstacles and
// robots as they stood at the last update), self_contacts.cpp (the link pairs a robot may touch
// itself with) and queries.cpp (collision, clearance and certified motion).
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fcl/broadphase/broadphase_dynamic_AABB_tree.h>
#include <fcl/narrowphase/collision_object.h>

#include "core/fail.hpp"
#include "environment/obstacle_tree.hpp"
#include "environment/persistent_map.hpp"
#include "environment/point_set.hpp"
#include "kestro/environment/environment.hpp"
#include "kestro/robots/robot.hpp"
#include "kestro/scene/obstacle.hpp"

namespace kestro {

using Geometry = std::shared_ptr<fcl::CollisionGeometryd>;

// One FCL geometry at a fixed pose in the frame of what carries it.
struct Piece {
    Geometry geometry;
    Eigen::Isometry3d offset = Eigen::Isometry3d::Identity();
};

// A collision object whose world bounding box can be grown by a margin, so that the broad
// phase finds every pair that the margin could make collide.
class MarginObject : public fcl::CollisionObjectd {
public:
    MarginObject(const Geometry& geometry, const Eigen::Isometry3d& pose, double margin);
    // Moves the object to a new pose, with its box.
    void place(const Eigen::Isometry3d& pose);
    // The world box: exact for spheres, capsules, boxes, cylinders and convexes (FCL's own is
    // the box around the bounding sphere once an object is turned, which lets far more pairs
    // through the broad phase).
    void fit();
    void grow(double by);  // grows the current box by `by` on every side
    double margin;         // the object's own margin (its obstacle's)
};

// The bounding-volume trees of the meshes that MeshFiles hold, by the identity of the mesh: one
// tree per mesh while some obstacle stands on it, however many obstacles or copies share it.
// A MeshFile of a file rewritten since holds another mesh, so it gets a tree of its own.
class MeshCache {
public:
    Geometry get(const MeshFile& mesh, const char* operation);

private:
    struct Tree {
        std::weak_ptr<const TriangleMesh> mesh;  // so that a new mesh at a freed one's address is not taken for it
        std::weak_ptr<fcl::CollisionGeometryd> tree;
    };
    std::map<const TriangleMesh*, Tree> trees_;
};

// The pieces of a geometry in its obstacle's frame. Point clouds and depth maps become one small
// sphere per point (all sharing one geometry); shapes without extent or content give none. Sizes
// lie in [0, coordinate_limit] and coordinates within coordinate_limit (scene/coordinate_range.hpp);
// anything else is refused, the message naming `owner` ("the obstacle 'cube'") and the value.
std::vector<Piece> make_pieces(const ObstacleGeometry& geometry, MeshCache& meshes, const std::string& owner,
                               const char* operation);

// For a point cloud or depth map, its finite points in its obstacle's frame and their spheres'
// radius; false for other shapes. Sizes and points as for `make_pieces`.
bool point_set_points(const ObstacleGeometry& geometry, std::vector<Eigen::Vector3d>& points, double& radius,
                      const std::string& owner, const char* operation);

// The radius of the spheres a point set's points become. [m]
double point_radius(const PointCloud& cloud);

struct RobotSnapshot;

// Fills the pairs of pieces a robot checks against each other (its arms' `self_pairs` and its
// `cross_pairs`) from its geometry alone: every pair except neighbouring links of one arm, the
// base links of two arms, and link pieces that touch at the arms' default positions. The limits
// play no part, so widening them never turns a free position into a collision.
void set_self_pairs(RobotSnapshot& robot);

// Obstacles of the scene, snapshotted in world coordinates.
struct ObstacleSnapshot {
    std::vector<std::unique_ptr<MarginObject>> objects;
    // A point set's points, kept apart from the fixed broad phase so that refreshing one
    // rebuilds only it; null for other obstacles and for sets without points.
    std::unique_ptr<PointSet> points;
    double margin = 0.0;
    std::string name;  // for messages, as the obstacle was named when snapshotted
};

// One arm, as it stood at its last snapshot.
struct ArmSnapshot {
    Frame base;
    std::vector<ChainJoint> joints;
    std::size_t dof = 0;
    std::vector<double> min_position, max_position, default_position;
    struct LinkPiece {
        std::size_t link;  // 0 the base link, i the link after joint i; end effector and item: the last
        Geometry geometry;
        Eigen::Isometry3d offset;  // in the link's frame
        double margin;
        // Per joint of the arm, the farthest any point of the piece can lie from that joint's
        // axis (1 per metre for a prismatic joint), whatever the joint values: the chain's
        // lengths from the joint to the piece's link plus the piece's bounding sphere. Zero
        // for joints after the piece's link; infinite past a prismatic joint without limits.
        std::vector<double> reach;
    };
    std::vector<LinkPiece> pieces;
    // Per piece, for messages: its link or tool and the robot it belongs to (apart from the
    // pieces, which every query walks).
    std::vector<std::string> piece_names;
    std::size_t link_pieces = 0;  // the first pieces come from the link obstacles, the rest are carried
    std::vector<std::pair<std::size_t, std::size_t>> self_pairs;  // indices into `pieces`
    std::vector<std::size_t> dofs_before;  // per link: the joint values that the joints before it take
};

struct RobotSnapshot {
    // Unique among all snapshots of the process: a query thread keeps the pieces it placed for
    // the snapshot of this number and only moves them on the next query.
    std::uint64_t generation = 0;
    std::vector<ArmSnapshot> arms;
    std::size_t dof = 0;
    std::vector<double> position;  // stored joint position
    std::vector<double> min_position, max_position;
    // Pairs of pieces of two different arms to check, as indices into the placed objects.
    std::vector<std::pair<std::size_t, std::size_t>> cross_pairs;
    // The pieces at the stored position, ready for the other robots' queries.
    std::vector<std::shared_ptr<const MarginObject>> placed;
    std::vector<std::size_t> placed_links;
};

// Copies are cheap and share every snapshot: a change builds new snapshots and copies only the
// paths it changes of the maps and trees, rather than altering shared ones, so a copy taken before
// a change answers as it did. A change of one obstacle costs the logarithm of the obstacles held.
class CollisionModel {
public:
    CollisionModel();
    CollisionModel(const CollisionModel&) = default;
    CollisionModel(CollisionModel&&) = default;
    CollisionModel& operator=(const CollisionModel&) = default;
    CollisionModel& operator=(CollisionModel&&) = default;  // does not throw
    ~CollisionModel();

    // Obstacles: (re)snapshot one, or forget one (nothing when it is not held). Either is whole
    // or, when it throws, not made at all. Returns the origin the snapshot stands at: the
    // obstacle's, made rigid.
    Frame set_obstacle(const std::shared_ptr<Obstacle>& obstacle, const char* operation);
    void remove_obstacle(const Obstacle* obstacle);

    // Robots: snapshot (keeps the stored position when its length still fits).
    void set_robot(const std::shared_ptr<Robot>& robot, const char* operation);
    void set_joint_position(const Robot* robot, const std::vector<double>& joint_position, const char* operation);
    const RobotSnapshot& robot(const Robot* robot, const char* operation) const;

    bool in_collision(const Robot* robot, const std::vector<double>& joint_position,
                      std::span<const RobotPosition> others, double environment_margin, const char* operation) const;
    // The first pair that `in_collision` would find closer than its margin plus `slack`, named for
    // messages; none when there is none. Every pair is tried without the broad phase: for naming
    // a collision already found, never for deciding one.
    std::optional<CollisionPair> colliding_pair(const Robot* robot, const std::vector<double>& joint_position,
                                                std::span<const RobotPosition> others, double environment_margin,
                                                double slack, const char* operation) const;
    double clearance(const Robot* robot, const std::vector<double>& joint_position, double environment_margin) const;
    // See Environment::free_fraction.
    double free_fraction(const Robot* robot, const std::vector<double>& joint_position, const std::vector<double>& step,
                         double environment_margin, double tolerance) const;
    bool bounds_motion(const Robot* robot) const;

    // Whether a point (as a point) lies closer than the obstacle's margin to its geometry, the
    // obstacle standing at `origin` (its own, made rigid).
    static std::vector<bool> points_inside(const std::vector<Eigen::Vector3d>& points, const Obstacle& obstacle,
                                           const Frame& origin, const char* operation);

private:
    struct Placed;
    // The robot's snapshot, once the robots placed by `others` are known to belong here too.
    const RobotSnapshot& queried(const Robot* robot, std::span<const RobotPosition> others,
                                 const char* operation) const;
    void place(const RobotSnapshot& robot, const std::vector<double>& joint_position, Placed& out,
               const char* operation) const;
    // Where a visit of another robot's piece stopped: that robot and the index of its piece.
    struct OtherPiece {
        const Robot* robot = nullptr;
        std::size_t piece = 0;
    };
    // Calls visit(a, b, margin) for every pair of the robot's own pieces and of its pieces with
    // the other robots' until one answers true; answers whether one did. `stopped`, when given,
    // learns which other robot's piece that was (it keeps a null robot for a pair of its own).
    // Lowers `gap` to (distance - margin - the obstacle's margin) of the nearest obstacle where
    // that is below it.
    void nearest_obstacle(const MarginObject& query, double margin, double& gap) const;
    template <typename Visit>
    bool visit_pairs(const RobotSnapshot& robot, const Placed& placed, std::span<const RobotPosition> others,
                     double environment_margin, Visit&& visit, OtherPiece* stopped = nullptr) const;

    std::shared_ptr<MeshCache> meshes_ = std::make_shared<MeshCache>();  // shared by copies; changes only
    PersistentMap<const Obstacle*, std::shared_ptr<const ObstacleSnapshot>> obstacles_;
    // The pieces of the obstacles, and apart from them their point sets (each with a tree of its
    // points), by their world boxes.
    ObstacleTree<MarginObject> fixed_;
    ObstacleTree<ObstacleSnapshot> point_sets_;
    std::map<const Robot*, std::shared_ptr<const RobotSnapshot>> robots_;
};

// The pieces of a robot at a joint position, in world coordinates.
struct CollisionModel::Placed {
    std::uint64_t generation = 0;  // of the snapshot the objects were made for
    std::vector<MarginObject> objects;
    std::vector<std::size_t> links;  // per object: its link (0 the base link)
    std::vector<std::size_t> first;  // per arm: the index of its first object
    std::vector<Eigen::Isometry3d> link_poses;
};

namespace collision {

// Geometries closer than this touch, and touching collides even without a margin. [m]
constexpr double contact_tolerance = 1e-9;

inline constexpr Failures fail{"environment"};

// A geometry with its local box computed, ready to be shared by objects in many threads.
Geometry prepared(Geometry geometry);

// The distance of two objects, negative when they overlap: exact for a sphere or capsule against
// a sphere, capsule, box or cylinder, within 1e-10 m for every other pair (convex_distance.hpp).
// Where it is at least `enough`, the search may stop at any value at least `enough`.
double distance_between(const fcl::CollisionObjectd* a, const fcl::CollisionObjectd* b,
                        double enough = std::numeric_limits<double>::infinity());

// Whether two objects lie closer than `margin` (or touch).
bool too_close(const fcl::CollisionObjectd* a, const fcl::CollisionObjectd* b, double margin);

// Names for messages (collision_names.cpp): "the obstacle 'wall' (box)", "an unnamed obstacle
// (sphere)"; the robot an arm's pieces belong to ("the robot 'left'", "the arm 'left' of the
// unnamed robot (ABBYuMiIRB14000)"); "link 3 ('forearm') of <owner>", "the end effector
// 'gripper' of <owner>".
std::string obstacle_label(const Obstacle& obstacle);  // "the obstacle 'x'" or "an unnamed obstacle"
std::string obstacle_name(const Obstacle& obstacle);   // the label and the shape: "... (box)"
std::string arm_owner_name(const Robot& robot, const Robot& arm);
std::string link_piece_name(std::size_t link, const Obstacle& obstacle, const std::string& owner);
std::string tool_piece_name(const char* tool, const Obstacle& obstacle, const std::string& owner);

}  // namespace collision

}  // namespace kestro
