/*
 * Reads mesh files through Assimp into flat triangle meshes of positions and index triples, and
 * builds Convex and MeshFile on top of them. read_mesh_pieces walks the scene's node tree from the
 * root, combining each node's transform with its parent's. Every mesh a node references becomes
 * one TriangleMesh, with its vertices transformed and scaled as doubles. Convex::load_from_file
 * turns each piece into a convex. MeshFile's constructors read their files only so that an
 * unreadable file throws at once, and they keep just path and scale; read_collision_mesh therefore
 * reads the collision file again and merges its pieces into one mesh.
 */
#include "kestro/mesh.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include "kestro/error.hpp"

namespace kestro {

namespace {

// The scene belongs to `importer` and is valid only while the importer lives. Throws KestroError
// with Assimp's message when the read fails, the scene is incomplete or it has no root node.
const aiScene* import_scene(Assimp::Importer& importer, const std::filesystem::path& path) {
    // Robot meshes are Z-up; keep the file's own axes instead of Assimp's Y-up convention.
    importer.SetPropertyBool(AI_CONFIG_IMPORT_COLLADA_IGNORE_UP_DIRECTION, true);
    // Only positions matter for collision. Dropping normals and the like first lets corners that
    // faces share become one vertex (STL, for one, stores a normal per face).
    importer.SetPropertyInteger(AI_CONFIG_PP_RVC_FLAGS, aiComponent_NORMALS | aiComponent_TANGENTS_AND_BITANGENTS |
                                                            aiComponent_COLORS | aiComponent_TEXCOORDS |
                                                            aiComponent_BONEWEIGHTS);
    // RemoveComponent applies the flags set above, Triangulate splits polygons,
    // JoinIdenticalVertices merges equal corners, and ValidateDataStructure checks the indices
    // before they are used.
    const aiScene* scene =
        importer.ReadFile(path.string(), aiProcess_RemoveComponent | aiProcess_Triangulate |
                                             aiProcess_JoinIdenticalVertices | aiProcess_ValidateDataStructure);
    if (scene == nullptr || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE) != 0 || scene->mRootNode == nullptr) {
        throw KestroError("mesh", "Could not read the mesh file '" + path.string() + "': " + importer.GetErrorString());
    }
    return scene;
}

// Index of the first triangle that refers to a vertex that does not exist.
std::optional<std::size_t> first_bad_triangle(const std::vector<TriangleMesh::Triangle>& triangles,
                                              std::size_t vertex_count) {
    const auto bad = std::find_if(triangles.begin(), triangles.end(), [&](const TriangleMesh::Triangle& t) {
        // Any index at or past vertex_count marks a bad triangle; with 4 vertices, {0, 2, 4} fails
        // on 4.
        return std::any_of(t.begin(), t.end(), [&](std::uint64_t index) { return index >= vertex_count; });
    });
    if (bad == triangles.end()) {
        // An empty triangle list also ends here.
        return std::nullopt;
    }
    return static_cast<std::size_t>(bad - triangles.begin());
}

TriangleMesh piece_of(const aiMesh& mesh, const aiMatrix4x4& transform, float scale) {
    TriangleMesh piece;
    piece.vertices.reserve(mesh.mNumVertices);
    for (unsigned i = 0; i < mesh.mNumVertices; ++i) {
        // The node transform is applied in float and the scale after it, so translations are
        // scaled too.
        const aiVector3D v = transform * mesh.mVertices[i];
        piece.vertices.push_back({double(v.x) * scale, double(v.y) * scale, double(v.z) * scale});
    }
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
        const aiFace& face = mesh.mFaces[f];
        // After triangulation, faces of one or two indices are points or lines; they are skipped,
        // and their vertices remain with no triangle using them.
        if (face.mNumIndices == 3) {
            piece.triangles.push_back({face.mIndices[0], face.mIndices[1], face.mIndices[2]});
        }
    }
    return piece;
}

}  // namespace

std::vector<TriangleMesh> read_mesh_pieces(const std::filesystem::path& path, std::optional<float> scale) {
    Assimp::Importer importer;
    const aiScene* scene = import_scene(importer, path);
    const float factor = scale.value_or(1.0f);

    std::vector<TriangleMesh> pieces;
    // Held in a std::function so the lambda can call itself; recursion is as deep as the node
    // tree.
    const std::function<void(const aiNode&, const aiMatrix4x4&)> visit = [&](const aiNode& node,
                                                                             const aiMatrix4x4& parent) {
        // Parent times child: a root translation T over a child rotation R gives T*R, so the
        // child's vertices are rotated first and then moved.
        const aiMatrix4x4 transform = parent * node.mTransformation;
        for (unsigned i = 0; i < node.mNumMeshes; ++i) {
            // Assimp's validation step guarantees that mesh and face indices exist.
            pieces.push_back(piece_of(*scene->mMeshes[node.mMeshes[i]], transform, factor));
        }
        for (unsigned i = 0; i < node.mNumChildren; ++i) {
            visit(*node.mChildren[i], transform);
        }
    };
    // The root starts from the identity matrix, the default aiMatrix4x4.
    visit(*scene->mRootNode, aiMatrix4x4());
    return pieces;
}

Convex::Convex(const std::vector<std::array<float, 3>>& vertices, const std::vector<Triangle>& triangles)
    : triangles(triangles) {
    // Checked against the input before any vertex is copied. With 3 vertices and triangle 1 = {0,
    // 1, 3}, this throws "Triangle 1 refers to a vertex past the 3 vertices".
    if (const auto bad = first_bad_triangle(this->triangles, vertices.size())) {
        throw KestroError("convex", "Triangle " + std::to_string(*bad) + " refers to a vertex past the " +
                                        std::to_string(vertices.size()) + " vertices of the convex.");
    }
    this->vertices.reserve(vertices.size());
    for (const auto& v : vertices) {
        this->vertices.push_back({v[0], v[1], v[2]});
    }
}

namespace {

template <typename Pick>
std::array<double, 3> corner(const std::vector<std::array<double, 3>>& vertices, Pick pick) {
    if (vertices.empty()) {
        throw KestroError("convex", "A convex without vertices has no bounding box.");
    }
    // A NaN coordinate makes its axis NaN, whatever the order of the vertices.
    std::array<double, 3> result = vertices.front();
    for (const auto& v : vertices) {
        for (int axis = 0; axis < 3; ++axis) {
            // std::min and std::max give order-dependent results on NaN, so NaN is tested
            // explicitly.
            if (std::isnan(v[axis]) || std::isnan(result[axis])) {
                result[axis] = std::numeric_limits<double>::quiet_NaN();
            } else {
                result[axis] = pick(result[axis], v[axis]);
            }
        }
    }
    return result;
}

}  // namespace

std::array<double, 3> Convex::get_bounding_box_minimum() const {
    return corner(vertices, [](double a, double b) { return std::min(a, b); });
}

std::array<double, 3> Convex::get_bounding_box_maximum() const {
    return corner(vertices, [](double a, double b) { return std::max(a, b); });
}

std::vector<Convex> Convex::load_from_file(const std::filesystem::path& path, std::optional<float> scale) {
    std::vector<Convex> pieces;
    // A file with no meshes gives an empty vector and no error.
    for (TriangleMesh& mesh : read_mesh_pieces(path, scale)) {
        Convex piece;
        piece.vertices = std::move(mesh.vertices);
        piece.triangles = std::move(mesh.triangles);
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

MeshFile::MeshFile(const std::filesystem::path& path, std::optional<float> scale)
    : original_reference{path, scale}, visual_reference{path, scale}, collision_reference{path, scale} {
    // The pieces are thrown away; the read only makes an unreadable file fail here and not later.
    read_mesh_pieces(path, scale);
}

MeshFile::MeshFile(const std::filesystem::path& visual_path, const std::filesystem::path& collision_path,
                   std::optional<float> scale)
    : original_reference{visual_path, scale},
      visual_reference{visual_path, scale},
      collision_reference{collision_path, scale} {
    read_mesh_pieces(visual_path, scale);
    // A single file serving both roles is read once.
    if (collision_path != visual_path) {
        read_mesh_pieces(collision_path, scale);
    }
}

TriangleMesh MeshFile::read_collision_mesh() const {
    TriangleMesh merged;
    // Reads the file anew on every call.
    for (TriangleMesh& piece : read_mesh_pieces(collision_reference.path, collision_reference.scale)) {
        // Each piece's indices are shifted by the vertices merged so far: if the first piece has 8
        // vertices, the second piece's triangle {0, 1, 2} becomes {8, 9, 10}.
        const std::uint64_t offset = merged.vertices.size();
        merged.vertices.insert(merged.vertices.end(), piece.vertices.begin(), piece.vertices.end());
        for (TriangleMesh::Triangle t : piece.triangles) {
            merged.triangles.push_back({t[0] + offset, t[1] + offset, t[2] + offset});
        }
    }
    return merged;
}

}  // namespace kestro
