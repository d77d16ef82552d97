/*
 * Holds the robots, obstacles, waypoints and cameras of a scene and answers collision queries
 * against them. Robots, the safety margin and the collision model live in an immutable Snapshot: a
 * Change copies the current snapshot and its model while holding `change_mutex_`, edits the
 * copies, and publish swaps the new snapshot in under an exclusive lock on `mutex_`. Readers copy
 * the snapshot pointer under a shared lock and then query it with no lock held, so a query never
 * sees half a change. The obstacle list is written only inside publish, together with the model;
 * waypoints and cameras are kept outside snapshots, guarded by `mutex_` alone. Changes notify the
 * live link through `lumeno_sync` only after their locks are released.
 */
#include "kestro/environment/environment.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <random>
#include <utility>
#include <vector>

#include "core/fail.hpp"
#include "environment/collision_model.hpp"
#include "environment/obstacle_list.hpp"
#include "environment/pose_checks.hpp"
#include "kestro/core/error.hpp"
#include "kestro/lumeno/lumeno_sync.hpp"
#include "robots/describe.hpp"
#include "scene/finite_pose.hpp"

namespace kestro {

namespace {

// Each check below reports through this with the operation's name; functions that return a value
// end in a call to it, so it never returns to them.
constexpr Failures fail{"environment"};

// NaN fails the first test because every comparison with NaN is false; +infinity passes it but
// fails `isfinite`. -0.0f passes both tests and is returned as it is.
float checked_margin(float margin, const char* operation) {
    if (!(margin >= 0.0f) || !std::isfinite(margin)) {
        fail(operation, "the safety margin is " + text::number(margin) + ", not finite and at least zero");
    }
    return margin;
}

// Obstacles and waypoints both go through `Element::has_tag`, so a tag matches the same way for
// each.
bool carries(const Element& element, const std::string& tag) { return element.has_tag(tag); }

// An obstacle of the environment stands where its snapshot does: a rounded rotation, made rigid
// for the collision model, replaces the one given, so that reading the origin back, the live
// link and the collision answers agree. A pose that was rigid already is not written.
void keep_origin(Obstacle& obstacle, const Frame& origin) {
    // The whole 4×4 matrix is compared exactly, so a rotation that differs by a single rounding
    // step is still replaced.
    if (obstacle.origin.matrix() != origin.matrix()) obstacle.origin = origin;
}

// A temporary Element is built only to reuse `has_tag` on a waypoint's tag list.
bool carries(const std::vector<std::string>& tags, const std::string& tag) {
    Element element;
    element.tags = tags;
    return element.has_tag(tag);
}

}  // namespace

// A change: the next snapshot, built beside the current one while other threads go on
// querying, and published at the end; a change that throws publishes nothing.
class Environment::Change {
public:
    // Members are built in declaration order: `serial_` takes `change_mutex_` before `next_`
    // copies the current snapshot, so no other change can publish between that copy and this one's
    // publish. `model_` copies the model the copied snapshot still points to.
    explicit Change(Environment& environment)
        : environment_(environment),
          serial_(environment.change_mutex_),
          next_(std::make_shared<Snapshot>(*environment.snapshot())),
          model_(std::make_shared<CollisionModel>(*next_->model_)) {}

    Snapshot& next() { return *next_; }
    // Edits go to this private copy; the next snapshot keeps pointing at the old model until
    // publish moves the copy into it.
    CollisionModel& model() { return *model_; }
    // Publishes the next snapshot; `alongside` changes the lists under the same exclusive lock.
    template <class Alongside>
    void publish(Alongside&& alongside) {
        // The model is moved in before the exclusive lock is taken, which keeps the time readers
        // are blocked short; `model()` must not be used after this.
        next_->model_ = std::move(model_);
        std::unique_lock lock(environment_.mutex_);
        // Runs under the same lock as the swap, so readers never see the new obstacle list with
        // the old snapshot or the reverse; the swap happens only if `alongside` returns.
        alongside();
        // Readers still holding the old snapshot keep it and its model alive until they drop it.
        environment_.current_ = std::move(next_);
    }
    void publish() {
        publish([] {});
    }

private:
    Environment& environment_;
    // Held for the Change's whole life, so changes run one at a time; a Change destroyed without
    // publish simply drops `next_` and `model_`.
    std::lock_guard<std::mutex> serial_;
    std::shared_ptr<Snapshot> next_;
    std::shared_ptr<CollisionModel> model_;
};

// A null handle is passed on in the one-element set and refused by the other constructor.
Environment::Environment(std::shared_ptr<Robot> robot, float safety_margin)
    : Environment(std::set<std::shared_ptr<Robot>>{std::move(robot)}, safety_margin) {}

// No other thread can see the object yet, so the snapshot is built and stored without taking
// `mutex_`.
Environment::Environment(const std::set<std::shared_ptr<Robot>>& robots, float safety_margin)
    : obstacles_(std::make_unique<ObstacleList>()) {
    auto first = std::make_shared<Snapshot>();
    auto model = std::make_shared<CollisionModel>();
    first->safety_margin_ = checked_margin(safety_margin, "environment");
    // A set of shared_ptr is ordered by pointer value, so `robots_` ends up in address order;
    // `get_robots` sorts for its callers.
    for (const auto& robot : robots) {
        if (!robot) fail("environment", "a robot handle is empty");
        robots_.push_back(robot);
        // Each robot is loaded into the first model before any snapshot is published.
        model->set_robot(robot, "environment");
    }
    // In this file `robots_` is written only in this constructor, which is why the getters below
    // read it without a lock.
    first->robots_ = robots_;
    first->model_ = std::move(model);
    current_ = std::move(first);
}

// Defined here, where ObstacleList is a complete type, so `unique_ptr<ObstacleList>` can destroy
// it.
Environment::~Environment() = default;

std::shared_ptr<const Environment::Snapshot> Environment::snapshot() const {
    // The lock covers only the pointer copy; the caller then queries the returned snapshot with no
    // lock held.
    std::shared_lock lock(mutex_);
    return current_;
}

float Environment::safety_margin() const { return snapshot()->safety_margin(); }

void Environment::set_safety_margin(float margin) {
    // Checked before the Change is made, so a bad margin fails without waiting on `change_mutex_`.
    checked_margin(margin, "set_safety_margin");
    Change change(*this);
    change.next().safety_margin_ = margin;
    change.publish();
}

// --- Robots ------------------------------------------------------------------------------------

std::vector<std::shared_ptr<Robot>> Environment::get_robots() const {
    // Names may have changed since the last snapshot: sorted now.
    auto robots = robots_;
    // By name, ties broken by id; e.g. "b" (id 1) and "a" (id 2) come out as "a", "b".
    std::stable_sort(robots.begin(), robots.end(), [](const auto& a, const auto& b) {
        return a->name != b->name ? a->name < b->name : a->id < b->id;
    });
    return robots;
}

std::shared_ptr<Robot> Environment::get_robot(const std::string& name) const {
    if (name.empty()) {
        // With an empty name the single robot is returned whatever it is called; with several
        // robots an empty name fails even if one robot's name is empty.
        if (robots_.size() != 1) {
            fail("get_robot",
                 "the environment has " + std::to_string(robots_.size()) + " robots; name the one you mean");
        }
        return robots_.front();
    }
    // Searched in sorted order, so among robots sharing a name the one with the lowest id wins.
    for (const auto& robot : get_robots()) {
        if (robot->name == name) return robot;
    }
    fail("get_robot", "the environment has no robot named '" + name + "'");
}

// A null handle stands for the only robot; any other handle must be one of this snapshot's robots
// by pointer identity, not by name. The reference returned points into `robots_` or at the
// argument.
const std::shared_ptr<Robot>& Environment::Snapshot::resolve_robot(const std::shared_ptr<Robot>& robot,
                                                                   const char* operation) const {
    if (!robot) {
        if (robots_.size() != 1) {
            fail(operation, "the environment has " + std::to_string(robots_.size()) +
                                " robots, so there is no default robot; pass the robot");
        }
        return robots_.front();
    }
    if (std::find(robots_.begin(), robots_.end(), robot) == robots_.end()) {
        fail(operation, describe(*robot) + " does not belong to the environment");
    }
    return robot;
}

void Environment::update_robot(const std::shared_ptr<Robot>& robot) {
    Change change(*this);
    // The robot is resolved against the copy being built, then reloaded into the copied model.
    change.model().set_robot(change.next().resolve_robot(robot, "update_robot"), "update_robot");
    change.publish();
}

void Environment::update_joint_position(const std::shared_ptr<Robot>& robot,
                                        const std::vector<double>& joint_position) {
    // Kept outside the block so the live link is told only after the change lock is released and
    // the snapshot published.
    std::shared_ptr<Robot> updated;
    {
        Change change(*this);
        updated = change.next().resolve_robot(robot, "update_joint_position");
        change.model().set_joint_position(updated.get(), joint_position, "update_joint_position");
        change.publish();
    }
    lumeno_sync::joint_position_updated(*this, updated, joint_position);
}

// --- Waypoints and cameras ---------------------------------------------------------------------

void Environment::add_waypoint(const std::string& name, const EnvironmentWaypoint& waypoint,
                               const std::vector<std::string>& tags) {
    // Duplicate names are accepted; `get_waypoint` returns the first one added.
    std::unique_lock lock(mutex_);
    waypoints_.push_back({name, tags, waypoint});
}

EnvironmentWaypoint Environment::get_waypoint(const std::string& name) const {
    std::shared_lock lock(mutex_);
    for (const auto& stored : waypoints_) {
        if (stored.name == name) return stored.point;
    }
    fail("get_waypoint", "the environment has no waypoint named '" + name + "'");
}

std::optional<EnvironmentWaypoint> Environment::get_waypoint_by_tag(const std::string& tag) const {
    std::shared_lock lock(mutex_);
    for (const auto& stored : waypoints_) {
        // Insertion order: the first waypoint added that carries the tag wins.
        if (carries(stored.tags, tag)) return stored.point;
    }
    return std::nullopt;
}

std::vector<EnvironmentWaypoint> Environment::get_waypoints_by_tag(const std::string& tag) const {
    std::shared_lock lock(mutex_);
    std::vector<EnvironmentWaypoint> found;
    for (const auto& stored : waypoints_) {
        if (carries(stored.tags, tag)) found.push_back(stored.point);
    }
    return found;
}

std::vector<EnvironmentWaypoint> Environment::get_waypoints() const {
    std::shared_lock lock(mutex_);
    std::vector<EnvironmentWaypoint> all;
    for (const auto& stored : waypoints_) all.push_back(stored.point);
    return all;
}

void Environment::add_camera(std::shared_ptr<Camera> camera) {
    if (!camera) fail("add_camera", "the camera handle is empty");
    std::unique_lock lock(mutex_);
    // Exclusive lock, because `get_camera` scans the list under a shared one.
    cameras_.push_back(std::move(camera));
}

std::shared_ptr<Camera> Environment::get_camera(const std::string& name) const {
    std::shared_lock lock(mutex_);
    for (const auto& camera : cameras_) {
        if (camera->name == name) return camera;
    }
    // An empty name falls back to the only camera, but only if no camera is itself named empty.
    if (name.empty() && cameras_.size() == 1) return cameras_.front();
    fail("get_camera", name.empty()
                           ? "the environment has no default camera (" + std::to_string(cameras_.size()) + " cameras)"
                           : "the environment has no camera named '" + name + "'");
}

// --- Obstacles ---------------------------------------------------------------------------------

std::shared_ptr<Obstacle> Environment::get_obstacle(const std::string& name) const {
    // A shared lock suffices because the list is written only inside publish, under the exclusive
    // lock.
    std::shared_lock lock(mutex_);
    if (auto obstacle = obstacles_->first_named(name)) return obstacle;
    fail("get_obstacle", "the environment has no obstacle named '" + name + "'");
}

std::vector<std::shared_ptr<Obstacle>> Environment::get_obstacles_by_tag(const std::string& tag) const {
    std::shared_lock lock(mutex_);
    return obstacles_->where([&](const Obstacle& obstacle) { return carries(obstacle, tag); });
}

std::vector<std::shared_ptr<Obstacle>> Environment::get_obstacles() const {
    std::shared_lock lock(mutex_);
    return obstacles_->all();
}

std::shared_ptr<Obstacle> Environment::add_obstacle(std::shared_ptr<Obstacle> obstacle) {
    if (!obstacle) fail("add_obstacle", "the obstacle handle is empty");
    // Set inside publish by the list's `add` and handed to the live link, which is told whether
    // the list took the obstacle.
    bool added = false;
    {
        Change change(*this);
        // First, so that a refused obstacle is not stored.
        const Frame origin = change.model().set_obstacle(obstacle, "add_obstacle");
        change.publish([&] {
            keep_origin(*obstacle, origin);
            added = obstacles_->add(obstacle);
            // It stands in the scene now: a copy of a tool or an item keeps no link to its arm.
            obstacle->robot.reset();
        });
    }
    // Runs after the Change is destroyed, so the live link is told with no environment lock held.
    lumeno_sync::obstacle_added(*this, *obstacle, added);
    return obstacle;
}

void Environment::remove_obstacle(const std::shared_ptr<Obstacle>& obstacle) {
    {
        Change change(*this);  // only changes write the list, so it is read here without the lock
        // An obstacle not held returns before publish; the Change's destructor then releases the
        // lock and nothing is published.
        if (!obstacles_->contains(obstacle.get())) return;
        change.model().remove_obstacle(obstacle.get());
        change.publish([&] { obstacles_->erase(obstacle.get()); });
    }
    // Reached only when the obstacle was held and removed.
    lumeno_sync::obstacles_removed(*this, {obstacle});
}

// Removes the obstacles `find()` lists, and mirrors the removal to the live link.
template <class Find>
void Environment::remove_obstacles_found(Find&& find) {
    // Filled inside the Change, so the list cannot change between finding the obstacles and
    // erasing them.
    std::vector<std::shared_ptr<Obstacle>> gone;
    {
        Change change(*this);
        // An empty result still publishes an unchanged snapshot and tells the live link of an
        // empty removal.
        gone = find();
        for (const auto& obstacle : gone) change.model().remove_obstacle(obstacle.get());
        change.publish([&] {
            for (const auto& obstacle : gone) obstacles_->erase(obstacle.get());
        });
    }
    lumeno_sync::obstacles_removed(*this, gone);
}

void Environment::remove_obstacle(const std::string& name) {
    remove_obstacles_found([&] { return obstacles_->named(name); });
}

void Environment::remove_obstacles_by_tag(const std::string& tag) {
    remove_obstacles_found(
        [&] { return obstacles_->where([&](const Obstacle& obstacle) { return carries(obstacle, tag); }); });
}

void Environment::update_fixed_obstacles() {
    Change change(*this);  // a refused obstacle publishes nothing: the model and origins stay as they were
    std::vector<std::pair<std::shared_ptr<Obstacle>, Frame>> origins;
    // Every held obstacle is rebuilt in the model; the origins are kept aside and written only
    // once all of them succeed.
    for (const auto& obstacle : obstacles_->all()) {
        origins.emplace_back(obstacle, change.model().set_obstacle(obstacle, "update_fixed_obstacles"));
    }
    change.publish([&] {
        for (const auto& [obstacle, origin] : origins) keep_origin(*obstacle, origin);
        obstacles_->refresh_names();
    });
}

namespace {

// Checks in order: a non-null handle, membership by pointer, then the collision variant's type;
// both callers run it inside their Change so membership cannot change before publish.
template <typename Shape>
void require_held(const ObstacleList& obstacles, const std::shared_ptr<Obstacle>& obstacle, const char* operation,
                  const char* kind) {
    if (!obstacle) fail(operation, "the obstacle handle is empty");
    if (!obstacles.contains(obstacle.get())) {
        fail(operation, "the obstacle '" + obstacle->name + "' does not belong to the environment");
    }
    if (!std::holds_alternative<Shape>(obstacle->collision)) {
        fail(operation, "the obstacle '" + obstacle->name + "' is not a " + kind);
    }
}

}  // namespace

void Environment::update_depth_map(const std::shared_ptr<Obstacle>& obstacle) {
    Change change(*this);
    require_held<DepthMap>(*obstacles_, obstacle, "update_depth_map", "depth map");
    // Same path as `add_obstacle`: the model rebuilds the obstacle, and its rounded origin is
    // written back inside publish.
    const Frame origin = change.model().set_obstacle(obstacle, "update_depth_map");
    change.publish([&] { keep_origin(*obstacle, origin); });
}

void Environment::update_point_cloud(const std::shared_ptr<Obstacle>& obstacle) {
    Change change(*this);
    require_held<PointCloud>(*obstacles_, obstacle, "update_point_cloud", "point cloud");
    const Frame origin = change.model().set_obstacle(obstacle, "update_point_cloud");
    change.publish([&] { keep_origin(*obstacle, origin); });
}

// Only the cloud obstacle's own points are changed; no Change is made and neither lock is taken,
// and the cloud need not belong to the environment.
void Environment::carve_point_cloud(std::shared_ptr<Obstacle>& point_cloud, const std::shared_ptr<Obstacle>& obstacle) {
    if (!point_cloud || !obstacle) fail("carve_point_cloud", "an obstacle handle is empty");
    auto* cloud = std::get_if<PointCloud>(&point_cloud->collision);
    if (cloud == nullptr) fail("carve_point_cloud", "the obstacle '" + point_cloud->name + "' holds no point cloud");
    // Both made rigid for this call only: carving changes the cloud's points, not where either stands.
    const Frame cloud_origin = collision::rigid_origin(*point_cloud, "carve_point_cloud");
    const Frame carver_origin = collision::rigid_origin(*obstacle, "carve_point_cloud");
    // Points in world coordinates, where the carving obstacle is posed.
    const Eigen::Isometry3d origin(cloud_origin.matrix());
    std::vector<Eigen::Vector3d> points;
    points.reserve(cloud->points.size());
    for (const auto& p : cloud->points) points.push_back(origin * Eigen::Vector3d(p[0], p[1], p[2]));
    const std::vector<bool> inside =
        CollisionModel::points_inside(points, *obstacle, carver_origin, "carve_point_cloud");
    // Compacts in place, keeping order: with `inside` = {false, true, false}, points 0 and 2 move
    // to slots 0 and 1 and the cloud is resized to 2.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < cloud->points.size(); ++i) {
        if (!inside[i]) cloud->points[kept++] = cloud->points[i];
    }
    cloud->points.resize(kept);
}

// --- Collision queries -------------------------------------------------------------------------

bool Environment::Snapshot::check_collision(const std::shared_ptr<Robot>& robot,
                                            const std::vector<double>& joint_position) const {
    return check_collision(robot, joint_position, {});
}

bool Environment::Snapshot::check_collision(const std::shared_ptr<Robot>& robot,
                                            const std::vector<double>& joint_position,
                                            std::span<const RobotPosition> others) const {
    const auto& resolved = resolve_robot(robot, "check_collision");
    // The query runs on this snapshot's model and margin, so it is unaffected by changes published
    // while it runs.
    return model_->in_collision(resolved.get(), joint_position, others, safety_margin_, "check_collision");
}

double Environment::Snapshot::clearance(const std::shared_ptr<Robot>& robot,
                                        const std::vector<double>& joint_position) const {
    const auto& resolved = resolve_robot(robot, "clearance");
    return model_->clearance(resolved.get(), joint_position, safety_margin_);
}

double Environment::Snapshot::free_fraction(const std::shared_ptr<Robot>& robot,
                                            const std::vector<double>& joint_position, const std::vector<double>& step,
                                            double tolerance) const {
    const auto& resolved = resolve_robot(robot, "free_fraction");
    return model_->free_fraction(resolved.get(), joint_position, step, safety_margin_, tolerance);
}

bool Environment::Snapshot::bounds_motion(const std::shared_ptr<Robot>& robot) const {
    return model_->bounds_motion(resolve_robot(robot, "bounds_motion").get());
}

std::optional<CollisionPair> Environment::Snapshot::colliding_pair(const std::shared_ptr<Robot>& robot,
                                                                   const std::vector<double>& joint_position,
                                                                   std::span<const RobotPosition> others,
                                                                   double slack) const {
    const auto& resolved = resolve_robot(robot, "colliding_pair");
    return model_->colliding_pair(resolved.get(), joint_position, others, safety_margin_, slack, "colliding_pair");
}

// Each of these forwarders takes a fresh snapshot, so two calls in a row may see different
// published states.
bool Environment::check_collision(const std::shared_ptr<Robot>& robot,
                                  const std::vector<double>& joint_position) const {
    return snapshot()->check_collision(robot, joint_position, {});
}

bool Environment::check_collision(const std::vector<double>& joint_position) const {
    return snapshot()->check_collision(nullptr, joint_position, {});
}

bool Environment::check_collision(const std::shared_ptr<Robot>& robot, const std::vector<double>& joint_position,
                                  std::span<const RobotPosition> others) const {
    return snapshot()->check_collision(robot, joint_position, others);
}

double Environment::clearance(const std::shared_ptr<Robot>& robot, const std::vector<double>& joint_position) const {
    return snapshot()->clearance(robot, joint_position);
}

double Environment::free_fraction(const std::shared_ptr<Robot>& robot, const std::vector<double>& joint_position,
                                  const std::vector<double>& step, double tolerance) const {
    return snapshot()->free_fraction(robot, joint_position, step, tolerance);
}

bool Environment::bounds_motion(const std::shared_ptr<Robot>& robot) const { return snapshot()->bounds_motion(robot); }

bool Environment::check_collision(const std::shared_ptr<Robot>& robot, const CartesianWaypoint& waypoint) const {
    // The waypoint's position is a Frame, so this goes to the Cartesian overload below with its
    // reference configuration.
    return check_collision(robot, waypoint.position, waypoint.reference_config);
}

bool Environment::check_collision(const CartesianWaypoint& waypoint) const {
    return check_collision(nullptr, waypoint.position, waypoint.reference_config);
}

bool Environment::check_collision(const Frame& tcp, const std::optional<std::vector<double>>& reference_config) const {
    return check_collision(nullptr, tcp, reference_config);
}

// Returns true as soon as some seed gives an inverse-kinematics solution that the model reports
// free of collision, and false if no seed does.
bool Environment::check_collision(const std::shared_ptr<Robot>& robot, const Frame& tcp,
                                  const std::optional<std::vector<double>>& reference_config) const {
    // A pose that is not finite is reachable nowhere: answering false would hide where it came from.
    require_finite_pose(fail, "check_collision", "the TCP pose", tcp);
    const auto scene = this->snapshot();
    const CollisionModel& model = *scene->model_;
    const float safety_margin = scene->safety_margin_;
    const auto& resolved = scene->resolve_robot(robot, "check_collision");
    // Inverse kinematics and a default position need a RobotArm; any other robot kind fails.
    const auto* arm = dynamic_cast<const RobotArm*>(resolved.get());
    if (arm == nullptr) fail("check_collision", "a Cartesian pose needs a single arm, not '" + resolved->name + "'");
    const RobotSnapshot& snapshot = model.robot(resolved.get(), "check_collision");
    std::vector<std::vector<double>> seeds;
    // Seeds are tried in order: the caller's reference configuration, the robot's position in the
    // model, the arm's default position, then eight draws.
    if (reference_config) seeds.push_back(*reference_config);
    seeds.push_back(snapshot.position);
    seeds.push_back(arm->default_position);
    // Further seeds spread over the limits, the same ones for every call.
    std::mt19937_64 generator(0x6b657374);
    for (int k = 0; k < 8; ++k) {
        std::vector<double> seed(snapshot.dof);
        for (std::size_t j = 0; j < snapshot.dof; ++j) {
            // Limits are cut to [-4, 4]; an unbounded joint draws from [-4, 4]. When lo ≥ hi, as
            // for limits [5, 6] (lo 5, hi 4) or a fixed joint, the seed takes lo.
            const double lo = std::max(snapshot.min_position[j], -4.0), hi = std::min(snapshot.max_position[j], 4.0);
            seed[j] = lo < hi ? std::uniform_real_distribution<double>(lo, hi)(generator) : lo;
        }
        seeds.push_back(std::move(seed));
    }
    for (const auto& seed : seeds) {
        // A seed of the wrong length, such as a mismatched reference configuration, is skipped
        // without error.
        if (seed.size() != snapshot.dof) continue;
        const auto solution = arm->inverse_kinematics(tcp, seed);
        if (solution && !model.in_collision(resolved.get(), *solution, {}, safety_margin, "check_collision"))
            return true;
    }
    return false;
}

std::optional<std::vector<double>> Environment::get_collision_free_joint_position_nearby(
    const std::vector<double>& joint_position, const std::shared_ptr<Robot>& robot) const {
    const auto scene = this->snapshot();
    const CollisionModel& model = *scene->model_;
    const float safety_margin = scene->safety_margin_;
    const auto& resolved = scene->resolve_robot(robot, "get_collision_free_joint_position_nearby");
    const RobotSnapshot& snapshot = model.robot(resolved.get(), "get_collision_free_joint_position_nearby");
    // A position already free is returned unchanged, with no search.
    if (!model.in_collision(resolved.get(), joint_position, {}, safety_margin,
                            "get_collision_free_joint_position_nearby"))
        return joint_position;
    double widest = 0.0;
    for (std::size_t j = 0; j < snapshot.dof; ++j) {
        const double range = snapshot.max_position[j] - snapshot.min_position[j];
        // A joint with an infinite range counts as 2π, so `widest` is finite and the ring loop
        // below ends.
        widest = std::max(widest, std::isfinite(range) ? range : 2.0 * 3.141592653589793);
    }
    // Rings of growing radius, the same draws for every call; the nearest free candidate of the
    // first ring that has one wins.
    std::mt19937_64 generator(0x6e656172);
    // Candidates drawn per ring, within the total `nearby_search_budget`.
    constexpr std::size_t per_radius = 256;
    std::size_t tried = 0;
    std::vector<double> candidate(snapshot.dof);
    // Radii 0.01, 0.02, 0.04, … With `widest` = 2π the rings run to 10.24, the first radius ≥ 2π,
    // and the loop stops after that ring: at most eleven rings, 2816 candidates, if the budget
    // allows.
    for (double radius = 0.01; tried < nearby_search_budget; radius *= 2.0) {
        std::optional<std::vector<double>> best;
        double best_distance = std::numeric_limits<double>::infinity();
        // `tried` counts across rings, so the budget caps the total number of candidates drawn.
        for (std::size_t k = 0; k < per_radius && tried < nearby_search_budget; ++k, ++tried) {
            double distance = 0.0;
            for (std::size_t j = 0; j < snapshot.dof; ++j) {
                // Each joint is offset independently within ±radius, so a ring is a box around the
                // start; clamping to the limits keeps every candidate valid.
                const double step = std::uniform_real_distribution<double>(-radius, radius)(generator);
                candidate[j] = std::clamp(joint_position[j] + step, snapshot.min_position[j], snapshot.max_position[j]);
                // Squared distance is measured after clamping, so a clamped candidate counts as
                // nearer than its raw draw.
                distance += (candidate[j] - joint_position[j]) * (candidate[j] - joint_position[j]);
            }
            // The collision test runs only for a candidate nearer than the best so far, which
            // saves most checks once a free one is found.
            if (distance < best_distance && !model.in_collision(resolved.get(), candidate, {}, safety_margin,
                                                                "get_collision_free_joint_position_nearby")) {
                best = candidate;
                best_distance = distance;
            }
        }
        // The nearest free candidate of the first ring holding any is returned; larger rings are
        // never tried.
        if (best) return best;
        if (radius >= widest) break;
    }
    return std::nullopt;
}

}  // namespace kestro
