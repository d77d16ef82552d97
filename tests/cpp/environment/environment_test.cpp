/*
 * Tests the Environment collision model end to end. It covers distances and verdicts for every
 * obstacle kind against a probe sphere, the rule that edits count only after their update call,
 * refused updates that change nothing, and collisions between robots and within one robot. It also
 * covers the search for a nearby free position, point-cloud carving, concurrent queries, robot
 * lookup, snapshots that keep the scene they were taken of, the soundness of free_fraction,
 * colliding_pair naming, and file saves that fail without harming the old file. Most tests use
 * probe_arm, whose only real collision geometry is a sphere at the flange, so an obstacle's
 * hand-placed gap to that sphere is the expected answer.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>
#include <thread>

#include "kestro/core/error.hpp"
#include "kestro/environment/environment.hpp"
#include "kestro/robots/camera.hpp"
#include "kestro/robots/robots.hpp"
#include "kestro/scene/trajectory.hpp"
#include "tests/cpp/support/temp_dir.hpp"

namespace {

using kestro::Environment;
using kestro::Frame;
using kestro::Obstacle;
using kestro::testing_support::TempDir;

constexpr double probe_radius = 0.05;

// A UR5e whose only collision geometry is a sphere around its flange, at its default position.
std::shared_ptr<kestro::robots::UniversalUR5e> probe_arm(const Frame& base = Frame()) {
    // Every link gets a zero-sized box, so it carries no volume. The last link, the flange, gets
    // the probe sphere instead.
    auto arm = std::make_shared<kestro::robots::UniversalUR5e>();
    arm->set_base(base, Frame());
    for (auto& link : arm->link_obstacles) link = Obstacle(kestro::Box{0.0f, 0.0f, 0.0f});
    arm->link_obstacles.back() = Obstacle(kestro::Sphere{static_cast<float>(probe_radius)});
    return arm;
}

// Position of the last link at the default joint position. The probe sphere is centred there, so
// obstacles are placed relative to this point.
Eigen::Vector3d flange_point(const kestro::RobotArm& arm) {
    return arm.calculate_link_poses(arm.default_position).back().translation();
}

Frame at(const Eigen::Vector3d& p) { return Frame::from_translation(p.x(), p.y(), p.z()); }

// Writes an ASCII STL cube of edge a centred at the origin, with every facet normal written as
// zero.
std::filesystem::path write_cube_stl(const std::filesystem::path& path, double a) {
    const double h = a / 2;
    const double v[8][3] = {{-h, -h, -h}, {h, -h, -h}, {h, h, -h}, {-h, h, -h},
                            {-h, -h, h},  {h, -h, h},  {h, h, h},  {-h, h, h}};
    const int f[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                          {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    std::ofstream out(path);
    out << "solid cube\n";
    for (const auto& t : f) {
        out << "facet normal 0 0 0\nouter loop\n";
        for (int k : t) out << "vertex " << v[k][0] << ' ' << v[k][1] << ' ' << v[k][2] << "\n";
        out << "endloop\nendfacet\n";
    }
    out << "endsolid cube\n";
    return path;
}

// The same cube as a single-precision convex hull, with the same vertex order and triangles as the
// STL writer.
kestro::Convex cube_convex(double a) {
    const float h = static_cast<float>(a / 2);
    return kestro::Convex(
        {{-h, -h, -h}, {h, -h, -h}, {h, h, -h}, {-h, h, -h}, {-h, -h, h}, {h, -h, h}, {h, h, h}, {-h, h, h}},
        {{0, 2, 1},
         {0, 3, 2},
         {4, 5, 6},
         {4, 6, 7},
         {0, 1, 5},
         {0, 5, 4},
         {1, 2, 6},
         {1, 6, 5},
         {2, 3, 7},
         {2, 7, 6},
         {3, 0, 4},
         {3, 4, 7}});
}

// An obstacle whose surface nearest the probe sphere lies `gap` beyond it along +x.
using Maker = std::function<std::shared_ptr<Obstacle>(const Eigen::Vector3d& near_point, const TempDir&)>;

struct ShapeKind {
    const char* name;
    Maker make;
};

const double a = 0.2;  // edge, diameter or resolution of the obstacles

// Every maker centres its shape a/2 beyond near_point along +x. Each shape reaches a/2 back
// towards the probe, so its nearest surface lies at near_point; a point of the cloud counts as a
// sphere of resolution/2 = a/2.
std::vector<ShapeKind> shape_kinds() {
    const Eigen::Vector3d x = Eigen::Vector3d::UnitX();
    return {
        {"box",
         [=](const Eigen::Vector3d& p, const TempDir&) {
             return std::make_shared<Obstacle>(kestro::Box{float(a), float(a), float(a)}, at(p + x * a / 2));
         }},
        {"sphere",
         [=](const Eigen::Vector3d& p, const TempDir&) {
             return std::make_shared<Obstacle>(kestro::Sphere{float(a / 2)}, at(p + x * a / 2));
         }},
        {"capsule",
         [=](const Eigen::Vector3d& p, const TempDir&) {
             return std::make_shared<Obstacle>(kestro::Capsule{float(a / 2), 0.5f}, at(p + x * a / 2));
         }},
        {"cylinder",
         [=](const Eigen::Vector3d& p, const TempDir&) {
             return std::make_shared<Obstacle>(kestro::Cylinder{float(a / 2), 0.5f}, at(p + x * a / 2));
         }},
        {"convex", [=](const Eigen::Vector3d& p,
                       const TempDir&) { return std::make_shared<Obstacle>(cube_convex(a), at(p + x * a / 2)); }},
        {"convex list",
         [=](const Eigen::Vector3d& p, const TempDir&) {
             return std::make_shared<Obstacle>(std::vector<kestro::Convex>{cube_convex(a)}, at(p + x * a / 2));
         }},
        {"mesh",
         [=](const Eigen::Vector3d& p, const TempDir& dir) {
             return std::make_shared<Obstacle>(kestro::MeshFile(write_cube_stl(dir / "cube.stl", a)),
                                               at(p + x * a / 2));
         }},
        {"point cloud",
         [=](const Eigen::Vector3d& p, const TempDir&) {
             // A point is a sphere of half the resolution.
             kestro::PointCloud cloud{{{0.0f, 0.0f, 0.0f}}, a};
             return std::make_shared<Obstacle>(cloud, at(p + x * a / 2));
         }},
        {"depth map",
         [=](const Eigen::Vector3d& p, const TempDir&) {
             // One cell of width a: its point lies at the cell's centre, at the depth.
             kestro::DepthMap map{{{1.0}}, float(a), float(a), 100.0f};
             // The frame is lowered by 1 in z to cancel the map's single depth of 1.0, so the
             // map's one point ends up where the other shapes have their centres.
             return std::make_shared<Obstacle>(map, at(p + x * a / 2 - Eigen::Vector3d(0, 0, 1.0)));
         }},
    };
}

struct GapCase {
    double gap;  // surface to surface [m]
    float environment_margin;
    float obstacle_margin;
    bool collides;
};

// Margins add up. For a gap of 0.01, margins of 0.004 + 0.005 = 0.009 stay free, while 0.006 +
// 0.005 = 0.011 collide.
const GapCase gap_cases[] = {
    {-1e-3, 0.0f, 0.0f, true},      // overlapping
    {0.0, 0.0f, 0.0f, true},        // touching
    {1e-3, 0.0f, 0.0f, false},      // just apart
    {0.01, 0.02f, 0.0f, true},      // within the environment's margin
    {0.01, 0.0f, 0.02f, true},      // within the obstacle's margin
    {0.01, 0.004f, 0.005f, false},  // beyond both together
    {0.01, 0.006f, 0.005f, true},   // within both together
};

TEST(EnvironmentGeometry, EveryShapeKindAgreesWithHandComputedDistances) {
    TempDir dir;
    for (const ShapeKind& kind : shape_kinds()) {
        for (const GapCase& c : gap_cases) {
            auto arm = probe_arm();
            Environment environment(arm, c.environment_margin);
            // The point on +x that lies probe_radius + gap from the flange centre, which is gap
            // beyond the probe sphere's surface.
            const Eigen::Vector3d near = flange_point(*arm) + Eigen::Vector3d::UnitX() * (probe_radius + c.gap);
            auto obstacle = kind.make(near, dir);
            obstacle->safety_margin = c.obstacle_margin;
            environment.add_obstacle(obstacle);
            EXPECT_EQ(environment.check_collision(arm, arm->default_position), c.collides)
                << kind.name << " gap " << c.gap << " margins " << c.environment_margin << " + " << c.obstacle_margin;
            // Clearance is compared only when the shapes are apart. It is the gap less both
            // margins: for the last case, 0.01 - 0.006 - 0.005 = -0.001, which agrees with the
            // collision verdict.
            const double clearance = environment.clearance(arm, arm->default_position);
            if (c.gap > 0) {
                EXPECT_NEAR(clearance, c.gap - c.environment_margin - c.obstacle_margin, 1e-6) << kind.name;
            }
        }
    }
}

TEST(EnvironmentGeometry, ChangesCountOnlyAfterTheirUpdateCall) {
    auto arm = probe_arm();
    Environment environment(arm);
    const Eigen::Vector3d p = flange_point(*arm);
    const auto q = arm->default_position;
    // Moving an obstacle's origin does nothing until update_fixed_obstacles: the box moved onto
    // the flange still reads as free until then. Clearing for_collision works the same way.
    auto box = environment.add_obstacle(kestro::Box{0.1f, 0.1f, 0.1f}, at(p + Eigen::Vector3d(1, 0, 0)));
    box->origin = at(p);
    EXPECT_FALSE(environment.check_collision(q));
    environment.update_fixed_obstacles();
    EXPECT_TRUE(environment.check_collision(q));
    box->for_collision = false;
    EXPECT_TRUE(environment.check_collision(q));
    environment.update_fixed_obstacles();
    EXPECT_FALSE(environment.check_collision(q));

    // Point clouds are refreshed one at a time with update_point_cloud, while remove_obstacle
    // takes effect at once.
    auto cloud = environment.add_obstacle(kestro::PointCloud{{{1.0f, 0.0f, 0.0f}}, 0.02}, at(p));
    std::get<kestro::PointCloud>(cloud->collision).points.front() = {0.0f, 0.0f, 0.0f};
    EXPECT_FALSE(environment.check_collision(q));
    environment.update_point_cloud(cloud);
    EXPECT_TRUE(environment.check_collision(q));
    environment.remove_obstacle(cloud);
    EXPECT_FALSE(environment.check_collision(q));

    auto map = environment.add_obstacle(kestro::DepthMap{{{5.0}}, 0.02f, 0.02f, 100.0f}, at(p));
    // Depth maps follow the same rule through update_depth_map.
    std::get<kestro::DepthMap>(map->collision).depths[0][0] = 0.0;
    EXPECT_FALSE(environment.check_collision(q));
    environment.update_depth_map(map);
    EXPECT_TRUE(environment.check_collision(q));
    // Deeper than the map's maximum depth counts as nothing there.
    std::get<kestro::DepthMap>(map->collision).max_depth = -1.0f;
    environment.update_depth_map(map);
    EXPECT_FALSE(environment.check_collision(q));
    // Each update call checks the obstacle's kind: a depth map passed to update_point_cloud
    // throws. A new, empty depth-map obstacle that was never added throws as well.
    EXPECT_THROW(environment.update_point_cloud(map), kestro::KestroError);
    EXPECT_THROW(environment.update_depth_map(std::make_shared<Obstacle>(kestro::DepthMap{})), kestro::KestroError);

    // The robot's own geometry and pose, likewise.
    environment.add_obstacle(kestro::Sphere{0.05f}, at(p + Eigen::Vector3d(0, 0, 0.5)));
    // Moving the robot's base is likewise ignored until update_robot is called.
    arm->set_base(Frame::from_translation(0, 0, 0.5), Frame());
    EXPECT_FALSE(environment.check_collision(q));
    environment.update_robot(arm);
    EXPECT_TRUE(environment.check_collision(q));
}

// FCL reports geometry it cannot make sense of on std::cerr; a query that reaches an object
// which is gone shows there, if it does not crash or answer wrongly first.
class CerrCapture {
public:
    // text_ is declared before old_, so it already exists when old_'s initializer hands its buffer
    // to std::cerr. The destructor puts the old buffer back.
    CerrCapture() : old_(std::cerr.rdbuf(text_.rdbuf())) {}
    ~CerrCapture() { std::cerr.rdbuf(old_); }
    std::string text() const { return text_.str(); }

private:
    std::ostringstream text_;
    std::streambuf* old_;
};

TEST(EnvironmentGeometry, AShapeTurnedIntoAPointSetLeavesTheFixedBroadPhase) {
    auto arm = probe_arm();
    Environment environment(arm);
    const Eigen::Vector3d p = flange_point(*arm);
    const auto q = arm->default_position;
    // For each kind, a box on the flange is turned into a point set placed 5 m away: its collision
    // is assigned, then the matching update is called. The box must leave the fixed broad phase,
    // so the flange reads free and FCL writes nothing to cerr.
    for (bool depth_map : {false, true}) {
        auto obstacle = environment.add_obstacle(kestro::Box{0.1f, 0.1f, 0.1f}, at(p));
        ASSERT_TRUE(environment.check_collision(q));
        obstacle->origin = at(p + Eigen::Vector3d(5, 0, 0));
        CerrCapture cerr;
        if (depth_map) {
            obstacle->collision = kestro::DepthMap{{{1.0}}, 0.02f, 0.02f, 100.0f};
            environment.update_depth_map(obstacle);
        } else {
            obstacle->collision = kestro::PointCloud{{{0.0f, 0.0f, 0.0f}}, 0.02};
            environment.update_point_cloud(obstacle);
        }
        // Several queries in a row, so a leftover entry met on a later query would also show.
        for (int i = 0; i < 3; ++i) EXPECT_FALSE(environment.check_collision(q)) << depth_map;
        EXPECT_EQ(cerr.text(), "");
        environment.remove_obstacle(obstacle);
    }
}

TEST(EnvironmentGeometry, AFailedUpdateOfTheFixedObstaclesLeavesTheModelAsItWas) {
    auto arm = probe_arm();
    Environment environment(arm);
    const Eigen::Vector3d p = flange_point(*arm);
    const auto q = arm->default_position;
    auto moved = environment.add_obstacle(kestro::Box{0.1f, 0.1f, 0.1f}, at(p));
    auto refused = environment.add_obstacle(kestro::Sphere{0.05f}, at(p + Eigen::Vector3d(5, 0, 0)));
    ASSERT_TRUE(environment.check_collision(q));
    moved->origin = at(p + Eigen::Vector3d(0, 5, 0));
    // A negative safety margin is refused, so the whole update throws, including the other
    // obstacle's move.
    refused->safety_margin = -1.0f;
    CerrCapture cerr;
    EXPECT_THROW(environment.update_fixed_obstacles(), kestro::KestroError);
    // Nothing of the refused update counts: the moved obstacle is still where it was.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(environment.check_collision(q));
    refused->safety_margin = 0.0f;
    // Once the margin is valid again, the pending move takes effect with the next update.
    environment.update_fixed_obstacles();
    EXPECT_FALSE(environment.check_collision(q));
    EXPECT_EQ(cerr.text(), "");
}

TEST(EnvironmentGeometry, RobotsCollideWithEachOtherAtStoredOrGivenPositions) {
    auto left = probe_arm();
    auto probe = probe_arm();
    // The right arm's flange sphere 0.08 m from the left one's: apart, but not by a 0.1 m margin.
    auto right = probe_arm(Frame::from_translation(0.18, 0, 0));
    Environment environment(std::set<std::shared_ptr<kestro::Robot>>{left, right});
    const auto q = left->default_position;
    EXPECT_FALSE(environment.check_collision(left, q));
    // A margin of 0.1 exceeds the 0.08 gap, so the same pose now collides.
    environment.set_safety_margin(0.1f);
    EXPECT_TRUE(environment.check_collision(left, q));
    environment.set_safety_margin(0.0f);
    auto away = q;
    away[0] += 1.0;
    auto closer = q;
    closer[0] -= 0.3;  // turns the right arm's flange towards the left one's
    // A RobotPosition list overrides where the named robot stands, for this one query only.
    // update_joint_position makes the same position stick, so both answers must agree.
    const kestro::RobotPosition right_closer[] = {{right, closer}};
    const bool closer_hits = environment.check_collision(left, q, right_closer);
    environment.update_joint_position(right, closer);
    EXPECT_EQ(environment.check_collision(left, q), closer_hits);
    const kestro::RobotPosition right_away[] = {{right, away}};
    EXPECT_FALSE(environment.check_collision(left, q, right_away));
    // With two robots there is no default robot. A robot not in the environment, and a joint
    // vector of the wrong length, also throw.
    EXPECT_THROW(environment.check_collision(q), kestro::KestroError);  // no default robot
    EXPECT_THROW(environment.check_collision(probe, q), kestro::KestroError);
    EXPECT_THROW(environment.check_collision(left, {0.0}), kestro::KestroError);
}

TEST(EnvironmentGeometry, SelfCollisionSkipsAdjacentLinks) {
    auto arm = probe_arm();
    // Big spheres on links 1, 2 and 3 that overlap at the default position.
    for (std::size_t link : {1u, 2u, 3u}) arm->link_obstacles[link] = Obstacle(kestro::Sphere{0.6f});
    arm->link_obstacles.back() = Obstacle(kestro::Box{0.0f, 0.0f, 0.0f});
    Environment environment(arm);
    // Links 1 and 3 touch at the default position: allowed, there and wherever the arm goes.
    EXPECT_FALSE(environment.check_collision(arm->default_position));
    EXPECT_FALSE(environment.check_collision({0.5, -1.0, 2.0, 0.0, 1.0, 0.0}));
    // Spheres at the base's and the elbow's origins, apart at home: they collide exactly where
    // the shoulder brings them closer than their radii together.
    arm->link_obstacles[1] = arm->link_obstacles[2] = Obstacle(kestro::Box{0.0f, 0.0f, 0.0f});
    arm->link_obstacles[0] = arm->link_obstacles[3] = Obstacle(kestro::Sphere{0.15f});
    environment.update_robot(arm);
    EXPECT_FALSE(environment.check_collision(arm->default_position));
    int collisions = 0;
    for (double lift = -3.1; lift < 3.1; lift += 0.1) {
        std::vector<double> q = arm->default_position;
        q[1] = lift;
        const auto links = arm->calculate_link_poses(q);
        const double apart = (links[3].translation() - links[0].translation()).norm();
        // Poses within 1 mm of the 0.3 sum of radii (0.15 + 0.15) are skipped, since the verdict
        // there hangs on rounding.
        if (std::abs(apart - 0.3) < 1e-3) continue;
        EXPECT_EQ(environment.check_collision(q), apart < 0.3) << "shoulder at " << lift;
        collisions += apart < 0.3;
    }
    // At least one shoulder angle must collide, so the sweep tests both outcomes.
    EXPECT_GT(collisions, 0);
}

TEST(EnvironmentGeometry, NearbySearchLeavesFreePositionsAndFindsFreeOnesCloseBy) {
    auto arm = probe_arm();
    Environment environment(arm);
    const auto q = arm->default_position;
    // A start that is already free comes back unchanged.
    EXPECT_EQ(environment.get_collision_free_joint_position_nearby(q), q);
    // A sphere of 0.06 on the flange overlaps the 0.05 probe, so the start collides. A free
    // position must be found less than 1 away in joint space.
    environment.add_obstacle(kestro::Sphere{0.06f}, at(flange_point(*arm)));
    const auto found = environment.get_collision_free_joint_position_nearby(q);
    ASSERT_TRUE(found.has_value());
    EXPECT_FALSE(environment.check_collision(*found));
    double distance = 0.0;
    for (std::size_t j = 0; j < q.size(); ++j) distance += ((*found)[j] - q[j]) * ((*found)[j] - q[j]);
    EXPECT_LT(std::sqrt(distance), 1.0);
    // Nothing is free inside a box around the whole arm.
    environment.add_obstacle(kestro::Box{4.0f, 4.0f, 4.0f});
    EXPECT_EQ(environment.get_collision_free_joint_position_nearby(q), std::nullopt);
}

TEST(EnvironmentGeometry, CarvingRemovesPointsInPlaceAndKeepsTheOrder) {
    auto cloud = std::make_shared<Obstacle>(kestro::PointCloud{{{0.0f, 0.0f, 0.0f},
                                                                {0.5f, 0.0f, 0.0f},
                                                                {0.14f, 0.0f, 0.0f},
                                                                {0.3f, 0.0f, 0.0f},
                                                                {0.16f, 0.0f, 0.0f},
                                                                {0.1f, 0.0f, 0.0f}},
                                                               0.01},
                                            Frame::from_translation(1.0, 0, 0));
    const auto* storage = &std::get<kestro::PointCloud>(cloud->collision);
    // A box over x in [0.9, 1.1] in the world, with a margin reaching 1.15.
    auto box =
        std::make_shared<Obstacle>(kestro::Box{0.2f, 0.2f, 0.2f}, Frame::from_translation(1.0, 0, 0), "000000", 0.05f);
    auto handle = cloud;
    Environment::carve_point_cloud(handle, box);
    // Carving edits the cloud in place: the handle still points at the same obstacle, and the
    // point vector is the same storage.
    EXPECT_EQ(handle, cloud);
    EXPECT_EQ(&std::get<kestro::PointCloud>(cloud->collision), storage);
    const std::vector<std::array<float, 3>> kept = {{0.5f, 0.0f, 0.0f}, {0.3f, 0.0f, 0.0f}, {0.16f, 0.0f, 0.0f}};
    EXPECT_EQ(storage->points, kept);
    auto not_a_cloud = box;
    // The first argument must hold a point cloud.
    EXPECT_THROW(Environment::carve_point_cloud(not_a_cloud, cloud), kestro::KestroError);
}

TEST(EnvironmentGeometry, QueriesRunFromManyThreadsAtOnce) {
    auto arm = probe_arm();
    Environment environment(arm);
    environment.add_obstacle(kestro::Sphere{0.06f}, at(flange_point(*arm)));
    // Counts answers that differ from the known ones. It is atomic because all four threads add to
    // it at once.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    // Four threads each run 2000 pairs of queries on one environment, one pose that collides and
    // one that does not.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            auto away = arm->default_position;
            away[0] += 1.0;
            for (int i = 0; i < 2000; ++i) {
                wrong += !environment.check_collision(arm, arm->default_position);
                wrong += environment.check_collision(arm, away);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong, 0);
}

TEST(EnvironmentStore, RobotsByNameThenIdAndTheDefaultRobot) {
    auto b = std::make_shared<kestro::robots::UniversalUR5e>();
    auto a1 = std::make_shared<kestro::robots::UniversalUR5e>();
    auto a2 = std::make_shared<kestro::robots::UniversalUR5e>();
    b->name = "b";
    a1->name = a2->name = "a";
    Environment environment(std::set<std::shared_ptr<kestro::Robot>>{b, a2, a1});
    // Robots are listed by name, then by id where names are equal, whatever order the set holds
    // them in.
    const std::vector<std::shared_ptr<kestro::Robot>> order = {a1->id < a2->id ? a1 : a2, a1->id < a2->id ? a2 : a1, b};
    EXPECT_EQ(environment.get_robots(), order);
    EXPECT_EQ(environment.get_robot("b"), b);
    // An empty or unknown name throws. With one robot, get_robot() without a name returns it. No
    // camera was added, so get_camera throws, and the constructor refuses a negative margin.
    EXPECT_THROW(environment.get_robot(""), kestro::KestroError);
    EXPECT_THROW(environment.get_robot("c"), kestro::KestroError);
    Environment single(b);
    EXPECT_EQ(single.get_robot(), b);
    EXPECT_THROW(single.get_camera(), kestro::KestroError);
    EXPECT_THROW(Environment(b, -0.1f), kestro::KestroError);
}

// --- Files replaced whole ------------------------------------------------------------------------

// Runs `save` in a child whose files may not grow past a few bytes; true when it threw.
bool throws_with_tiny_file_limit(const std::function<void()>& save) {
    // The fork keeps the limit out of the test process. RLIMIT_FSIZE of 16 bytes makes larger
    // writes fail, and ignoring SIGXFSZ turns that into a write error instead of killing the
    // child. _exit leaves without running the copied process's destructors and exit handlers.
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16, 16};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            save();
        } catch (const kestro::KestroError&) {
            ::_exit(0);
        }
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Exit code 0 means save threw KestroError. A different exception ends the child by terminate,
    // so it counts as false, as does a crash or a finished save.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ReplacedFiles, AFailedSaveKeepsTheOldFile) {
    TempDir dir;
    const auto path = dir / "intrinsics.json";
    const kestro::Intrinsics old(600.5, 601.25, 320.0, 240.0, 640, 480);
    old.save(path);
    const std::string before = kestro::testing_support::read_file(path);
    // The new values include a subnormal, an inexact sum and very large numbers, all checked below
    // to reload exactly.
    const kestro::Intrinsics wider(1e-310, 0.1 + 0.2, 1.0 / 3.0, 7e22, 1920, 1080);
    EXPECT_TRUE(throws_with_tiny_file_limit([&] { wider.save(path); }));
    EXPECT_EQ(kestro::testing_support::read_file(path), before);
    const kestro::Intrinsics nan(std::nan(""), 1, 1, 1, 1, 1);
    // NaN is refused, and the old file is still untouched afterwards.
    EXPECT_THROW(nan.save(path), kestro::KestroError);
    EXPECT_EQ(kestro::testing_support::read_file(path), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no temporary left

    wider.save(path);
    const auto loaded = kestro::Intrinsics::load_from_file(path);
    // Compared bit for bit, since the subnormal value must survive the round trip exactly.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(loaded.focal_length_x), std::bit_cast<std::uint64_t>(wider.focal_length_x));
    EXPECT_EQ(loaded.focal_length_y, wider.focal_length_y);
    EXPECT_EQ(loaded.optical_center_x, wider.optical_center_x);
    EXPECT_EQ(loaded.optical_center_y, wider.optical_center_y);
    EXPECT_EQ(loaded.width, 1920u);
    EXPECT_EQ(loaded.height, 1080u);

    const auto trajectory_path = dir / "trajectory.json";
    kestro::testing_support::write_file(trajectory_path, "precious");
    kestro::Trajectory trajectory(2);
    trajectory.times = {0.0, 1.0};
    trajectory.positions = trajectory.velocities = trajectory.accelerations = {{0.0, 1.0}, {2.0, 3.0}};
    trajectory.duration = 1.0;
    // A trajectory save that fails must also leave the file's existing contents in place.
    EXPECT_TRUE(throws_with_tiny_file_limit([&] { trajectory.to_json_file(trajectory_path); }));
    EXPECT_EQ(kestro::testing_support::read_file(trajectory_path), "precious");
}

TEST(ReplacedFiles, LoadingNamesTheFileOnEveryError) {
    TempDir dir;
    // A missing file, malformed JSON, the wrong top-level type, a missing field and a negative
    // width: every one must fail with the file name in its message.
    const std::pair<const char*, const char*> documents[] = {
        {"missing.json", nullptr},
        {"broken.json", "{"},
        {"array.json", "[]"},
        {"no-width.json",
         R"({"focal_length_x":1,"focal_length_y":1,"optical_center_x":1,"optical_center_y":1,"height":1})"},
        {"negative.json",
         R"({"focal_length_x":1,"focal_length_y":1,"optical_center_x":1,"optical_center_y":1,"width":-1,"height":1})"},
    };
    for (const auto& [name, content] : documents) {
        if (content != nullptr) kestro::testing_support::write_file(dir / name, content);
        try {
            kestro::Intrinsics::load_from_file(dir / name);
            // None of these documents may load.
            ADD_FAILURE() << name << " loaded";
        } catch (const kestro::KestroError& error) {
            EXPECT_NE(error.message.find(name), std::string::npos) << error.message;
        }
    }
}

}  // namespace

namespace {

// A query thread keeps the pieces it placed for one snapshot and only moves them next time: it
// must never answer with pieces of another robot, environment or an older snapshot of the robot.
TEST(EnvironmentQueries, PiecesKeptByAQueryThreadNeverOutliveTheirSnapshot) {
    auto arm = probe_arm();
    const Eigen::Vector3d flange = flange_point(*arm);
    // Two environments share one arm object. Queries alternate between them for three rounds, so
    // pieces placed for one of them would be met by the other on the same thread.
    auto blocked = std::make_shared<Environment>(std::shared_ptr<kestro::Robot>(arm));
    blocked->add_obstacle(std::make_shared<Obstacle>(kestro::Sphere{0.1f}, at(flange)));
    auto free = std::make_shared<Environment>(std::shared_ptr<kestro::Robot>(arm));
    const auto q = arm->default_position;
    for (int round = 0; round < 3; ++round) {
        EXPECT_TRUE(blocked->check_collision(arm, q));
        EXPECT_FALSE(free->check_collision(arm, q));
    }
    // The robot moved away from the sphere: only a new snapshot makes that count.
    arm->set_base(Frame::from_translation(2.0, 0.0, 0.0), Frame());
    // The blocked environment keeps answering from its old snapshot of the robot until
    // update_robot is called.
    EXPECT_TRUE(blocked->check_collision(arm, q));
    blocked->update_robot(arm);
    EXPECT_FALSE(blocked->check_collision(arm, q));
    EXPECT_FALSE(free->check_collision(arm, q));
}

}  // namespace

namespace {

TEST(EnvironmentQueries, ASnapshotKeepsTheSceneItWasTakenOf) {
    auto arm = probe_arm();
    auto environment = std::make_shared<Environment>(std::shared_ptr<kestro::Robot>(arm));
    const auto q = arm->default_position;
    // Taken before any change, so it must go on answering without the margin and without the
    // sphere.
    const auto before = environment->snapshot();
    // Changes go ahead, from this thread and from another, while the snapshot is held.
    environment->set_safety_margin(0.01f);
    std::thread([&] {
        environment->add_obstacle(std::make_shared<Obstacle>(kestro::Sphere{0.1f}, at(flange_point(*arm))));
    }).join();
    EXPECT_FALSE(before->check_collision(arm, q));
    EXPECT_EQ(before->safety_margin(), 0.0f);
    EXPECT_TRUE(environment->check_collision(arm, q));
    EXPECT_TRUE(environment->snapshot()->check_collision(arm, q));
    // A refused change publishes nothing.
    auto bad = std::make_shared<Obstacle>(kestro::Sphere{0.1f}, at(flange_point(*arm)));
    bad->safety_margin = -1.0f;
    // EXPECT_EQ on shared_ptr compares pointers: a refused add must keep the very same snapshot,
    // not publish an equal copy.
    const auto current = environment->snapshot();
    EXPECT_THROW(environment->add_obstacle(bad), kestro::KestroError);
    EXPECT_EQ(environment->snapshot(), current);
}

// Snapshots share what later changes leave alone: each one taken along hundreds of adds,
// refreshes and removals (point sets among them) answers every query as when it was taken, and
// the last scene answers as one built at once from the obstacles it holds.
TEST(EnvironmentQueries, SnapshotsKeepTheirAnswersThroughManyChanges) {
    auto arm = std::make_shared<kestro::robots::UniversalUR5e>();
    auto environment = std::make_shared<Environment>(std::shared_ptr<kestro::Robot>(arm));
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<std::vector<double>> positions(40, std::vector<double>(6));
    for (auto& q : positions) {
        for (double& value : q) value = 3.0 * u(rng);
    }
    const std::vector<double> step(6, 0.3);
    struct Answers {
        std::vector<bool> collides;
        std::vector<double> clearance, fraction;
        bool operator==(const Answers&) const = default;
    };
    // For each of the 40 fixed positions, collects the verdict, the clearance and the free
    // fraction along step. They are later compared exactly.
    const auto answers = [&](const Environment::Snapshot& scene) {
        Answers a;
        for (const auto& q : positions) {
            a.collides.push_back(scene.check_collision(arm, q));
            a.clearance.push_back(scene.clearance(arm, q));
            a.fraction.push_back(scene.free_fraction(arm, q, step, 1e-4));
        }
        return a;
    };
    const auto spot = [&] { return Frame::from_translation(0.8 * u(rng), 0.8 * u(rng), 0.5 + 0.5 * u(rng)); };
    std::vector<std::shared_ptr<Obstacle>> held;
    std::vector<std::pair<std::shared_ptr<const Environment::Snapshot>, Answers>> taken;
    for (int change = 0; change < 600; ++change) {
        // Adds whenever fewer than 20 obstacles are held, or when kind is below 5; kind 0 adds a
        // two-point cloud and the others add a box. Kinds 5 to 7 remove a held obstacle, and 8 and
        // 9 move one and refresh it.
        const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
        if (held.size() < 20 || kind < 5) {
            const float size = static_cast<float>(0.04 + 0.04 * (u(rng) + 1.0));
            const std::string name = change % 7 == 0 ? "crate" : "";
            if (kind == 0) {
                const kestro::PointCloud cloud{{{0.0f, 0.0f, 0.0f}, {size, 0.0f, 0.0f}}, 0.02};
                held.push_back(std::make_shared<Obstacle>(name, cloud, spot()));
            } else {
                held.push_back(std::make_shared<Obstacle>(name, kestro::Box{size, size, size}, spot()));
            }
            environment->add_obstacle(held.back());
        } else {
            const auto at = held.begin() + std::uniform_int_distribution<std::size_t>(0, held.size() - 1)(rng);
            if (kind < 8) {
                environment->remove_obstacle(*at);
                held.erase(at);
            } else {
                (*at)->origin = spot();
                // A moved box is refreshed by adding it again. The size check below shows this
                // leaves one entry, not two.
                if (std::holds_alternative<kestro::PointCloud>((*at)->collision)) environment->update_point_cloud(*at);
                else environment->add_obstacle(*at);
            }
        }
        // Takes a snapshot at change 0 and at every 60th change, ten in all, each stored with the
        // answers it gave then.
        if (change % 60 == 0) taken.emplace_back(environment->snapshot(), answers(*environment->snapshot()));
    }
    // Every seventh change that added an obstacle named it crate, and removing by that name drops
    // all of them at once.
    environment->remove_obstacle("crate");
    std::erase_if(held, [](const auto& obstacle) { return obstacle->name == "crate"; });
    ASSERT_EQ(environment->get_obstacles().size(), held.size());
    taken.emplace_back(environment->snapshot(), answers(*environment->snapshot()));
    for (const auto& [scene, expected] : taken) EXPECT_TRUE(answers(*scene) == expected);

    // In collision, clearance tells no depth, and which overlap it reports depends on the tree.
    Environment fresh{std::shared_ptr<kestro::Robot>(arm)};
    // Adds the held obstacles in reverse order, so this scene is built differently from the one
    // grown change by change.
    for (auto it = held.rbegin(); it != held.rend(); ++it) fresh.add_obstacle(*it);
    const auto without_depths = [](Answers a) {
        for (double& clearance : a.clearance) clearance = std::max(clearance, 0.0);
        return a;
    };
    EXPECT_TRUE(without_depths(answers(*fresh.snapshot())) == without_depths(taken.back().second));
    const Answers last = taken.back().second;
    // Each verdict must occur more than 5 times among the 40 positions, so matching answers mean
    // something.
    EXPECT_GT(std::count(last.collides.begin(), last.collides.end(), true), 5);
    EXPECT_GT(std::count(last.collides.begin(), last.collides.end(), false), 5);
}

// The stretch free_fraction proves free must be free at every state on it, for the scene, the
// arm itself and another robot; a state in collision proves nothing.
TEST(EnvironmentGeometry, FreeFractionIsNeverOptimistic) {
    for (int model = 0; model < 2; ++model) {
        std::shared_ptr<kestro::RobotArm> arm =
            model == 0 ? std::shared_ptr<kestro::RobotArm>(std::make_shared<kestro::robots::UniversalUR5e>())
                       : std::make_shared<kestro::robots::FrankaPanda>();
        auto other = std::make_shared<kestro::robots::UniversalUR5e>();
        other->set_base(Frame::from_translation(0.0, 0.9, 0.0), Frame());
        Environment environment(std::set<std::shared_ptr<kestro::Robot>>{arm, other}, 0.01f);
        environment.add_obstacle(kestro::Box{0.3f, 0.3f, 0.3f}, Frame::from_translation(0.5, 0.0, 0.3));
        environment.add_obstacle(kestro::Sphere{0.1f}, Frame::from_translation(-0.3, -0.4, 0.5));
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        std::size_t proven = 0, colliding = 0;
        for (int trial = 0; trial < 200; ++trial) {
            std::vector<double> q(arm->degrees_of_freedom), step(arm->degrees_of_freedom);
            for (std::size_t j = 0; j < q.size(); ++j) {
                // Start positions are clamped into the joint limits.
                q[j] = std::clamp(2.5 * u(rng), arm->min_position[j], arm->max_position[j]);
                step[j] = 1.5 * u(rng);
            }
            // Half the steps turn the base alone: the reach bound is nearly tight there.
            if (trial % 2 == 1) std::fill(step.begin() + 1, step.end(), 0.0), step[0] *= 3.0;
            // free_fraction must stay within [0, 1] and return exactly 0 at a colliding start.
            const double f = environment.free_fraction(arm, q, step, 1e-6);
            ASSERT_GE(f, 0.0);
            ASSERT_LE(f, 1.0);
            if (environment.check_collision(arm, q)) {
                ++colliding;
                EXPECT_EQ(f, 0.0);
                continue;
            }
            if (f > 0.0) ++proven;
            // Samples 101 states from q - f·step to q + f·step, so the proven stretch must be free
            // in both directions.
            for (int k = -50; k <= 50; ++k) {
                std::vector<double> p = q;
                for (std::size_t j = 0; j < p.size(); ++j) p[j] += f * (k / 50.0) * step[j];
                ASSERT_FALSE(environment.check_collision(arm, p)) << arm->model << " trial " << trial << " at " << k;
            }
        }
        // Both kinds of state occur, and free ones are mostly proven some way: the test bites.
        EXPECT_GT(colliding, 10U) << arm->model;
        EXPECT_GT(proven, 50U) << arm->model;
    }
}

// The pair a query names is one that collides, named as the scene stood when its snapshot was
// taken: an obstacle, another robot where it stands or where the query places it, or the robot
// itself; slack widens the margin for the pair only, and a free state names nothing.
TEST(EnvironmentQueries, CollidingPairNamesWhatCollides) {
    auto left = probe_arm();
    left->name = "left";
    // The two flange spheres overlap where the arms stand, and part when the right one turns.
    auto right = probe_arm(Frame::from_translation(0.05, 0, 0));
    right->name = "right";
    auto environment = std::make_shared<Environment>(std::set<std::shared_ptr<kestro::Robot>>{left, right});
    const auto q = left->default_position;
    auto away = q;
    away[0] += 1.0;
    ASSERT_TRUE(environment->check_collision(left, q));
    auto pair = environment->snapshot()->colliding_pair(left, q);
    ASSERT_TRUE(pair);
    // Names use the link index and the robot's name in quotes.
    EXPECT_EQ(pair->robot_part, "link 6 of the robot 'left'");
    EXPECT_EQ(pair->other, "link 6 of the robot 'right'");
    const kestro::RobotPosition right_away[] = {{right, away}};
    EXPECT_FALSE(environment->check_collision(left, q, right_away));
    EXPECT_FALSE(environment->snapshot()->colliding_pair(left, q, right_away));
    environment->update_joint_position(right, away);
    EXPECT_FALSE(environment->snapshot()->colliding_pair(left, q));
    const kestro::RobotPosition right_home[] = {{right, q}};
    pair = environment->snapshot()->colliding_pair(left, q, right_home);
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->other, "link 6 of the robot 'right'");

    // An obstacle 1 cm beyond the flange sphere: named only with that much slack.
    const Eigen::Vector3d flange = flange_point(*left);
    // The sphere's centre is probe_radius + 0.02 + 0.01 above the flange, which leaves a 0.01 gap.
    // A slack of 0.015 covers it, and no slack does not.
    auto ball = environment->add_obstacle(
        "ball", kestro::Sphere{0.02f}, at(flange + Eigen::Vector3d(0, 0, probe_radius + 0.02 + 0.01)));
    const auto snapshot = environment->snapshot();
    EXPECT_FALSE(snapshot->colliding_pair(left, q));
    pair = snapshot->colliding_pair(left, q, {}, 0.015);
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->robot_part, "link 6 of the robot 'left'");
    EXPECT_EQ(pair->other, "the obstacle 'ball' (sphere)");
    ball->name = "renamed";  // the held snapshot keeps the name it was taken with
    EXPECT_EQ(snapshot->colliding_pair(left, q, {}, 0.015)->other, "the obstacle 'ball' (sphere)");
    // A negative slack is refused.
    EXPECT_THROW(snapshot->colliding_pair(left, q, {}, -0.01), kestro::KestroError);
}

TEST(EnvironmentQueries, CollidingPairNamesTheRobotsOwnLinks) {
    auto arm = probe_arm();
    arm->link_obstacles.back() = Obstacle(kestro::Box{0.0f, 0.0f, 0.0f});
    arm->link_obstacles[0] = Obstacle("base", kestro::Sphere{0.15f});
    arm->link_obstacles[3] = Obstacle("elbow", kestro::Sphere{0.15f});
    Environment environment(arm);
    std::vector<double> q = arm->default_position;
    // Raises the shoulder in steps of 0.05 and stops at the first state where the base and elbow
    // spheres overlap.
    for (double lift = -3.1; lift < 3.1 && !environment.check_collision(q); lift += 0.05) q[1] = lift;
    ASSERT_TRUE(environment.check_collision(q));
    const auto pair = environment.snapshot()->colliding_pair(arm, q);
    ASSERT_TRUE(pair);
    // Compared as a set, since either link may be reported as robot_part. Named links also show
    // their obstacle names, and an unnamed robot shows its model.
    const std::set<std::string> names{pair->robot_part, pair->other};
    EXPECT_EQ(names, (std::set<std::string>{"link 0 ('base') of the unnamed robot (UniversalUR5e)",
                                            "link 3 ('elbow') of the unnamed robot (UniversalUR5e)"}));
}

}  // namespace
