#include "kestro/scene/mesh.hpp"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <sys/stat.h>

#include <assimp/BaseImporter.h>
#include <assimp/DefaultIOSystem.h>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/IOStream.hpp>
#include <assimp/Importer.hpp>

#include "core/fail.hpp"
#include "core/text.hpp"
#include "io/read_file.hpp"
#include "kestro/core/error.hpp"
#include "scene/coordinate_range.hpp"
#include "meshes/mesh_checks.hpp"
#include "meshes/mesh_formats.hpp"
#include "meshes/mesh_screening.hpp"
#include "meshes/polygon.hpp"

namespace kestro::detail {

// Debian builds Assimp with its assertions on, and its handler aborts the process. A file that
// fails one is refused instead: the exception unwinds like Assimp's own import errors, and the
// importer reports it as its error.
struct AssimpAssertion : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace kestro::detail

// Replaces Assimp's handler: libassimp calls it through its PLT, and the module, which defines it,
// comes before libassimp in the module's symbol scope.
namespace Assimp {
__attribute__((visibility("default"))) void aiAssertViolation(const char* expression, const char* file, int line);

void aiAssertViolation(const char* expression, const char* file, int line) {
    const std::string_view source(file);
    throw kestro::detail::AssimpAssertion("Assimp's assertion '" + std::string(expression) + "' failed (" +
                                          std::string(source.substr(source.rfind('/') + 1)) + ", line " +
                                          std::to_string(line) + ")");
}
}  // namespace Assimp

namespace kestro {

namespace {

using detail::first_bad_triangle;
using detail::range_text;
using detail::vector_text;
using detail::vector_within;

// Every fault of reading a mesh file names the file.
[[noreturn]] void read_fail(const std::filesystem::path& path, const std::string& reason) {
    detail::refuse_mesh(path, reason);
}

// Importers recurse through a file's node graph, so files are read on a thread with a large
// stack: deep but finite graphs load, and the screening keeps the depth within what it holds.
// Only the pages a read touches are committed. Smaller stacks are tried where the system refuses.
constexpr std::size_t reading_stacks[] = {std::size_t{1} << 30, std::size_t{1} << 28, std::size_t{1} << 26};
// Stack that one level of an importer's recursion may take, sanitizer builds included.
constexpr std::size_t stack_per_level = 4096;
// Nodes an importer may build for one file, copies for every reference included.
constexpr std::size_t max_nodes = std::size_t{1} << 18;
// Nodes may place a mesh many times, but the copies must stay within these many vertices and
// triangles, or this factor times what the file's meshes hold.
constexpr std::uint64_t max_placed_elements = std::uint64_t{1} << 24;
constexpr std::uint64_t max_placement_factor = 64;

// Largest mesh file, and largest file it names (materials, buffers), that is read.
constexpr std::size_t max_mesh_bytes = std::size_t{1} << 30;

// A file's bytes held in memory, as Assimp reads files: `head`, then `tail`.
class BufferStream : public Assimp::IOStream {
public:
    explicit BufferStream(std::string head, std::string_view tail = {}) : head_(std::move(head)), tail_(tail) {}

    std::size_t Read(void* buffer, std::size_t size, std::size_t count) override {
        if (size == 0) return 0;
        count = std::min(count, (FileSize() - position_) / size);
        auto* out = static_cast<char*>(buffer);
        for (std::size_t left = count * size; left > 0;) {
            const bool in_head = position_ < head_.size();
            const std::string_view part = in_head ? std::string_view(head_).substr(position_)
                                                  : tail_.substr(position_ - head_.size());
            const std::size_t taken = std::min(left, part.size());
            std::memcpy(out, part.data(), taken);
            out += taken;
            position_ += taken;
            left -= taken;
        }
        return count;
    }
    std::size_t Write(const void*, std::size_t, std::size_t) override { return 0; }
    aiReturn Seek(std::size_t offset, aiOrigin origin) override {
        const std::size_t base = origin == aiOrigin_SET ? 0 : origin == aiOrigin_CUR ? position_ : FileSize();
        if (offset > FileSize() - base) return aiReturn_FAILURE;
        position_ = base + offset;
        return aiReturn_SUCCESS;
    }
    std::size_t Tell() const override { return position_; }
    std::size_t FileSize() const override { return head_.size() + tail_.size(); }
    void Flush() override {}

private:
    std::string head_;
    std::string_view tail_;
    std::size_t position_ = 0;
};

// Every file an importer opens comes through the checked reader: the mesh file itself is the
// content that was screened, and a file it names (a material library, a buffer) that is a FIFO
// or a device is refused instead of blocking the reader.
class CheckedIOSystem : public Assimp::DefaultIOSystem {
public:
    CheckedIOSystem(std::string main_name, std::string main_head, std::string_view main_tail)
        : main_name_(std::move(main_name)), main_head_(std::move(main_head)), main_tail_(main_tail) {}

    // The default opens the file to see whether it exists, which waits on a FIFO.
    bool Exists(const char* file) const override {
        struct stat info {};
        return file == main_name_ || ::stat(file, &info) == 0;
    }

    Assimp::IOStream* Open(const char* file, const char* mode) override {
        if (std::strpbrk(mode, "wa+") != nullptr) return nullptr;  // importers only read
        if (file == main_name_) return new BufferStream(main_head_, main_tail_);
        auto data = detail::read_file(file, max_mesh_bytes);
        return data ? new BufferStream(std::move(*data)) : nullptr;
    }

    void Close(Assimp::IOStream* stream) override { delete stream; }

private:
    std::string main_name_;
    std::string main_head_;
    std::string_view main_tail_;
};

struct ReadingJob {
    std::function<void(std::size_t stack_size)> work;
    std::size_t stack_size = 0;
    std::exception_ptr error;
};

void* run_reading_job(void* argument) {
    auto* job = static_cast<ReadingJob*>(argument);
    try {
        job->work(job->stack_size);
    } catch (...) {
        job->error = std::current_exception();
    }
    return nullptr;
}

// Runs `work` on its own thread with a large stack and waits for it; its exception is rethrown.
void run_on_reading_thread(const std::filesystem::path& path, std::function<void(std::size_t)> work) {
    ReadingJob job;
    job.work = std::move(work);
    pthread_t thread{};
    int result = EAGAIN;
    for (const std::size_t size : reading_stacks) {
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, size);
        job.stack_size = size;
        result = pthread_create(&thread, &attributes, run_reading_job, &job);
        pthread_attr_destroy(&attributes);
        if (result == 0) break;
    }
    if (result != 0) {
        read_fail(path, std::string("no thread could be started to read it (") + std::strerror(result) + ")");
    }
    pthread_join(thread, nullptr);
    if (!job.error) return;
    try {
        std::rethrow_exception(job.error);
    } catch (const std::bad_alloc&) {
        // A file within the size read may still hold more than the process is allowed.
        read_fail(path, "there is not memory enough to read it (std::bad_alloc)");
    }
}

// Leaves the importer with the one loader of the screened format: Assimp would otherwise pick one
// by the file's name or content, and read the file in a format that was not screened.
class OneLoader {
public:
    OneLoader(Assimp::Importer& importer, const std::filesystem::path& path, detail::MeshFormat format) {
        Assimp::BaseImporter* kept = nullptr;
        for (std::size_t i = 0; i < importer.GetImporterCount(); ++i) {
            Assimp::BaseImporter* loader = importer.GetImporter(i);
            if (kept == nullptr && std::strcmp(loader->GetInfo()->mName, detail::importer_name(format)) == 0) {
                kept = loader;
            } else {
                removed_.emplace_back(loader);
            }
        }
        if (kept == nullptr) read_fail(path, std::string("Assimp has no ") + detail::importer_name(format));
        for (const auto& loader : removed_) importer.UnregisterLoader(loader.get());
    }

private:
    std::vector<std::unique_ptr<Assimp::BaseImporter>> removed_;  // Assimp leaves them to the caller
};

const aiScene* import_scene(Assimp::Importer& importer, const std::filesystem::path& path, std::string_view data,
                            const detail::ScreenedMesh& screened) {
    importer.SetIOHandler(
        new CheckedIOSystem(path.string(), screened.header, data.substr(std::min(screened.body_offset, data.size()))));
    // Robot meshes are Z-up; keep the file's own axes instead of Assimp's Y-up convention.
    importer.SetPropertyBool(AI_CONFIG_IMPORT_COLLADA_IGNORE_UP_DIRECTION, true);
    // Only positions matter for collision: the rest is dropped at once, freeing its memory.
    importer.SetPropertyInteger(AI_CONFIG_PP_RVC_FLAGS, aiComponent_NORMALS | aiComponent_TANGENTS_AND_BITANGENTS |
                                                            aiComponent_COLORS | aiComponent_TEXCOORDS |
                                                            aiComponent_BONEWEIGHTS);
    // Polygons are split and corners joined here (see shape_of): Assimp's splitting takes time
    // quadratic in a face's corners, and its joining some 300 bytes for each vertex.
    const aiScene* scene = importer.ReadFile(path.string(), aiProcess_RemoveComponent | aiProcess_ValidateDataStructure);
    if (scene == nullptr || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE) != 0 || scene->mRootNode == nullptr) {
        read_fail(path, importer.GetErrorString());
    }
    return scene;
}

// The meshes that Assimp reads and those that our own readers do, alike for shape_of.
struct AssimpFaces {
    const aiMesh& mesh;
    std::size_t vertex_count() const { return mesh.mNumVertices; }
    aiVector3D vertex(std::size_t i) const { return mesh.mVertices[i]; }
    std::size_t face_count() const { return mesh.mNumFaces; }
    std::span<const unsigned> face(std::size_t f) const { return {mesh.mFaces[f].mIndices, mesh.mFaces[f].mNumIndices}; }
};

struct ReadFaces {
    const detail::ReadMesh& mesh;
    std::size_t vertex_count() const { return mesh.vertices.size(); }
    aiVector3D vertex(std::size_t i) const { return {mesh.vertices[i][0], mesh.vertices[i][1], mesh.vertices[i][2]}; }
    std::size_t face_count() const { return mesh.face_ends.size(); }
    std::span<const std::uint32_t> face(std::size_t f) const {
        const std::size_t begin = f == 0 ? 0 : mesh.face_ends[f - 1];
        return {mesh.corners.data() + begin, mesh.face_ends[f] - begin};
    }
};

// One mesh in the file's own coordinates, its faces split into triangles and the corners that
// faces share joined into one vertex.
struct MeshShape {
    std::vector<aiVector3D> vertices;
    std::vector<TriangleMesh::Triangle> triangles;
};

// Every vertex of the mesh is finite and, at the loading scale, within the range of coordinates
// (also where no face uses it, so that what is refused does not depend on the faces). Before
// corners are joined: joining would fold a vertex that is not finite into another one, and the
// mesh would silently change its shape.
template <class Faces>
void check_vertices(const std::filesystem::path& path, unsigned number, const Faces& faces, float scale) {
    for (std::size_t i = 0; i < faces.vertex_count(); ++i) {
        const aiVector3D v = faces.vertex(i);
        const double x = double(v.x) * scale, y = double(v.y) * scale, z = double(v.z) * scale;
        if (within_coordinate_limit(x, y, z)) continue;
        const bool scaled = scale != 1.0f;
        std::string what = "vertex " + std::to_string(i) + " of its mesh " + std::to_string(number) + " is " +
                           (scaled ? vector_text(v.x, v.y, v.z) : vector_within(v.x, v.y, v.z));
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) read_fail(path, what + ", not finite");
        if (scaled) what += " in the file, " + vector_within(x, y, z) + " at its scale of " + text::number(scale);
        read_fail(path, what + ", " + range_text());
    }
}

template <class Faces>
MeshShape shape_of(const std::filesystem::path& path, unsigned number, const Faces& faces, float scale) {
    check_vertices(path, number, faces, scale);
    const std::size_t count = faces.vertex_count();
    // Triangles over the file's vertex numbers. Faces of one or two corners (points and lines)
    // give none, but their vertices stay, as Assimp's joining step kept them.
    std::vector<char> used(count, 0);
    MeshShape shape;
    std::size_t expected = 0;
    for (std::size_t f = 0; f < faces.face_count(); ++f) expected += std::max<std::size_t>(faces.face(f).size(), 2) - 2;
    shape.triangles.reserve(expected);
    detail::PolygonSplitter splitter;
    std::vector<detail::PolygonSplitter::Corner> corners;
    std::vector<detail::PolygonSplitter::Triangle> split;
    // Where a face crosses itself, its triangles also use the crossings: vertices after the file's.
    std::vector<detail::PolygonSplitter::Corner> crossings;
    std::vector<aiVector3D> added;
    const auto vertex = [&](std::uint32_t i) { return i < count ? faces.vertex(i) : added[i - count]; };
    for (std::size_t f = 0; f < faces.face_count(); ++f) {
        const auto face = faces.face(f);
        for (const auto index : face) used[index] = 1;
        if (face.size() == 3) {
            shape.triangles.push_back({face[0], face[1], face[2]});
        } else if (face.size() > 3) {
            corners.clear();
            split.clear();
            for (const auto index : face) {
                const aiVector3D v = faces.vertex(index);
                corners.push_back({v.x, v.y, v.z});
            }
            crossings.clear();
            if (const auto done = splitter.split(corners, split, crossings); !done) {
                read_fail(path, "face " + std::to_string(f) + " of its mesh " + std::to_string(number) + " has " +
                                    std::to_string(face.size()) + " corners; " + done.error());
            }
            const auto first_added = static_cast<std::uint32_t>(count + added.size());
            for (const auto& c : crossings) {
                added.emplace_back(static_cast<ai_real>(c[0]), static_cast<ai_real>(c[1]), static_cast<ai_real>(c[2]));
                used.push_back(1);
            }
            const auto corner = [&](std::uint32_t k) {
                return k < face.size() ? face[k] : first_added + static_cast<std::uint32_t>(k - face.size());
            };
            for (const auto& t : split) shape.triangles.push_back({corner(t[0]), corner(t[1]), corner(t[2])});
        }
    }
    // Corners in one place become one vertex. The vertices keep the order of the file, the first
    // of each place standing for it.
    std::vector<std::uint32_t> order;
    const auto all = static_cast<std::uint32_t>(used.size());
    order.reserve(all);
    for (std::uint32_t i = 0; i < all; ++i) {
        if (used[i]) order.push_back(i);
    }
    const auto same = [&](std::uint32_t a, std::uint32_t b) {
        const aiVector3D p = vertex(a), q = vertex(b);
        return p.x == q.x && p.y == q.y && p.z == q.z;
    };
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const aiVector3D p = vertex(a), q = vertex(b);
        if (p.x != q.x) return p.x < q.x;
        if (p.y != q.y) return p.y < q.y;
        if (p.z != q.z) return p.z < q.z;
        return a < b;
    });
    std::vector<std::uint32_t> joined(all);  // first the first vertex of its place, then its new number
    for (std::size_t k = 0; k < order.size(); ++k) {
        joined[order[k]] = k > 0 && same(order[k - 1], order[k]) ? joined[order[k - 1]] : order[k];
    }
    order = {};
    std::size_t places = 0;
    for (std::uint32_t i = 0; i < all; ++i) places += used[i] && joined[i] == i;
    shape.vertices.reserve(places);
    for (std::uint32_t i = 0; i < all; ++i) {
        if (!used[i]) continue;
        if (joined[i] == i) {
            joined[i] = static_cast<std::uint32_t>(shape.vertices.size());
            shape.vertices.push_back(vertex(i));
        } else {
            joined[i] = joined[joined[i]];
        }
    }
    for (auto& t : shape.triangles) t = {joined[t[0]], joined[t[1]], joined[t[2]]};
    return shape;
}

// One mesh placed by its node's transform and scaled. Every vertex must come out finite and
// within the range of coordinates: a NaN or an infinity makes the collision answers of the
// mesh's other triangles wrong, and a transform or a scale can take what the file holds past
// either. The triangles are moved out of `shape` for its last placement.
TriangleMesh piece_of(const std::filesystem::path& path, MeshShape& shape, unsigned number,
                      const aiMatrix4x4& transform, float scale, bool last) {
    TriangleMesh piece;
    piece.vertices.reserve(shape.vertices.size());
    for (std::size_t i = 0; i < shape.vertices.size(); ++i) {
        const aiVector3D v = transform * shape.vertices[i];
        const TriangleMesh::Vertex placed{double(v.x) * scale, double(v.y) * scale, double(v.z) * scale};
        if (!within_coordinate_limit(placed[0], placed[1], placed[2])) {
            const aiVector3D& raw = shape.vertices[i];
            const bool finite = std::all_of(placed.begin(), placed.end(), [](double c) { return std::isfinite(c); });
            read_fail(path, "vertex " + std::to_string(i) + " of its mesh " + std::to_string(number) + " is " +
                                vector_text(raw.x, raw.y, raw.z) + " in the file but " +
                                vector_within(placed[0], placed[1], placed[2]) + " placed and scaled, " +
                                (finite ? range_text() : "not finite"));
        }
        piece.vertices.push_back(placed);
    }
    piece.triangles = last ? std::move(shape.triangles) : shape.triangles;
    return piece;
}

// Every mesh of every node, depth first, without recursion: the node graph may be deep.
std::vector<TriangleMesh> collect_pieces(const aiScene& scene, const std::filesystem::path& path, float scale) {
    const auto walk = [&](const auto& visit) {
        std::vector<std::pair<const aiNode*, aiMatrix4x4>> pending{{scene.mRootNode, scene.mRootNode->mTransformation}};
        while (!pending.empty()) {
            const auto [node, transform] = pending.back();
            pending.pop_back();
            for (unsigned i = 0; i < node->mNumMeshes; ++i) {
                // Assimp's validation step guarantees that mesh and face indices exist.
                visit(node->mMeshes[i], transform);
            }
            for (unsigned i = node->mNumChildren; i-- > 0;) {
                pending.emplace_back(node->mChildren[i], transform * node->mChildren[i]->mTransformation);
            }
        }
    };
    std::uint64_t held = 0, placed = 0;
    for (unsigned i = 0; i < scene.mNumMeshes; ++i) {
        held += std::uint64_t{scene.mMeshes[i]->mNumVertices} + scene.mMeshes[i]->mNumFaces;
    }
    walk([&](unsigned mesh, const aiMatrix4x4&) {
        placed += std::uint64_t{scene.mMeshes[mesh]->mNumVertices} + scene.mMeshes[mesh]->mNumFaces;
    });
    if (placed > std::max(max_placed_elements, max_placement_factor * held)) {
        read_fail(path, "its nodes place its meshes " + std::to_string(placed) +
                            " vertices and faces in all, more than " +
                            std::to_string(std::max(max_placed_elements, max_placement_factor * held)));
    }
    std::vector<MeshShape> shapes;
    std::vector<std::uint64_t> placements(scene.mNumMeshes, 0);
    for (unsigned i = 0; i < scene.mNumMeshes; ++i) shapes.push_back(shape_of(path, i, AssimpFaces{*scene.mMeshes[i]}, scale));
    walk([&](unsigned mesh, const aiMatrix4x4&) { ++placements[mesh]; });
    std::vector<TriangleMesh> pieces;
    walk([&](unsigned mesh, const aiMatrix4x4& transform) {
        pieces.push_back(piece_of(path, shapes[mesh], mesh, transform, scale, --placements[mesh] == 0));
    });
    return pieces;
}

// A file that our own reader read: one mesh, in place.
std::vector<TriangleMesh> own_pieces(const std::filesystem::path& path, detail::ReadMesh mesh, float scale) {
    MeshShape shape = shape_of(path, 0, ReadFaces{mesh}, scale);
    mesh = {};
    std::vector<TriangleMesh> pieces;
    pieces.push_back(piece_of(path, shape, 0, aiMatrix4x4(), scale, true));
    return pieces;
}

}  // namespace

std::vector<TriangleMesh> read_mesh_pieces(const std::filesystem::path& path, std::optional<float> scale) {
    if (scale && !(std::isfinite(*scale) && *scale > 0.0f)) {
        read_fail(path, "its scale is " + text::number(*scale) + ", not positive and finite");
    }
    std::vector<TriangleMesh> pieces;
    const auto data = detail::read_file(path, max_mesh_bytes);
    if (!data) read_fail(path, data.error());
    run_on_reading_thread(path, [&](std::size_t stack_size) {
        const detail::ScreenedMesh screened =
            detail::screen_mesh_file(path, *data, {stack_size / stack_per_level, max_nodes});
        if (screened.format == detail::MeshFormat::stl && detail::is_binary_stl(*data)) {
            pieces = own_pieces(path, detail::read_binary_stl(path, *data), scale.value_or(1.0f));
            return;
        }
        if (screened.format == detail::MeshFormat::off) {
            pieces = own_pieces(path, detail::read_off(path, *data), scale.value_or(1.0f));
            return;
        }
        // The importer and its scene end on this thread too: freeing the node tree recurses.
        Assimp::Importer importer;
        const OneLoader loader(importer, path, screened.format);
        const aiScene* scene = import_scene(importer, path, *data, screened);
        pieces = collect_pieces(*scene, path, scale.value_or(1.0f));
    });
    // Points and lines meet nothing: a file of them alone is as empty as one of no faces.
    if (std::all_of(pieces.begin(), pieces.end(), [](const TriangleMesh& piece) { return piece.triangles.empty(); })) {
        read_fail(path, "it holds no triangle: no face of three corners or more");
    }
    return pieces;
}

}  // namespace kestro
