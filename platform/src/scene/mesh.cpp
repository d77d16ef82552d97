/*
 * Builds Convex pieces and MeshFile objects from geometry read by read_mesh_pieces. The Convex
 * constructor checks triangle indices and vertex coordinates before storing vertices as doubles,
 * and its bounding-box corners fold the vertices axis by axis. MeshFile records visual and
 * collision references and reads the collision file into one merged TriangleMesh at construction.
 * It reads again only when the collision reference no longer matches what was read.
 */
#include "kestro/scene/mesh.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "core/fail.hpp"
#include "meshes/mesh_checks.hpp"
#include "scene/coordinate_range.hpp"

namespace kestro {

namespace {

constexpr Failures convex_fail{"convex"};

using detail::first_bad_triangle;
using detail::range_text;
using detail::vector_within;

}  // namespace

Convex::Convex(const std::vector<std::array<float, 3>>& vertices, const std::vector<Triangle>& triangles)
    : triangles(triangles) {
    // Indices are checked first, against the count of vertices passed in.
    if (const auto bad = first_bad_triangle(this->triangles, vertices.size())) {
        convex_fail("convex", "triangle " + std::to_string(*bad) + " refers to a vertex past the " +
                                  std::to_string(vertices.size()) + " vertices of the convex");
    }
    this->vertices.reserve(vertices.size());
    for (const auto& v : vertices) {
        // A vertex at 2e4 m or at NaN fails here. The message's index is the number of vertices
        // stored so far, which is the bad vertex's own index.
        if (!within_coordinate_limit(v[0], v[1], v[2])) {
            const bool finite = std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
            convex_fail("convex", "vertex " + std::to_string(this->vertices.size()) + " is " +
                                      vector_within(v[0], v[1], v[2]) + ", " + (finite ? range_text() : "not finite"));
        }
        this->vertices.push_back({v[0], v[1], v[2]});
    }
}

namespace {

template <typename Pick>
std::array<double, 3> corner(const char* operation, const std::vector<std::array<double, 3>>& vertices, Pick pick) {
    // An empty convex throws, since it has no corner.
    if (vertices.empty()) convex_fail(operation, "a convex without vertices has no bounding box");
    // A NaN coordinate makes its axis NaN, whatever the order of the vertices.
    std::array<double, 3> result = vertices.front();
    for (const auto& v : vertices) {
        for (int axis = 0; axis < 3; ++axis) {
            if (std::isnan(v[axis]) || std::isnan(result[axis])) {
                result[axis] = std::numeric_limits<double>::quiet_NaN();
            } else {
                // Over (1,5,2) and (3,0,4), std::min gives (1,0,2) and std::max gives (3,5,4).
                result[axis] = pick(result[axis], v[axis]);
            }
        }
    }
    return result;
}

}  // namespace

std::array<double, 3> Convex::get_bounding_box_minimum() const {
    return corner("get_bounding_box_minimum", vertices, [](double a, double b) { return std::min(a, b); });
}

std::array<double, 3> Convex::get_bounding_box_maximum() const {
    return corner("get_bounding_box_maximum", vertices, [](double a, double b) { return std::max(a, b); });
}

// Each piece of the file becomes its own Convex. Its vertices and triangles are moved in directly,
// without going through the checking constructor.
std::vector<Convex> Convex::load_from_file(const std::filesystem::path& path, std::optional<float> scale) {
    std::vector<Convex> pieces;
    for (TriangleMesh& mesh : read_mesh_pieces(path, scale)) {
        Convex piece;
        piece.vertices = std::move(mesh.vertices);
        piece.triangles = std::move(mesh.triangles);
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

namespace {

std::shared_ptr<const TriangleMesh> read_as_one(const std::filesystem::path& path, std::optional<float> scale) {
    std::vector<TriangleMesh> pieces = read_mesh_pieces(path, scale);
    // A single piece is returned as read, without a copy into a merged mesh.
    if (pieces.size() == 1) return std::make_shared<const TriangleMesh>(std::move(pieces.front()));
    auto merged = std::make_shared<TriangleMesh>();
    for (TriangleMesh& piece : pieces) {
        const std::uint64_t offset = merged->vertices.size();
        merged->vertices.insert(merged->vertices.end(), piece.vertices.begin(), piece.vertices.end());
        for (TriangleMesh::Triangle t : piece.triangles) {
            // Indices shift by the vertices already merged: with pieces of 4 and 3 vertices, the
            // second piece's vertex 0 becomes 4.
            merged->triangles.push_back({t[0] + offset, t[1] + offset, t[2] + offset});
        }
        piece = TriangleMesh();  // its copy is in; the whole file need not be held twice
    }
    return merged;
}

}  // namespace

// All three references name the same file. It is read now, so an unreadable file fails at
// construction.
MeshFile::MeshFile(const std::filesystem::path& path, std::optional<float> scale)
    : original_reference{path, scale},
      visual_reference{path, scale},
      collision_reference{path, scale},
      read_path_(path),
      read_scale_(scale),
      collision_(read_as_one(path, scale)) {}

MeshFile::MeshFile(const std::filesystem::path& visual_path, const std::filesystem::path& collision_path,
                   std::optional<float> scale)
    : original_reference{visual_path, scale},
      visual_reference{visual_path, scale},
      collision_reference{collision_path, scale},
      read_path_(collision_path),
      read_scale_(scale) {
    // The visual file only has to be readable: the viewer reads it itself.
    if (collision_path != visual_path) read_mesh_pieces(visual_path, scale);
    // The collision file is read last and kept as one merged mesh.
    collision_ = read_as_one(collision_path, scale);
}

std::shared_ptr<const TriangleMesh> MeshFile::collision_mesh() const {
    // The kept mesh is returned while the collision reference still names the path and scale that
    // were read. After a change, each call reads the file again, and nothing is cached.
    if (collision_reference.path == read_path_ && collision_reference.scale == read_scale_) return collision_;
    return read_as_one(collision_reference.path, collision_reference.scale);
}

}  // namespace kestro
