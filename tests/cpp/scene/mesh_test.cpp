/*
 * Checks loading meshes from files into Convex pieces, and the MeshFile type that refers to those
 * files. A fixture writes a two-object OBJ, a one-tetrahedron ASCII STL and a file that holds no
 * mesh into a temporary directory for each process, and removes the directory after each test. The
 * tests cover how files split into pieces, how shared STL corners merge, and how errors name the
 * file. They also show that MeshFile reads its collision file when made and shares the result
 * among copies. The last tests build Convex directly to check its coordinate range and
 * bounding-box rules.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "kestro/core/error.hpp"
#include "kestro/scene/mesh.hpp"

namespace {

namespace fs = std::filesystem;
using Vertex = std::array<double, 3>;

// Two unit tetrahedra as two objects of one OBJ file; the second one sits at x = 2.
constexpr const char* two_tetrahedra_obj = R"(o first
v 0 0 0
v 1 0 0
v 0 1 0
v 0 0 1
f 1 3 2
f 1 2 4
f 1 4 3
f 2 3 4
o second
v 2 0 0
v 3 0 0
v 2 1 0
v 2 0 1
f 5 7 6
f 5 6 8
f 5 8 7
f 6 7 8
)";

// This is the same unit tetrahedron as the first OBJ object, written as four facets, so each
// corner appears in three facets.
constexpr const char* tetrahedron_stl = R"(solid tetrahedron
facet normal 0 0 -1
 outer loop
  vertex 0 0 0
  vertex 0 1 0
  vertex 1 0 0
 endloop
endfacet
facet normal 0 -1 0
 outer loop
  vertex 0 0 0
  vertex 1 0 0
  vertex 0 0 1
 endloop
endfacet
facet normal -1 0 0
 outer loop
  vertex 0 0 0
  vertex 0 0 1
  vertex 0 1 0
 endloop
endfacet
facet normal 0.577 0.577 0.577
 outer loop
  vertex 1 0 0
  vertex 0 1 0
  vertex 0 0 1
 endloop
endfacet
endsolid tetrahedron
)";

class MeshFiles : public testing::Test {
protected:
    void SetUp() override {
        // The process id in the directory name keeps parallel runs of the suite apart.
        dir = fs::path(testing::TempDir()) / ("kestro_mesh_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        write("two.obj", two_tetrahedra_obj);
        write("one.stl", tetrahedron_stl);
        write("garbage.stl", "this is not a mesh\n");
    }
    void TearDown() override { fs::remove_all(dir); }

    void write(const std::string& name, const std::string& content) {
        // Binary mode writes the text byte for byte, so line ends stay as \n.
        std::ofstream(dir / name, std::ios::binary) << content;
    }

    fs::path dir;
};

TEST_F(MeshFiles, ObjGivesOnePiecePerObject) {
    // Each "o" object becomes its own piece.
    const auto pieces = kestro::Convex::load_from_file(dir / "two.obj");
    ASSERT_EQ(pieces.size(), 2u);
    for (const auto& piece : pieces) {
        EXPECT_EQ(piece.vertices.size(), 4u);
        EXPECT_EQ(piece.triangles.size(), 4u);
    }
    // The bounding boxes show that each piece holds only its own object's vertices.
    EXPECT_EQ(pieces[0].get_bounding_box_minimum(), (Vertex{0, 0, 0}));
    EXPECT_EQ(pieces[0].get_bounding_box_maximum(), (Vertex{1, 1, 1}));
    EXPECT_EQ(pieces[1].get_bounding_box_minimum(), (Vertex{2, 0, 0}));
    EXPECT_EQ(pieces[1].get_bounding_box_maximum(), (Vertex{3, 1, 1}));
}

TEST_F(MeshFiles, StlCornersThatFacesShareBecomeOneVertex) {
    // A scale of 2.0 multiplies every coordinate, so the maximum corner of the unit tetrahedron
    // becomes (2,2,2).
    const auto pieces = kestro::Convex::load_from_file(dir / "one.stl", 2.0f);
    ASSERT_EQ(pieces.size(), 1u);
    // Twelve facet corners become four vertices, because corners with equal positions are joined.
    EXPECT_EQ(pieces[0].vertices.size(), 4u);
    ASSERT_EQ(pieces[0].triangles.size(), 4u);
    for (const auto& triangle : pieces[0].triangles) {
        for (auto index : triangle) {
            EXPECT_LT(index, 4u);
        }
    }
    EXPECT_EQ(pieces[0].get_bounding_box_maximum(), (Vertex{2, 2, 2}));
}

TEST_F(MeshFiles, MissingOrUnreadableFilesNameTheFile) {
    // A missing file, a file with no mesh in it and a directory each throw with category "mesh"
    // and the full path in the message.
    for (const fs::path& path : {dir / "missing.obj", dir / "garbage.stl", dir}) {
        try {
            kestro::Convex::load_from_file(path);
            ADD_FAILURE() << path << " was read";
        } catch (const kestro::KestroError& error) {
            EXPECT_EQ(error.category, "mesh");
            EXPECT_NE(error.message.find(path.string()), std::string::npos) << error.message;
        }
    }
}

TEST_F(MeshFiles, MeshFileRefersToItsFilesAndReadsThemAtOnce) {
    // With one path and one scale, all three references take that file and that scale.
    const kestro::MeshFile single(dir / "one.stl", 0.5f);
    for (const auto* reference : {&single.original_reference, &single.visual_reference, &single.collision_reference}) {
        EXPECT_EQ(reference->path, dir / "one.stl");
        EXPECT_EQ(reference->scale, 0.5f);
    }
    EXPECT_FALSE(single.inside_project);

    // With two paths, the first serves as original and visual and the second as collision. With no
    // scale given, the scale is empty.
    const kestro::MeshFile pair(dir / "two.obj", dir / "one.stl");
    EXPECT_EQ(pair.original_reference.path, dir / "two.obj");
    EXPECT_EQ(pair.visual_reference.path, dir / "two.obj");
    EXPECT_EQ(pair.collision_reference.path, dir / "one.stl");
    EXPECT_EQ(pair.collision_reference.scale, std::nullopt);

    // Either file missing fails the construction, and the message says which one.
    EXPECT_THROW(kestro::MeshFile(dir / "missing.obj"), kestro::KestroError);
    try {
        kestro::MeshFile(dir / "one.stl", dir / "missing.obj");
        ADD_FAILURE() << "a missing collision file was accepted";
    } catch (const kestro::KestroError& error) {
        EXPECT_NE(error.message.find("missing.obj"), std::string::npos);
    }
}

TEST_F(MeshFiles, CollisionMeshJoinsThePiecesOfTheCurrentReference) {
    kestro::MeshFile mesh(dir / "one.stl");
    // Changing the reference after construction makes collision_mesh read the new file. The two
    // OBJ pieces, scaled by 10, are joined into one mesh of 8 vertices and 8 triangles.
    mesh.collision_reference.path = dir / "two.obj";
    mesh.collision_reference.scale = 10.0f;
    const auto merged = mesh.collision_mesh();
    ASSERT_EQ(merged->vertices.size(), 8u);
    ASSERT_EQ(merged->triangles.size(), 8u);
    for (std::size_t t = 4; t < 8; ++t) {
        for (auto index : merged->triangles[t]) {
            EXPECT_GE(index, 4u);  // the second piece's indices follow the first piece's vertices
            // The second tetrahedron starts at x = 2, so after a scale of 10 its vertices lie at x
            // ≥ 20.
            EXPECT_GE(merged->vertices[index][0], 20.0);
        }
    }
    // Pointed back at what it read, it holds that again.
    mesh.collision_reference = {dir / "one.stl", std::nullopt};
    // Two calls return the same pointer, and its four triangles are those of the STL tetrahedron.
    EXPECT_EQ(mesh.collision_mesh(), mesh.collision_mesh());
    EXPECT_EQ(mesh.collision_mesh()->triangles.size(), 4u);
}

TEST_F(MeshFiles, CollisionMeshIsWhatWasReadWhenMadeAndCopiesShareIt) {
    const kestro::MeshFile mesh(dir / "two.obj");
    const auto held = mesh.collision_mesh();
    ASSERT_EQ(held->triangles.size(), 8u);
    // After the file is overwritten, the original, a copy made later and the held pointer all keep
    // the eight-triangle mesh. Only a new MeshFile reads the one-triangle version.
    write("two.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    const kestro::MeshFile copy = mesh;
    EXPECT_EQ(mesh.collision_mesh(), held);
    EXPECT_EQ(copy.collision_mesh(), held);
    EXPECT_EQ(held->triangles.size(), 8u);
    EXPECT_EQ(kestro::MeshFile(dir / "two.obj").collision_mesh()->triangles.size(), 1u);
    fs::remove(dir / "two.obj");
    EXPECT_EQ(copy.collision_mesh(), held);  // nothing is read again
}

TEST(Convex, StoresVerticesAsGivenAndChecksTriangles) {
    // Float coordinates are widened to double, so 0.1f reads back as double(0.1f), not as 0.1.
    const kestro::Convex convex({{0.1f, -1.0f, 2.0f}, {1.0f, 2.0f, -3.0f}, {0.0f, 0.0f, 0.0f}}, {{0, 1, 2}});
    EXPECT_EQ(convex.vertices[0][0], double(0.1f));
    EXPECT_EQ(convex.get_bounding_box_minimum(), (Vertex{0.0, -1.0, -3.0}));
    EXPECT_EQ(convex.get_bounding_box_maximum(), (Vertex{1.0, 2.0, 2.0}));

    // Each triangle index must be below the vertex count. Index 1 with one vertex, any index with
    // no vertices, and the largest uint64 all throw.
    EXPECT_THROW(kestro::Convex({{0, 0, 0}}, {{0, 0, 1}}), kestro::KestroError);
    EXPECT_THROW(kestro::Convex({}, {{0, 0, 0}}), kestro::KestroError);
    EXPECT_THROW(kestro::Convex({{0, 0, 0}}, {{0, 0, ~std::uint64_t{0}}}), kestro::KestroError);
}

TEST(Convex, RefusesVerticesOutsideTheRangeOfCoordinates) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each coordinate must be finite and within ±10000. The message gives the vertex's index
    // counted from 0 (here the second vertex), its coordinates and the rule it broke.
    for (const auto& [vertex, shown] : std::vector<std::pair<std::array<float, 3>, std::string>>{
             {{0, 10001, 0}, "vertex 1 is (0, 10001, 0), outside the range of coordinates, [-10000, 10000] m"},
             {{-1e30f, 0, 0}, "vertex 1 is (-1e+30, 0, 0), outside"},
             {{nan, 0, 0}, "vertex 1 is (nan, 0, 0), not finite"}}) {
        try {
            kestro::Convex({{0, 0, 0}, vertex}, {});
            ADD_FAILURE() << shown;
        } catch (const kestro::KestroError& error) {
            EXPECT_EQ(error.category, "convex");
            EXPECT_NE(error.message.find(shown), std::string::npos) << error.message;
        }
    }
    // The range is closed, so values of exactly ±10000 are accepted and stored unchanged.
    EXPECT_EQ(kestro::Convex({{-10000, 10000, 0}}, {}).vertices[0], (Vertex{-10000, 10000, 0}));
}

// The constructor refuses NaN, but the fields are plain data.
TEST(Convex, NanMakesItsAxisOfTheBoundingBoxNan) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Both orders are tried, because a plain min or max comparison can keep or drop a NaN
    // depending on where it sits. The other axes are unaffected.
    for (const auto& vertices : {std::vector<Vertex>{{nan, 0, 0}, {1, 2, 3}}, std::vector<Vertex>{{1, 2, 3}, {nan, 0, 0}}}) {
        kestro::Convex convex;
        convex.vertices = vertices;
        EXPECT_TRUE(std::isnan(convex.get_bounding_box_minimum()[0]));
        EXPECT_TRUE(std::isnan(convex.get_bounding_box_maximum()[0]));
        EXPECT_EQ(convex.get_bounding_box_minimum()[1], 0.0);
        EXPECT_EQ(convex.get_bounding_box_maximum()[2], 3.0);
    }
}

TEST(Convex, WithoutVerticesHasNoBoundingBox) {
    // An empty Convex can be built, but asking for its bounding box throws.
    const kestro::Convex empty({}, {});
    EXPECT_TRUE(empty.vertices.empty());
    EXPECT_THROW(empty.get_bounding_box_minimum(), kestro::KestroError);
    EXPECT_THROW(empty.get_bounding_box_maximum(), kestro::KestroError);
}

}  // namespace
