/*
 * Tests the collision layer's distance and margin queries on FCL geometry. Boxes, cylinders,
 * capsules, spheres, convex hulls and triangle meshes are placed by hand at known distances, and
 * each pair is checked in both argument orders. Further tests check that a box's hull and mesh
 * agree with the primitive box, that a near triangle is found in contact however far away another
 * triangle of the same mesh lies, and that the trees built for a mesh file equal one FCL tree
 * built from the same triangles. Every geometry goes through collision::prepared before use.
 * distance_between is at most zero on contact, and too_close reports a pair nearer than the
 * margin, or touching at margin zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <fcl/geometry/bvh/BVH_model.h>
#include <fcl/geometry/shape/box.h>
#include <fcl/geometry/shape/capsule.h>
#include <fcl/geometry/shape/convex.h>
#include <fcl/geometry/shape/cylinder.h>
#include <fcl/geometry/shape/sphere.h>
#include <fcl/math/bv/OBBRSS.h>

#include "environment/collision_model.hpp"
#include "environment/convex_distance.hpp"

namespace {

using Eigen::Vector3d;
using Geometry = std::shared_ptr<fcl::CollisionGeometryd>;
namespace collision = kestro::collision;

const double root2 = std::sqrt(2.0), root3 = std::sqrt(3.0);

// The transform maps a local point x to turn·x + at: it rotates first, then translates.
Eigen::Isometry3d pose(const Vector3d& at, const Eigen::Matrix3d& turn = Eigen::Matrix3d::Identity()) {
    Eigen::Isometry3d p = Eigen::Isometry3d::Identity();
    p.linear() = turn;
    p.translation() = at;
    return p;
}

// The axis is normalised here, so callers may pass any nonzero vector, including random ones.
Eigen::Matrix3d about(const Vector3d& axis, double degrees) {
    return Eigen::AngleAxisd(degrees * M_PI / 180, axis.normalized()).toRotationMatrix();
}

// The corners and triangles of boxes (sides 2 * half, centred at `centre`), for hulls and meshes.
void add_box(const Vector3d& half, const Vector3d& centre, std::vector<Vector3d>& vertices,
             std::vector<fcl::Triangle>& triangles) {
    // Corner i uses the positive half-extent on x, y and z when bit 0, 1 or 2 of i is set. Corner
    // 0 is therefore (-,-,-) and corner 7 is (+,+,+).
    const auto first = vertices.size();
    for (int i = 0; i < 8; ++i) {
        vertices.push_back(centre + Vector3d(i & 1 ? half.x() : -half.x(), i & 2 ? half.y() : -half.y(),
                                             i & 4 ? half.z() : -half.z()));
    }
    // Twelve triangles, two for each of the six sides, indexing the eight corners just pushed.
    static constexpr int faces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                                         {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    // Indices are offset by first, the number of vertices already in the list, so several boxes
    // can share one vertex list and one mesh.
    for (const auto& f : faces) triangles.emplace_back(first + f[0], first + f[1], first + f[2]);
}

// Packs all the boxes into one BVH of FCL's OBBRSS volumes. beginModel receives the exact triangle
// and vertex counts, addSubModel supplies them, and endModel builds the tree.
Geometry mesh(const std::vector<std::pair<Vector3d, Vector3d>>& boxes) {
    std::vector<Vector3d> vertices;
    std::vector<fcl::Triangle> triangles;
    for (const auto& [half, centre] : boxes) add_box(half, centre, vertices, triangles);
    auto model = std::make_shared<fcl::BVHModel<fcl::OBBRSSd>>();
    model->beginModel(static_cast<int>(triangles.size()), static_cast<int>(vertices.size()));
    model->addSubModel(vertices, triangles);
    model->endModel();
    return collision::prepared(model);
}

// The same corners and triangles as a convex polyhedron. FCL's face list is flat: each face is
// written as its vertex count, 3, followed by its three indices.
Geometry hull(const Vector3d& half) {
    std::vector<Vector3d> vertices;
    std::vector<fcl::Triangle> triangles;
    add_box(half, Vector3d::Zero(), vertices, triangles);
    auto faces = std::make_shared<std::vector<int>>();
    for (const auto& t : triangles) faces->insert(faces->end(), {3, int(t[0]), int(t[1]), int(t[2])});
    return collision::prepared(std::make_shared<fcl::Convexd>(std::make_shared<std::vector<Vector3d>>(vertices),
                                                              static_cast<int>(triangles.size()), faces, false));
}

Geometry box(double x, double y, double z) { return collision::prepared(std::make_shared<fcl::Boxd>(x, y, z)); }
Geometry cylinder(double r, double l) { return collision::prepared(std::make_shared<fcl::Cylinderd>(r, l)); }
Geometry sphere(double r) { return collision::prepared(std::make_shared<fcl::Sphered>(r)); }
Geometry capsule(double r, double l) { return collision::prepared(std::make_shared<fcl::Capsuled>(r, l)); }

// A U of three bars in the x-z plane: its inner walls at x = -0.2 and 0.2 and z = -0.2.
Geometry u_mesh() {
    // The bottom bar's top face is z = -0.2, and the side bars span z from -0.2 to 0.3 on it. All
    // bars are 0.2 deep in y. Worked examples for the cases below: a 0.1 box turned 45° about y,
    // centred at x = 0.05, reaches x = 0.05 + 0.05·root2 and so sits 0.079 from the right wall.
    // The same box is 0.179 from the left wall and the floor. A sphere of 0.05 at (0.1, 0.02, 0.1)
    // sits 0.05 from the right wall. A cylinder 0.2 long centred at x = -0.1 along x ends exactly
    // at the left wall.
    return mesh({{{0.3, 0.1, 0.05}, {0, 0, -0.25}},
                 {{0.05, 0.1, 0.25}, {-0.25, 0, 0.05}},
                 {{0.05, 0.1, 0.25}, {0.25, 0, 0.05}}});
}

// A case holds factories rather than geometries, so each test instance builds its own objects.
struct Case {
    std::string name;
    std::function<Geometry()> a;
    Eigen::Isometry3d pose_a;
    std::function<Geometry()> b;
    Eigen::Isometry3d pose_b;
    double distance;  // from the geometry; at most 0 where they touch or overlap
};

// Lets gtest print a case by its name in failure messages.
std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

const auto cube = [] { return box(1, 1, 1); };
// Takes the cube diagonal (1, 1, 1) to straight down, so a unit cube under this rotation rests on
// one corner that lies root3/2 below its centre.
const Eigen::Matrix3d corner_down =
    Eigen::Quaterniond::FromTwoVectors(Vector3d(1, 1, 1), -Vector3d::UnitZ()).toRotationMatrix();

// Unit cubes and the like at the origin against shapes placed by hand at known distances.
const std::vector<Case> cases = {
    {"box_face_to_face", cube, pose({0, 0, 0}), cube, pose({0.3, 0.2, 1.01}), 0.01},
    {"box_edge_on_face", cube, pose({0, 0, 0}), cube, pose({0, 0, 0.5 + root2 / 2 + 0.003}, about({1, 0, 0}, 45)),
     0.003},
    {"box_corner_on_face", cube, pose({0, 0, 0}), cube, pose({0.1, -0.2, 0.5 + root3 / 2 + 0.002}, corner_down), 0.002},
    {"box_edges_crossed", cube, pose({0, 0, 0}, about({1, 0, 0}, 45)), cube,
     pose({0, 0, root2 + 0.004}, about({0, 1, 0}, 45)), 0.004},
    {"box_touching", cube, pose({0, 0, 0}), cube, pose({0, 0, 0.5 + root2 / 2}, about({1, 0, 0}, 45)), 0.0},
    {"box_overlapping_10um", cube, pose({0, 0, 0}), cube, pose({0.2, 0.1, 1.0 - 1e-5}, about({0, 0, 1}, 30)), -1e-5},
    {"cylinder_rim_on_box_face", cube, pose({0, 0, 0}), [] { return cylinder(0.1, 0.4); },
     pose({0.1, 0, 0.5 + 0.2 * std::cos(M_PI / 6) + 0.1 * std::sin(M_PI / 6) + 0.001}, about({1, 0, 0}, 30)), 0.001},
    {"cylinder_rim_touching_box_face", cube, pose({0, 0, 0}), [] { return cylinder(0.1, 0.4); },
     pose({0.1, 0, 0.5 + 0.2 * std::cos(M_PI / 6) + 0.1 * std::sin(M_PI / 6)}, about({1, 0, 0}, 30)), 0.0},
    {"cylinder_side_across_box_edge", cube, pose({0, 0, 0}, about({0, 1, 0}, 45)), [] { return cylinder(0.1, 0.4); },
     pose({0, 0.05, root2 / 2 + 0.1 + 0.0005}, about({0, 1, 0}, 90)), 0.0005},
    {"cylinders_parallel", [] { return cylinder(0.1, 0.4); }, pose({0, 0, 0}), [] { return cylinder(0.05, 0.3); },
     pose({0.2, 0, 0.1}), 0.05},
    {"cylinder_across_a_cap", [] { return cylinder(0.1, 0.4); }, pose({0, 0, 0}), [] { return cylinder(0.05, 0.3); },
     pose({0.02, 0, 0.2 + 0.05 + 0.003}, about({0, 1, 0}, 90)), 0.003},
    {"cylinders_crossed_sides", [] { return cylinder(0.1, 0.4); }, pose({0, 0, 0}, about({0, 1, 0}, 90)),
     [] { return cylinder(0.05, 0.3); }, pose({0, 0, 0.15 + 0.007}, about({1, 0, 0}, 90)), 0.007},
    {"cylinders_cap_to_cap", [] { return cylinder(0.1, 0.4); }, pose({0, 0, 0}), [] { return cylinder(0.05, 0.3); },
     pose({0.03, 0, 0.2 + 0.15 + 0.001}), 0.001},
    {"cylinders_crossed_touching", [] { return cylinder(0.1, 0.4); }, pose({0, 0, 0}, about({0, 1, 0}, 90)),
     [] { return cylinder(0.05, 0.3); }, pose({0, 0, 0.15}, about({1, 0, 0}, 90)), 0.0},
    {"hull_of_a_box_edge_on_face",
     [] {
         // A unit cube turned 45° about x has its lowest edge root2/2 below its centre. That
         // centre sits at 0.5 + root2/2 + 0.003, and the lower solid's top is at 0.5, which leaves
         // the expected 0.003.
         return hull({0.5, 0.5, 0.5});
     },
     pose({0, 0, 0}), cube, pose({0, 0, 0.5 + root2 / 2 + 0.003}, about({1, 0, 0}, 45)), 0.003},
    {"hull_of_a_box_rim_of_cylinder",
     [] {
         // A cylinder of radius 0.1 and length 0.4, turned 30° about x, has its lowest rim point
         // 0.2·cos30° + 0.1·sin30° ≈ 0.223 below its centre. The centre at 0.5 + 0.223 + 0.001
         // therefore leaves 0.001 above the top.
         return hull({0.5, 0.5, 0.5});
     },
     pose({0, 0, 0}), [] { return cylinder(0.1, 0.4); },
     pose({0.1, 0, 0.5 + 0.2 * std::cos(M_PI / 6) + 0.1 * std::sin(M_PI / 6) + 0.001}, about({1, 0, 0}, 30)), 0.001},
    {"mesh_of_a_box_corner_on_face", [] { return mesh({{{0.5, 0.5, 0.5}, {0, 0, 0}}}); }, pose({0, 0, 0}), cube,
     pose({0.1, -0.2, 0.5 + root3 / 2 + 0.002}, corner_down), 0.002},
    {"mesh_of_a_box_capsule_above",
     [] {
         // After the 90° turn about y, the capsule lies along x with its axis at height 0.5 + 0.05
         // + 0.0007. Its radius is 0.05, so the gap is 0.0007, and it spans x from -0.05 to 0.45,
         // over the face.
         return mesh({{{0.5, 0.5, 0.5}, {0, 0, 0}}});
     },
     pose({0, 0, 0}), [] { return capsule(0.05, 0.4); }, pose({0.2, 0.1, 0.5 + 0.05 + 0.0007}, about({0, 1, 0}, 90)),
     0.0007},
    {"mesh_of_a_box_overlapping_10um", [] { return mesh({{{0.5, 0.5, 0.5}, {0, 0, 0}}}); }, pose({0, 0, 0}), cube,
     pose({0.2, 0.1, 1.0 - 1e-5}, about({0, 0, 1}, 30)), -1e-5},
    {"meshes_edges_crossed",
     [] {
         // The two cubes are turned 45° about x and about y, so each has a horizontal edge root2/2
         // from its centre, and the edges cross at right angles.
         return mesh({{{0.5, 0.5, 0.5}, {0, 0, 0}}});
     },
     pose({0, 0, 0}, about({1, 0, 0}, 45)),
     [] {
         // With centres root2 + 0.004 apart in z, the crossed edges are 0.004 apart.
         return mesh({{{0.5, 0.5, 0.5}, {0, 0, 0}}});
     },
     pose({0, 0, root2 + 0.004}, about({0, 1, 0}, 45)), 0.004},
    // Inside the U the nearest wall is the right one, though the bottom bar's triangles come first.
    {"u_mesh_turned_box_inside", u_mesh, pose({0, 0, 0}), [] { return box(0.1, 0.1, 0.1); },
     pose({0.05, 0, 0.05}, about({0, 1, 0}, 45)), 0.2 - 0.05 - 0.05 * root2},
    {"u_mesh_sphere_inside", u_mesh, pose({1, 2, 3}, about({1, 1, 0}, 70)), [] { return sphere(0.05); },
     pose({1, 2, 3}, about({1, 1, 0}, 70)) * pose({0.1, 0.02, 0.1}), 0.05},
    {"u_mesh_cylinder_inside", u_mesh, pose({0, 0, 0}), [] { return cylinder(0.05, 0.2); },
     pose({-0.1, 0, 0.1}, about({0, 1, 0}, 90)), 0.2 - 0.1 - 0.1},
};

class KnownDistances : public ::testing::TestWithParam<Case> {};

// Both orders give the distance from the geometry; the verdict flips within 10 nm of it.
TEST_P(KnownDistances, DistanceAndVerdictsAtTheMargin) {
    const Case& c = GetParam();
    const fcl::CollisionObjectd a(c.a(), c.pose_a), b(c.b(), c.pose_b);
    for (const auto& [p, q] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
        const double d = collision::distance_between(p, q);
        if (c.distance > 0.0) {
            EXPECT_NEAR(d, c.distance, 1e-9);
            // The verdict must switch within 1e-8 of the true distance: a margin just below it is
            // clear, and one just above it is too close.
            EXPECT_FALSE(collision::too_close(p, q, c.distance - 1e-8));
            EXPECT_TRUE(collision::too_close(p, q, c.distance + 1e-8));
        } else {
            // Touching or overlapping: a distance of at most the overlap, and a collision at no margin.
            EXPECT_LE(d, c.distance + 1e-10);
            // This lower bound only rules out wildly wrong depths. The overlap depth itself is not
            // pinned.
            EXPECT_GT(d, c.distance - 0.1);
            EXPECT_TRUE(collision::too_close(p, q, 0.0));
        }
    }
}

// The case name becomes the test name, so names must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Pairs, KnownDistances, ::testing::ValuesIn(cases),
                         [](const auto& info) { return info.param.name; });

// A hull and a mesh made of a box answer as the box itself, in random poses near it (against the
// spheres and capsules, the box's answer comes from the closed forms).
TEST(ConvexDistance, HullAndMeshOfABoxAnswerAsTheBox) {
    // The half-extents differ on every axis, so a hull or mesh whose axes were swapped would give
    // different answers.
    const Vector3d half(0.05, 0.12, 0.2);
    const auto solid = box(2 * half.x(), 2 * half.y(), 2 * half.z());
    const auto as_hull = hull(half), as_mesh = mesh({{half, Vector3d::Zero()}});
    const Geometry others[] = {box(0.1, 0.07, 0.3), cylinder(0.04, 0.2), capsule(0.03, 0.1), sphere(0.02),
                               hull({0.02, 0.05, 0.03})};
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-0.35, 0.35);
    int apart = 0;
    for (int trial = 0; trial < 400; ++trial) {
        const Eigen::Matrix3d random_turn = about(Vector3d(u(rng), u(rng), u(rng)), 360 * u(rng));
        const fcl::CollisionObjectd other(others[trial % 5], pose({u(rng), u(rng), u(rng)}, random_turn));
        const fcl::CollisionObjectd reference(solid, Eigen::Isometry3d::Identity());
        const double expected = collision::distance_between(&reference, &other);
        // Only separated poses are compared. In contact the representations need not report the
        // same depth.
        if (expected <= 0.0) continue;
        ++apart;
        const fcl::CollisionObjectd h(as_hull, Eigen::Isometry3d::Identity()),
            m(as_mesh, Eigen::Isometry3d::Identity());
        EXPECT_NEAR(collision::distance_between(&h, &other), expected, 1e-9) << trial;
        EXPECT_NEAR(collision::distance_between(&m, &other), expected, 1e-9) << trial;
    }
    // More than half of the 400 trials must be apart, or the comparison would cover too little.
    EXPECT_GT(apart, 200);
}

// A small triangle with one corner 10 micrometres inside a box (or 1 mm clear of it) is found
// however far away another triangle of its mesh lies: the tree's boxes are fitted in rounded
// arithmetic and fall short of their own vertices by up to a unit in the last place of the mesh's
// extent, 2 m at 1e16 m, so pruning on them unpadded missed the contact.
TEST(ConvexDistance, AFarTriangleHidesNoContactOfANearOne) {
    const Vector3d half(0.1, 0.1, 0.1);
    const auto solid = box(0.2, 0.2, 0.2), solid_mesh = mesh({{half, Vector3d::Zero()}});
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::normal_distribution<double> g;
    for (const double far : {1e3, 1e4, 1e8, 1e12, 1e16, 1e19}) {
        for (int trial = 0; trial < 60; ++trial) {
            // Every third trial lifts the corner 1 mm clear of the top face. The others sink it 10
            // µm into the box, so both verdicts occur.
            const double depth = trial % 3 == 2 ? -1e-3 : 1e-5;  // the corner's depth into the box's top
            const Vector3d a(0.08 * u(rng), 0.08 * u(rng), 0.1 - depth);
            const auto out = [&]() -> Vector3d {  // 2 to 10 mm above the top
                // The corner's height is 0.1 - depth, so adding depth back makes these points 2 to
                // 10 mm above the top face whatever the depth. Here u is in [-1, 1].
                return a + Vector3d(0.01 * u(rng), 0.01 * u(rng), depth + 0.002 + 0.004 * (1 + u(rng)));
            };
            // The far triangle lies at distance far along a random unit direction. It is about
            // 1e-4·far long and 0.5 wide across d.
            const Vector3d d = Vector3d(g(rng), g(rng), g(rng)).normalized(), p = far * d;
            const std::vector<Vector3d> vertices = {
                a, out(), out(), p, 0.9999 * p, 0.9999 * p + 0.5 * d.unitOrthogonal()};
            const std::vector<fcl::Triangle> triangles = {{0, 1, 2}, {3, 4, 5}};
            auto model = std::make_shared<fcl::BVHModel<fcl::OBBRSSd>>();
            model->beginModel(2, 6);
            model->addSubModel(vertices, triangles);
            model->endModel();
            const Geometry probe = collision::prepared(model);
            // One random pose is applied to both the probe mesh and the box, so their relative
            // placement, and the expected answer, stay fixed.
            const Eigen::Isometry3d turn =
                pose({0.3 * u(rng), 0.3 * u(rng), 0.3 * u(rng)}, about({u(rng), u(rng), 1}, 180 * u(rng)));
            for (const Geometry& other : {solid, solid_mesh}) {
                const fcl::CollisionObjectd m(probe, turn), b(other, turn);
                for (const auto& [x, y] : {std::pair{&m, &b}, std::pair{&b, &m}}) {
                    EXPECT_EQ(collision::too_close(x, y, 0.0), depth > 0) << far << " " << trial;
                    if (depth < 0) {
                        // Clear trials expect exactly 1 mm. The near triangle's lowest point is a
                        // vertex, and corner a is the lowest one. It lies over the top face's
                        // interior, since |x| and |y| are at most 0.08 against the 0.1 half-width.
                        EXPECT_NEAR(collision::distance_between(x, y), -depth, 1e-9) << far << " " << trial;
                    }
                }
            }
        }
    }
}


// The environment's mesh trees (oriented boxes alone, built from a MeshFile's mesh in slices) answer
// exactly as a tree of FCL's combined boxes built from the same triangles in one go: the boxes are
// fitted and split the same way. Enough triangles for several slices.
TEST(ConvexDistance, MeshFileTreesAnswerAsCombinedBoxTrees) {
    // A per-process file name keeps concurrent test runs from sharing the file.
    const auto path = std::filesystem::path(testing::TempDir()) / ("kestro_tree_" + std::to_string(::getpid()) + ".stl");
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    constexpr std::uint32_t count = 150'000;
    {
        // Binary STL layout: an 80-byte header, a 32-bit triangle count, then for each triangle 12
        // floats (a normal left at zero and three corners) and a 2-byte attribute field.
        std::ofstream out(path, std::ios::binary);
        out << std::string(80, ' ');
        out.write(reinterpret_cast<const char*>(&count), 4);
        for (std::uint32_t t = 0; t < count; ++t) {
            float facet[12] = {0, 0, 0};
            // Each triangle's corners lie within 0.01 of a random centre in the cube of side 1
            // around the origin. The 150,000 triangles therefore crowd together and overlap
            // heavily.
            const float x = u(rng), y = u(rng), z = u(rng);
            for (int k = 0; k < 3; ++k) {
                facet[3 + 3 * k] = x + 0.01f * u(rng), facet[4 + 3 * k] = y + 0.01f * u(rng);
                facet[5 + 3 * k] = z + 0.01f * u(rng);
            }
            out.write(reinterpret_cast<const char*>(facet), sizeof facet);
            out.write("\0\0", 2);
        }
    }
    const kestro::MeshFile file(path);
    // The file is deleted before the cache is asked for a tree.
    std::filesystem::remove(path);
    kestro::MeshCache cache;
    const Geometry tree = cache.get(file, "test");
    // The cache answers equal MeshFile copies with the very same geometry pointer.
    EXPECT_EQ(cache.get(kestro::MeshFile(file), "test"), tree);  // a copy shares the mesh, and so the tree

    // The reference tree is built from the vertices and triangles MeshFile reports, copied
    // component by component, so both trees see the same input.
    const auto read = file.collision_mesh();
    std::vector<Vector3d> vertices;
    for (const auto& v : read->vertices) vertices.emplace_back(v[0], v[1], v[2]);
    std::vector<fcl::Triangle> triangles;
    for (const auto& t : read->triangles) triangles.emplace_back(t[0], t[1], t[2]);
    auto combined = std::make_shared<fcl::BVHModel<fcl::OBBRSSd>>();
    combined->beginModel(static_cast<int>(triangles.size()), static_cast<int>(vertices.size()));
    combined->addSubModel(vertices, triangles);
    combined->endModel();
    const Geometry reference = collision::prepared(combined);

    std::uniform_real_distribution<double> v(-1.0, 1.0);
    const Geometry others[] = {box(0.05, 0.1, 0.02), sphere(0.03), capsule(0.02, 0.1), cylinder(0.03, 0.05)};
    for (int trial = 0; trial < 200; ++trial) {
        const Eigen::Isometry3d at = pose({0.7 * v(rng), 0.7 * v(rng), 0.7 * v(rng)}, about({v(rng), v(rng), 1}, 180 * v(rng)));
        const fcl::CollisionObjectd ours(tree), theirs(reference), other(others[trial % 4], at);
        // EXPECT_EQ on doubles: the two trees must give bit-identical distances, not merely close
        // ones.
        EXPECT_EQ(collision::distance_between(&ours, &other), collision::distance_between(&theirs, &other)) << trial;
        EXPECT_EQ(collision::too_close(&ours, &other, 0.01), collision::too_close(&theirs, &other, 0.01)) << trial;
        // Every 20th trial also tests each tree against a moved copy of itself, mesh against mesh.
        if (trial % 20 == 0) {
            const fcl::CollisionObjectd ours_moved(tree, at), theirs_moved(reference, at);
            EXPECT_EQ(collision::too_close(&ours, &ours_moved, 0.001), collision::too_close(&theirs, &theirs_moved, 0.001))
                << trial;
        }
    }
}

}  // namespace
