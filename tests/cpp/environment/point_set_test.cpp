/*
 * Checks a PointSet, a cloud of equal spheres, against the brute-force answer of one sphere per
 * point measured with collision::distance_between. The first test draws a cloud that is dense near
 * the origin and sparse around it, then poses each kind of piece at random with a zero or 1 cm
 * margin and compares any_within and nearest. The second test covers a single point and a hundred
 * identical points. Each piece has its AABB computed before the set is queried.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>

#include <fcl/geometry/shape/box.h>
#include <fcl/geometry/shape/capsule.h>
#include <fcl/geometry/shape/convex.h>
#include <fcl/geometry/shape/cylinder.h>
#include <fcl/geometry/shape/sphere.h>

#include "environment/collision_model.hpp"
#include "environment/point_set.hpp"

namespace {

using Eigen::Vector3d;

std::shared_ptr<fcl::CollisionGeometryd> tetrahedron() {
    auto vertices = std::make_shared<std::vector<Vector3d>>(
        std::vector<Vector3d>{{0.05, 0, 0}, {-0.03, 0.04, 0}, {-0.03, -0.04, 0}, {0, 0, 0.08}});
    // Each face is its vertex count, 3, followed by its vertex indices, so the 16 ints describe 4
    // triangles.
    auto faces = std::make_shared<std::vector<int>>(std::vector<int>{3, 0, 2, 1, 3, 0, 1, 3, 3, 1, 2, 3, 3, 2, 0, 3});
    return std::make_shared<fcl::Convexd>(vertices, 4, faces, false);
}

// The tree's answers are those of every point tried one by one, for each kind of link piece and
// for pieces inside, beside and far from a cloud that is dense in one place and sparse elsewhere.
TEST(PointSet, AnswersAsEveryPointTriedInTurn) {
    std::mt19937 rng(5);
    std::normal_distribution<double> dense(0.0, 0.05);
    std::uniform_real_distribution<double> wide(-0.4, 0.4), turn(-M_PI, M_PI);
    std::vector<Vector3d> points;
    // A flattened Gaussian clump: standard deviation 5 cm in x and y, and 1.5 cm in z.
    for (int i = 0; i < 3000; ++i) points.emplace_back(dense(rng), dense(rng), 0.3 * dense(rng));
    for (int i = 0; i < 1000; ++i) points.emplace_back(wide(rng), wide(rng), wide(rng));
    const double radius = 0.002;
    const kestro::PointSet set(points, radius);
    // No point is dropped, so the set holds one entry per input point.
    ASSERT_EQ(set.size(), points.size());
    const std::shared_ptr<fcl::CollisionGeometryd> shapes[] = {std::make_shared<fcl::Capsuled>(0.03, 0.2),
                                                               std::make_shared<fcl::Sphered>(0.04),
                                                               std::make_shared<fcl::Boxd>(0.05, 0.1, 0.02),
                                                               std::make_shared<fcl::Cylinderd>(0.03, 0.1),
                                                               tetrahedron()};
    int hits = 0, misses = 0;
    for (const auto& shape : shapes) {
        const auto geometry = kestro::collision::prepared(shape);
        for (int trial = 0; trial < 40; ++trial) {
            Eigen::Isometry3d pose = Eigen::Isometry3d::Identity();
            pose.linear() =
                (Eigen::AngleAxisd(turn(rng), Vector3d::UnitZ()) * Eigen::AngleAxisd(turn(rng), Vector3d::UnitX()))
                    .toRotationMatrix();
            // Odd trials halve the offset and pull the piece towards the dense clump, so both hits
            // and misses occur.
            pose.translation() = Vector3d(wide(rng), wide(rng), wide(rng)) * (trial % 2 ? 0.5 : 1.0);
            fcl::CollisionObjectd object(geometry, pose);
            object.computeAABB();
            const double margin = trial % 3 == 0 ? 0.0 : 0.01;
            // One by one: a sphere of the points' radius at each point, through the same distances
            // the rest of the model uses.
            const auto sphere = kestro::collision::prepared(std::make_shared<fcl::Sphered>(radius));
            double nearest = std::numeric_limits<double>::infinity();
            for (const Vector3d& p : points) {
                Eigen::Isometry3d at = Eigen::Isometry3d::Identity();
                at.translation() = p;
                fcl::CollisionObjectd ball(sphere, at);
                // The margin is subtracted here, so `nearest` is the gap left beyond the margin.
                nearest = std::min(nearest, kestro::collision::distance_between(&object, &ball) - margin);
            }
            // The raw distance must fall below the margin, or below contact_tolerance when the
            // margin is smaller, so touching counts. Example: margin 0.01 and a raw distance of
            // 0.008 give nearest -0.002, which is below 0.01 - 0.01 = 0, so the piece is within.
            const bool within = nearest < std::max(margin, kestro::collision::contact_tolerance) - margin;
            EXPECT_EQ(set.any_within(object, margin), within) << shape->getNodeType() << " trial " << trial;
            double best = std::numeric_limits<double>::infinity();
            set.nearest(object, margin, best);
            // Only a separated piece is checked for the exact value. Under penetration the set may
            // answer with any overlapping point, so the test asks only that the answer not be
            // positive.
            if (nearest > 0.0) {
                EXPECT_NEAR(best, nearest, 1e-9) << shape->getNodeType() << " trial " << trial;
            } else {
                EXPECT_LE(best, 0.0);
            }
            // A bound already below everything is left alone.
            double low = nearest - 1.0;
            // nearest only ever lowers `best`, so a bound that starts below the true answer must
            // come back unchanged.
            set.nearest(object, margin, low);
            EXPECT_EQ(low, nearest - 1.0);
            (within ? hits : misses)++;
        }
    }
    EXPECT_GT(hits, 30);
    EXPECT_GT(misses, 30);
}

TEST(PointSet, OnePointAndRepeatedPoints) {
    // The sphere of radius 0.1 centred at x = 0.1 touches the origin exactly. The sphere must
    // therefore hit both the lone point and the repeated ones, at distance zero.
    const kestro::PointSet one({{0.0, 0.0, 0.0}}, 0.0);
    const kestro::PointSet many(std::vector<Vector3d>(100, Vector3d(0.0, 0.0, 0.0)), 0.0);
    Eigen::Isometry3d pose = Eigen::Isometry3d::Identity();
    pose.translation() = Vector3d(0.1, 0, 0);
    fcl::CollisionObjectd sphere(kestro::collision::prepared(std::make_shared<fcl::Sphered>(0.1)), pose);
    sphere.computeAABB();
    for (const kestro::PointSet* set : {&one, &many}) {
        EXPECT_TRUE(set->any_within(sphere, 0.0));  // touching collides
        double best = 1.0;
        set->nearest(sphere, 0.0, best);
        EXPECT_NEAR(best, 0.0, 1e-15);
    }
}

}  // namespace
