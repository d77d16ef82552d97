#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace kestro {

// A reference to a file that the scene uses, with the scale to load it at.
struct FileReference {
    std::filesystem::path path;
    std::optional<float> scale;  // nothing: load at the file's own size
};

// A triangle mesh as read from a file, in metres.
struct TriangleMesh {
    using Vertex = std::array<double, 3>;
    using Triangle = std::array<std::uint64_t, 3>;  // indices into `vertices`

    std::vector<Vertex> vertices;
    std::vector<Triangle> triangles;
};

// Reads every mesh of a file (STL, OBJ, PLY, OFF, DAE, glTF), one piece per mesh in the file's
// node graph, in depth-first order. Node transforms are applied, then `scale`. Polygons are split
// into triangles that cover them exactly, corners in one place become one vertex, and point and
// line primitives are left out. Throws KestroError naming the file when it is missing or
// unreadable, when a vertex is not finite or lies outside the range of coordinates (in the file
// at the loading scale, or placed), or when a polygon crosses itself.
std::vector<TriangleMesh> read_mesh_pieces(const std::filesystem::path& path, std::optional<float> scale);

// A convex mesh. The constructor refuses triangles that refer to vertices it does not have, and
// vertices that are not finite or lie outside the range of coordinates (coordinate_range.hpp).
struct Convex {
    using Triangle = TriangleMesh::Triangle;

    std::vector<std::array<double, 3>> vertices;
    std::vector<Triangle> triangles;

    Convex() = default;
    Convex(const std::vector<std::array<float, 3>>& vertices, const std::vector<Triangle>& triangles);

    // Corners of the axis-aligned bounding box; a convex without vertices has none (KestroError).
    std::array<double, 3> get_bounding_box_minimum() const;
    std::array<double, 3> get_bounding_box_maximum() const;

    // One convex piece per mesh in the file: the file is taken to hold a convex decomposition,
    // and the pieces are kept as they are (no hull is computed).
    static std::vector<Convex> load_from_file(const std::filesystem::path& path,
                                              std::optional<float> scale = std::nullopt);
};

// A collision object that lives in files: a visual file for display and a collision file for
// collision checking (the same file when only one is given). The collision geometry is read once,
// when the MeshFile is made, and kept: copies share it, and a file rewritten later changes nothing
// until a new MeshFile is made of it.
struct MeshFile {
    FileReference original_reference;
    FileReference visual_reference;
    FileReference collision_reference;

private:
    // What `collision_reference` named when the geometry was read, and the geometry (all pieces
    // in one mesh).
    std::filesystem::path read_path_;
    std::optional<float> read_scale_;
    std::shared_ptr<const TriangleMesh> collision_;

public:
    // Whether the files belong to a Lumeno project, so their content need not be uploaded.
    bool inside_project = false;

    // Both read the named files, so that a missing or unreadable file fails here and not later
    // in the middle of planning.
    explicit MeshFile(const std::filesystem::path& path, std::optional<float> scale = std::nullopt);
    MeshFile(const std::filesystem::path& visual_path, const std::filesystem::path& collision_path,
             std::optional<float> scale = std::nullopt);

    // The collision geometry as one mesh: the one read when this MeshFile was made, shared by its
    // copies, while `collision_reference` still names that file at that scale; once it has been
    // pointed elsewhere, what it names now, read on each call.
    std::shared_ptr<const TriangleMesh> collision_mesh() const;
};

}  // namespace kestro
