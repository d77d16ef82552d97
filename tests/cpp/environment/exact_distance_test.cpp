#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>

#include <fcl/geometry/shape/box.h>
#include <fcl/geometry/shape/capsule.h>
#include <fcl/geometry/shape/cylinder.h>
#include <fcl/geometry/shape/sphere.h>
#include <fcl/narrowphase/collision_object.h>

#include "environment/exact_distance.hpp"
#include "kestro/environment/environment.hpp"
#include "kestro/robots/robots.hpp"

namespace {

using Eigen::Vector3d;
namespace exact = kestro::exact;

// The least of a convex function of t on [0, 1], by dense sampling and a ternary search around
// the best sample: an answer reached independently of the closed forms.
double sampled_minimum(const std::function<double(double)>& f) {
    constexpr int samples = 2000;
    int best = 0;
    for (int i = 1; i <= samples; ++i) {
        if (f(double(i) / samples) < f(double(best) / samples)) best = i;
    }
    double lo = std::max(0, best - 1) / double(samples), hi = std::min(samples, best + 1) / double(samples);
    for (int i = 0; i < 200; ++i) {
        const double a = lo + (hi - lo) / 3, b = hi - (hi - lo) / 3;
        if (f(a) <= f(b)) {
            hi = b;
        } else {
            lo = a;
        }
    }
    return std::min({f(lo), f(0.0), f(1.0)});
}

// Segments that end near the shape of size about 0.1: lines that graze, cross or run alongside.
std::pair<Vector3d, Vector3d> near_segment(std::mt19937& rng) {
    std::uniform_real_distribution<double> u(-0.12, 0.12);
    const Vector3d middle(u(rng), u(rng), u(rng));
    Vector3d along(u(rng), u(rng), u(rng));
    if (rng() % 4 == 0) along = Vector3d::Unit(int(rng() % 3)) * u(rng);  // parallel to an axis
    return {middle - along, middle + along};
}

TEST(ExactDistance, PointsAgainstBoxesAndCylindersInsideAndOut) {
    const Vector3d half(0.1, 0.2, 0.3);
    EXPECT_DOUBLE_EQ(exact::point_box({0.4, 0.0, 0.0}, half), 0.3);                              // off a face
    EXPECT_DOUBLE_EQ(exact::point_box({0.4, 0.6, 0.0}, half), 0.5);                              // off an edge (3-4-5)
    EXPECT_DOUBLE_EQ(exact::point_box({0.1, 0.2, 0.3}, half), 0.0);                              // on a corner
    EXPECT_DOUBLE_EQ(exact::point_box({0.05, 0.0, 0.0}, half), -0.05);                           // inside: depth
    EXPECT_DOUBLE_EQ(exact::point_cylinder({0.5, 0.0, 0.0}, 0.2, 0.3), 0.3);                     // beside
    EXPECT_DOUBLE_EQ(exact::point_cylinder({0.0, 0.0, -0.5}, 0.2, 0.3), 0.2);                    // above a cap
    EXPECT_NEAR(exact::point_cylinder({0.3, 0.4, 0.7}, 0.2, 0.3), std::hypot(0.3, 0.4), 1e-15);  // off the rim
    EXPECT_DOUBLE_EQ(exact::point_cylinder({0.0, 0.15, 0.0}, 0.2, 0.3), -0.05);                  // inside: depth
}

TEST(ExactDistance, SegmentsAgreeWithSampling) {
    std::mt19937 rng(11);
    const Vector3d half(0.04, 0.1, 0.06);
    const double radius = 0.05, half_length = 0.08;
    int apart_box = 0, apart_cylinder = 0;
    for (int trial = 0; trial < 2000; ++trial) {
        const auto [a, b] = near_segment(rng);
        const auto [c, d] = near_segment(rng);
        const Vector3d ab = b - a;
        const auto box = [&](double t) { return std::max(exact::point_box(a + t * ab, half), 0.0); };
        const auto cylinder = [&](double t) {
            return std::max(exact::point_cylinder(a + t * ab, radius, half_length), 0.0);
        };
        const auto segment = [&](double t) {
            const Vector3d p = a + t * ab, cd = d - c;
            return (p - (c + std::clamp((p - c).dot(cd) / cd.squaredNorm(), 0.0, 1.0) * cd)).norm();
        };
        const double to_box = exact::segment_box(a, b, half);
        EXPECT_NEAR(std::max(to_box, 0.0), sampled_minimum(box), 1e-10) << trial;
        EXPECT_NEAR(exact::segment_cylinder(a, b, radius, half_length), sampled_minimum(cylinder), 1e-10) << trial;
        EXPECT_NEAR(exact::segment_segment(a, b, c, d), sampled_minimum(segment), 1e-10) << trial;
        apart_box += to_box > 0.0;
        apart_cylinder += exact::segment_cylinder(a, b, radius, half_length) > 0.0;
    }
    // Both outcomes occur often: the comparison covers separated and crossing segments.
    EXPECT_GT(apart_box, 400);
    EXPECT_LT(apart_box, 1600);
    EXPECT_GT(apart_cylinder, 400);
    EXPECT_LT(apart_cylinder, 1600);
}

// Closed forms of the cases the general formulas get wrong first: parallel and degenerate
// segments, grazing an edge, and the depth of segments through a box.
TEST(ExactDistance, DegenerateAndPenetratingSegments) {
    const Vector3d o = Vector3d::Zero();
    EXPECT_DOUBLE_EQ(exact::segment_segment({0, 0, 0}, {1, 0, 0}, {0.5, 0.3, 0}, {2, 0.3, 0}),
                     0.3);                                                                      // parallel, overlapping
    EXPECT_DOUBLE_EQ(exact::segment_segment({0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}), 1.0);  // collinear
    EXPECT_DOUBLE_EQ(exact::segment_segment(o, o, {1, -1, 0.5}, {1, 1, 0.5}), std::hypot(1.0, 0.5));  // point
    EXPECT_DOUBLE_EQ(exact::segment_segment({-1, 0, 0}, {1, 0, 0}, {0, -1, 0.2}, {0, 1, 0.2}), 0.2);  // crossing lines
    const Vector3d half(1, 1, 1);
    // Past an edge along the diagonal: the nearest point is the edge's middle.
    EXPECT_NEAR(exact::segment_box({2.5, 0.5, 0}, {0.5, 2.5, 0}, half), std::sqrt(0.5), 1e-15);
    EXPECT_DOUBLE_EQ(exact::segment_box({-0.5, 0, 0}, {0.5, 0, 0}, half), -1.0);      // through the centre
    EXPECT_DOUBLE_EQ(exact::segment_box({0.9, 0.9, -2}, {0.9, 0.9, 2}, half), -0.1);  // along an edge, inside
    // Across a corner of the box's section: out along the diagonal, less than along any axis.
    EXPECT_NEAR(exact::segment_box({1.4, 0.5, 0}, {0.5, 1.4, 0}, half), -0.1 / std::sqrt(2.0), 1e-15);
    EXPECT_DOUBLE_EQ(exact::segment_box({0.3, 0.2, 0.1}, {0.3, 0.2, 0.1}, half), -0.7);   // a point inside
    EXPECT_DOUBLE_EQ(exact::segment_cylinder({0.5, 0, -2}, {0.5, 0, 2}, 0.2, 0.3), 0.3);  // alongside
    EXPECT_DOUBLE_EQ(exact::segment_cylinder({-1, 0, 0}, {1, 0, 0}, 0.2, 0.3), 0.0);      // through
}

std::unique_ptr<fcl::CollisionObjectd> object(std::shared_ptr<fcl::CollisionGeometryd> geometry,
                                              const Eigen::Isometry3d& pose) {
    return std::make_unique<fcl::CollisionObjectd>(std::move(geometry), pose);
}

// Through FCL objects: poses turn the shapes into each other's frames, radii come off, and pairs
// without a closed form are left to the caller.
TEST(ExactDistance, CollisionObjectsInTheirPoses) {
    Eigen::Isometry3d box_pose = Eigen::Isometry3d::Identity();
    box_pose.linear() = Eigen::AngleAxisd(M_PI / 4, Vector3d::UnitZ()).toRotationMatrix();
    box_pose.translation() = Vector3d(1, 2, 3);
    const auto box = object(std::make_shared<fcl::Boxd>(0.2, 0.2, 0.4), box_pose);
    // A capsule lying along y whose lower end sits 0.05 beyond the box's turned vertical edge.
    Eigen::Isometry3d capsule_pose = Eigen::Isometry3d::Identity();
    capsule_pose.linear() = Eigen::AngleAxisd(-M_PI / 2, Vector3d::UnitX()).toRotationMatrix();
    const double edge = 0.1 * std::sqrt(2.0);
    capsule_pose.translation() = Vector3d(1 + edge + 0.05 + 0.01, 2 + 0.3, 3);
    const auto capsule = object(std::make_shared<fcl::Capsuled>(0.01, 0.6), capsule_pose);
    EXPECT_NEAR(*kestro::exact::distance(*capsule, *box), 0.05, 1e-15);
    EXPECT_NEAR(*kestro::exact::distance(*box, *capsule), 0.05, 1e-15);
    Eigen::Isometry3d sphere_pose = Eigen::Isometry3d::Identity();
    sphere_pose.translation() = Vector3d(1, 2, 3.3);
    const auto sphere = object(std::make_shared<fcl::Sphered>(0.15), sphere_pose);
    EXPECT_NEAR(*kestro::exact::distance(*sphere, *box), -0.05, 1e-15);
    const auto cylinder = object(std::make_shared<fcl::Cylinderd>(0.1, 0.2), Eigen::Isometry3d::Identity());
    EXPECT_NEAR(*kestro::exact::distance(*cylinder, *sphere), std::hypot(std::sqrt(5.0) - 0.1, 3.3 - 0.1) - 0.15,
                1e-12);
    EXPECT_FALSE(kestro::exact::distance(*box, *cylinder).has_value());
}

// A caller that needs a capsule's distance to a cylinder only up to `enough` gets the exact
// distance below it and, beyond it, a value between `enough` and the distance: the bound of the
// capsule around the cylinder, which spares the search for pairs far enough apart.
TEST(ExactDistance, CylinderDistancesStopAtWhatTheCallerNeeds) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> shift(-0.3, 0.3);
    const auto cylinder = object(std::make_shared<fcl::Cylinderd>(0.1, 0.3), Eigen::Isometry3d::Identity());
    int spared = 0;
    for (int trial = 0; trial < 2000; ++trial) {
        auto [a, b] = near_segment(rng);
        const Vector3d offset(shift(rng), shift(rng), shift(rng));
        Eigen::Isometry3d pose = Eigen::Isometry3d::Identity();
        pose.linear() = Eigen::Quaterniond::FromTwoVectors(Vector3d::UnitZ(), b - a).toRotationMatrix();
        pose.translation() = 0.5 * (a + b) + offset;
        const auto capsule = object(std::make_shared<fcl::Capsuled>(0.01, (b - a).norm()), pose);
        const double full = *exact::distance(*capsule, *cylinder);
        for (const double enough : {-0.01, 0.0, 0.02, 0.1}) {
            SCOPED_TRACE(testing::Message() << "trial " << trial << ", enough " << enough);
            const double d = *exact::distance(*capsule, *cylinder, enough);
            if (full < enough) {
                EXPECT_EQ(d, full);
            } else {
                EXPECT_GE(d, enough);
                EXPECT_LE(d, full + 1e-12);
                spared += d != full;
            }
        }
    }
    EXPECT_GT(spared, 1000);
}

// A capsule on the flange crossed by a box's edge turned towards it (where GJK erred by a tenth
// of a millimetre): the verdict flips within 50 nm either side of the margin, and touching collides.
class CapsuleAgainstBoxEdge : public ::testing::TestWithParam<double> {};

TEST_P(CapsuleAgainstBoxEdge, VerdictsFlipAtTheMargin) {
    const double margin = GetParam();
    const double radius = 0.015625, half = 0.03125;  // exact as the floats that shapes hold
    for (const double gap : {margin - 5e-8, margin + 5e-8, margin}) {
        if (gap < 0.0) continue;
        auto arm = std::make_shared<kestro::robots::UniversalUR5e>();
        for (auto& link : arm->link_obstacles) link = kestro::Obstacle(kestro::Box{0.0f, 0.0f, 0.0f});
        arm->link_obstacles.back() = kestro::Obstacle(kestro::Capsule{float(radius), 0.1f});
        const Eigen::Isometry3d flange = arm->calculate_link_poses(arm->default_position).back();
        // The box's edge runs along the flange's x, gap + radius off the capsule's axis along y.
        Eigen::Isometry3d local = Eigen::Isometry3d::Identity();
        local.linear().col(0) = (Vector3d(0, -1, 1) / std::sqrt(2.0));
        local.linear().col(1) = (Vector3d(0, -1, -1) / std::sqrt(2.0));
        local.linear().col(2) = Vector3d::UnitX();
        local.translation() = Vector3d(0, gap + radius + half * std::sqrt(2.0), 0);
        kestro::Environment environment(arm, float(margin));
        environment.add_obstacle(kestro::Box{float(2 * half), float(2 * half), 0.2f},
                                 kestro::Frame(Eigen::Isometry3d(flange * local)));
        const double exact_gap = environment.clearance(arm, arm->default_position) + double(float(margin));
        EXPECT_NEAR(exact_gap, gap, 1e-12);
        EXPECT_EQ(environment.check_collision(arm, arm->default_position), gap < double(float(margin)) || gap == 0.0)
            << "gap " << gap << " margin " << margin;
    }
}

INSTANTIATE_TEST_SUITE_P(Margins, CapsuleAgainstBoxEdge, ::testing::Values(0.0, 1e-7, 0.0123));

}  // namespace
