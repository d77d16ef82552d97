#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "kestro/robots/camera.hpp"
#include "kestro/robots/robot.hpp"
#include "kestro/scene/frame.hpp"
#include "kestro/scene/obstacle.hpp"
#include "kestro/scene/points.hpp"
#include "kestro/scene/region.hpp"
#include "kestro/scene/waypoint.hpp"

namespace kestro {

class Lumeno;
class CollisionModel;
class ObstacleList;

// A named point of the scene: a joint position, a waypoint, a multi-robot point or a region.
using EnvironmentWaypoint =
    std::variant<std::vector<double>, Waypoint, CartesianWaypoint,
                 points::RobotMap<std::vector<double>, Waypoint, CartesianWaypoint>, Region, CartesianRegion>;

// A robot at a joint position, for queries that place other robots than the stored ones.
struct RobotPosition {
    std::shared_ptr<Robot> robot;
    std::vector<double> joint_position;  // the robot's whole joint vector (a dual arm: left, then right)
};

// What a collision query found colliding, named for messages: the queried robot's piece ("link 3
// ('forearm') of the robot 'arm'", "the end effector 'gripper' of ...") and what it meets (an
// obstacle, "an unnamed obstacle (box)", or a piece of the same or another robot).
struct CollisionPair {
    std::string robot_part;
    std::string other;
};

// The planning scene: robots, obstacles, waypoints and cameras, and the collision model the
// planner queries.
//
// Collision model. Every query runs against snapshots taken in world coordinates by the calls
// that say so (the constructor, `add_obstacle`, `remove_obstacle*`, `update_fixed_obstacles`,
// `update_depth_map`, `update_point_cloud`, `update_robot`, `update_joint_position`,
// `set_safety_margin`); an obstacle or robot changed through another handle counts only after
// the matching call. Obstacles with `for_collision` false do not count.
//
// Colliding: two geometries collide when their distance is below the margin of the pair, the
// environment's safety margin plus the safety margins of both obstacles (link obstacles carry
// margins too). Geometries that touch (closer than 1e-9 m) collide even at zero margin. An arm
// collides with the scene, with itself and with the other robots at their stored joint
// positions. Against itself (its links, and the two arms of a dual arm) only the obstacles' own
// margins count, not the environment's, and the pairs allowed by its geometry are left out
// (platform/README.md, "Self-collision"); the end effector and the item belong to the last link. Lengths in metres, joint values in radians (metres for prismatic joints).
//
// Threads. Collision queries run on a `Snapshot`: the robots, the safety margin and the
// collision model as the last change left them, never changed afterwards. A change builds the
// next snapshot beside the current one and then replaces it, so it never waits for queries or
// plans, and a plan that holds a snapshot sees the scene as it was when the plan began. The next
// snapshot shares all the current one holds but what the change touches: adding, removing or
// refreshing one obstacle costs the logarithm of the obstacles held, not their number. Changes
// are serialized among themselves; the lists of obstacles, waypoints and cameras sit under a
// shared mutex held only for their reading or writing. No member touches Python. Robots are
// read through their collision snapshots, except names for lookup.
//
// Errors: KestroError (category "environment") for unknown robots, names, obstacles, for
// joint vectors of the wrong length or with values that are not finite, and for poses that
// place geometry without being rigid (platform/README.md, "Poses"); nothing reads out of
// bounds. A call refused for any of these changes nothing.
class Environment {
public:
    // The live-link client that mirrors this environment (with its auto_sync); may be empty. Its
    // arms mirror to it once lumeno_sync::mirror_arms was called (Python's setter does).
    std::shared_ptr<Lumeno> lumeno;

    // A robot handle must not be empty. Margins in metres, not negative or NaN (KestroError).
    explicit Environment(std::shared_ptr<Robot> robot, float safety_margin = 0.0f);
    explicit Environment(const std::set<std::shared_ptr<Robot>>& robots, float safety_margin = 0.0f);
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;
    ~Environment();

    float safety_margin() const;
    void set_safety_margin(float margin);

    // --- Robots -------------------------------------------------------------------------------
    // The robot of that name. The empty name means the default robot, which exists only when
    // the environment has exactly one robot; otherwise the empty name throws, like an unknown one.
    std::shared_ptr<Robot> get_robot(const std::string& name = "") const;
    // Every robot, ordered by name, then by id.
    std::vector<std::shared_ptr<Robot>> get_robots() const;
    // Takes a new snapshot of the robot (its chain, base, link obstacles, end effector and item);
    // an empty handle means the default robot.
    void update_robot(const std::shared_ptr<Robot>& robot = nullptr);
    // The joint position at which the robot stands for the other robots' collision checks
    // (initially its default position).
    void update_joint_position(const std::shared_ptr<Robot>& robot, const std::vector<double>& joint_position);

    // --- Waypoints and cameras (filled by project loaders) -----------------------------------
    void add_waypoint(const std::string& name, const EnvironmentWaypoint& waypoint,
                      const std::vector<std::string>& tags = {});
    EnvironmentWaypoint get_waypoint(const std::string& name) const;
    std::optional<EnvironmentWaypoint> get_waypoint_by_tag(const std::string& tag) const;
    std::vector<EnvironmentWaypoint> get_waypoints_by_tag(const std::string& tag) const;
    std::vector<EnvironmentWaypoint> get_waypoints() const;
    void add_camera(std::shared_ptr<Camera> camera);
    // The empty name: the camera named "" or, failing that, the only camera.
    std::shared_ptr<Camera> get_camera(const std::string& name = "") const;

    // --- Obstacles ----------------------------------------------------------------------------
    // Names are indexed as they were when the obstacle was last added or refreshed by
    // `update_fixed_obstacles`, and checked against the names now. A lookup by name finds the
    // obstacles indexed under it that still carry it; only when there are none are all obstacles
    // searched, which finds those renamed through their handles since.
    std::shared_ptr<Obstacle> get_obstacle(const std::string& name) const;  // the first of that name
    std::vector<std::shared_ptr<Obstacle>> get_obstacles_by_tag(const std::string& tag) const;
    std::vector<std::shared_ptr<Obstacle>> get_obstacles() const;  // in the order they were added
    // Stores the very handle and snapshots it; returns it. Adding a held obstacle again only
    // refreshes its snapshot. A mesh file is read here (once per path and scale). A rounded
    // rotation of the origin is made rigid, in the obstacle too (platform/README.md, "Poses"). The
    // obstacle stands alone from then on: its `robot` is emptied (a copy of an arm's end effector
    // or item names the arm).
    std::shared_ptr<Obstacle> add_obstacle(std::shared_ptr<Obstacle> obstacle);
    template <ObstacleShape Shape>
    std::shared_ptr<Obstacle> add_obstacle(const Shape& shape, const Frame& origin = Frame::Identity(),
                                           const std::string& color = "000000", float safety_margin = 0.0f) {
        return add_obstacle(std::make_shared<Obstacle>(shape, origin, color, safety_margin));
    }
    template <ObstacleShape Shape>
    std::shared_ptr<Obstacle> add_obstacle(const std::string& name, const Shape& shape,
                                           const Frame& origin = Frame::Identity(), const std::string& color = "000000",
                                           float safety_margin = 0.0f) {
        return add_obstacle(std::make_shared<Obstacle>(name, shape, origin, color, safety_margin));
    }
    // Removing an obstacle the environment does not hold, or a name or tag no obstacle has,
    // changes nothing.
    void remove_obstacle(const std::shared_ptr<Obstacle>& obstacle);
    void remove_obstacle(const std::string& name);
    void remove_obstacles_by_tag(const std::string& tag);
    // New snapshots of every obstacle (poses, sizes, margins, for_collision); all or none.
    void update_fixed_obstacles();
    // New snapshot of one depth-map (point-cloud) obstacle; KestroError when the environment
    // does not hold it or it has another geometry.
    void update_depth_map(const std::shared_ptr<Obstacle>& obstacle);
    void update_point_cloud(const std::shared_ptr<Obstacle>& obstacle);
    // Removes from the point cloud of `point_cloud`, in place, every point (taken as a point)
    // closer to `obstacle`'s geometry than `obstacle`'s safety margin, touching included; the
    // other points keep their order. Changes no environment. KestroError when `point_cloud`
    // holds no point cloud or either handle is empty.
    static void carve_point_cloud(std::shared_ptr<Obstacle>& point_cloud, const std::shared_ptr<Obstacle>& obstacle);

    // --- Collision queries --------------------------------------------------------------------
    // Every one is const and runs on the current snapshot (see `Snapshot` for the meanings);
    // any number of threads may query at once.
    //
    // True when `robot` at `joint_position` collides with the scene, itself or another robot
    // at its stored joint position. The robot must belong to the environment.
    bool check_collision(const std::shared_ptr<Robot>& robot, const std::vector<double>& joint_position) const;
    bool check_collision(const std::vector<double>& joint_position) const;  // the default robot
    // The same with other robots placed as given (robots not listed stay at their stored
    // positions), e.g. robots moving along their trajectories at the matching time.
    bool check_collision(const std::shared_ptr<Robot>& robot, const std::vector<double>& joint_position,
                         std::span<const RobotPosition> others) const;
    // The smallest of (distance - margin) over everything `check_collision` looks at: positive
    // is clearance, negative means in collision (its size then is no penetration depth).
    // Infinity when there is nothing to be near. Costlier than `check_collision`.
    double clearance(const std::shared_ptr<Robot>& robot, const std::vector<double>& joint_position) const;
    // For certifying straight joint-space motions: a fraction s in [0, 1] such that moving from
    // `joint_position` to `joint_position ± s * step` keeps everything `check_collision` looks at
    // more than `tolerance` (m) beyond its margin, proven from distances at `joint_position` and a
    // bound on how far each link point can move per unit of each joint (the chain's lengths to
    // the joint's axis); 0 when `joint_position` itself is not that clear. 1 means the whole step.
    // The bound is per joint, so the fraction holds for every state in the axis-aligned box of
    // half-widths s * |step| around `joint_position`, not only along the line: the timing relies
    // on it to prove blended sections a box at a time.
    double free_fraction(const std::shared_ptr<Robot>& robot, const std::vector<double>& joint_position,
                         const std::vector<double>& step, double tolerance) const;
    // Whether `free_fraction` can bound the robot's motion (not past a prismatic joint without limits).
    bool bounds_motion(const std::shared_ptr<Robot>& robot) const;

    // Cartesian checks answer the opposite question: true when an inverse-kinematics solution
    // exists (within the limits) that is free of collision. Several seeds are tried: the
    // reference configuration (or the waypoint's), the robot's stored position and its default
    // position, then seeds spread over the limits. Arms only (KestroError otherwise).
    bool check_collision(const std::shared_ptr<Robot>& robot, const CartesianWaypoint& waypoint) const;
    bool check_collision(const std::shared_ptr<Robot>& robot, const Frame& tcp,
                         const std::optional<std::vector<double>>& reference_config = std::nullopt) const;
    bool check_collision(const CartesianWaypoint& waypoint) const;
    bool check_collision(const Frame& tcp,
                         const std::optional<std::vector<double>>& reference_config = std::nullopt) const;

    // `joint_position` itself when free; otherwise the nearest free position found by a seeded
    // search in growing neighbourhoods within the limits (at most 4096 candidates, radii from
    // 0.01 rad up to the whole range); none when the search finds none. An empty handle means
    // the default robot.
    std::optional<std::vector<double>> get_collision_free_joint_position_nearby(
        const std::vector<double>& joint_position, const std::shared_ptr<Robot>& robot = nullptr) const;

    // The number of candidates `get_collision_free_joint_position_nearby` tries at most.
    static constexpr std::size_t nearby_search_budget = 4096;

    // The scene as the last change left it. Immutable: a holder queries it without locks, for
    // as long as it likes, and no later change reaches it. Per query only link transforms are
    // computed; no geometry is built.
    class Snapshot {
    public:
        float safety_margin() const { return safety_margin_; }
        // The robots in the order they were given (`get_robots` sorts them by name).
        const std::vector<std::shared_ptr<Robot>>& robots() const { return robots_; }
        bool check_collision(const std::shared_ptr<Robot>& robot, const std::vector<double>& joint_position) const;
        bool check_collision(const std::shared_ptr<Robot>& robot, const std::vector<double>& joint_position,
                             std::span<const RobotPosition> others) const;
        double clearance(const std::shared_ptr<Robot>& robot, const std::vector<double>& joint_position) const;
        double free_fraction(const std::shared_ptr<Robot>& robot, const std::vector<double>& joint_position,
                             const std::vector<double>& step, double tolerance) const;
        bool bounds_motion(const std::shared_ptr<Robot>& robot) const;
        // The first pair found that `check_collision` counts as colliding (or, with `slack`, that
        // lies within that much more than its margin), named; none when there is none. Slower
        // than `check_collision`, which it never serves: it names a collision already found.
        std::optional<CollisionPair> colliding_pair(const std::shared_ptr<Robot>& robot,
                                                    const std::vector<double>& joint_position,
                                                    std::span<const RobotPosition> others = {},
                                                    double slack = 0.0) const;

    private:
        friend class Environment;
        // The given robot, or the default one; a reference, not a copy, since queries from many
        // threads at once would otherwise all count on the robot's one shared owner count.
        const std::shared_ptr<Robot>& resolve_robot(const std::shared_ptr<Robot>& robot, const char* operation) const;

        float safety_margin_ = 0.0f;
        std::vector<std::shared_ptr<Robot>> robots_;
        std::shared_ptr<const CollisionModel> model_;
    };

    std::shared_ptr<const Snapshot> snapshot() const;

private:
    class Change;
    template <class Find>
    void remove_obstacles_found(Find&& find);  // `find()` lists them

    mutable std::mutex change_mutex_;  // one change at a time
    mutable std::shared_mutex mutex_;  // the lists below and `current_`
    std::shared_ptr<const Snapshot> current_;
    std::vector<std::shared_ptr<Robot>> robots_;  // fixed at construction
    std::unique_ptr<ObstacleList> obstacles_;
    struct StoredWaypoint {
        std::string name;
        std::vector<std::string> tags;
        EnvironmentWaypoint point;
    };
    std::vector<StoredWaypoint> waypoints_;
    std::vector<std::shared_ptr<Camera>> cameras_;
};

}  // namespace kestro
