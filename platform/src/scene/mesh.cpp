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
#include <optional>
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
#include "scene/mesh_screening.hpp"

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

constexpr Failures convex_fail{"convex"};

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
    if (job.error) std::rethrow_exception(job.error);
}

std::string vector_text(double x, double y, double z) {
    std::string out = "(";  // appended, not prepended: g++ 12 warns wrongly about "(" + string
    return out.append(text::number(x)).append(", ").append(text::number(y)).append(", ").append(text::number(z)) + ")";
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
    // Only positions matter for collision. Dropping normals and the like first lets corners that
    // faces share become one vertex (STL, for one, stores a normal per face).
    importer.SetPropertyInteger(AI_CONFIG_PP_RVC_FLAGS, aiComponent_NORMALS | aiComponent_TANGENTS_AND_BITANGENTS |
                                                            aiComponent_COLORS | aiComponent_TEXCOORDS |
                                                            aiComponent_BONEWEIGHTS);
    const aiScene* scene = importer.ReadFile(
        path.string(), aiProcess_RemoveComponent | aiProcess_Triangulate | aiProcess_ValidateDataStructure);
    if (scene == nullptr || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE) != 0 || scene->mRootNode == nullptr) {
        read_fail(path, importer.GetErrorString());
    }
    // Before corners become one vertex: joining would fold a vertex that is not finite into
    // another one, and the mesh would silently change its shape.
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh& mesh = *scene->mMeshes[m];
        for (unsigned i = 0; i < mesh.mNumVertices; ++i) {
            const aiVector3D& v = mesh.mVertices[i];
            if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) {
                read_fail(path, "vertex " + std::to_string(i) + " of its mesh " + std::to_string(m) + " is " +
                                    vector_text(v.x, v.y, v.z) + ", not finite");
            }
        }
    }
    scene = importer.ApplyPostProcessing(aiProcess_JoinIdenticalVertices);
    if (scene == nullptr) read_fail(path, importer.GetErrorString());
    return scene;
}

// Index of the first triangle that refers to a vertex that does not exist.
std::optional<std::size_t> first_bad_triangle(const std::vector<TriangleMesh::Triangle>& triangles,
                                              std::size_t vertex_count) {
    const auto bad = std::find_if(triangles.begin(), triangles.end(), [&](const TriangleMesh::Triangle& t) {
        return std::any_of(t.begin(), t.end(), [&](std::uint64_t index) { return index >= vertex_count; });
    });
    if (bad == triangles.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(bad - triangles.begin());
}

// One mesh placed by its node's transform and scaled. Every vertex must come out finite: a NaN or
// an infinity makes the collision answers of the mesh's other triangles wrong, and a transform or
// a scale can overflow what the file holds.
TriangleMesh piece_of(const std::filesystem::path& path, const aiScene& scene, unsigned index,
                      const aiMatrix4x4& transform, float scale) {
    const aiMesh& mesh = *scene.mMeshes[index];
    TriangleMesh piece;
    piece.vertices.reserve(mesh.mNumVertices);
    for (unsigned i = 0; i < mesh.mNumVertices; ++i) {
        const aiVector3D v = transform * mesh.mVertices[i];
        const TriangleMesh::Vertex placed{double(v.x) * scale, double(v.y) * scale, double(v.z) * scale};
        if (!std::all_of(placed.begin(), placed.end(), [](double c) { return std::isfinite(c); })) {
            const aiVector3D& raw = mesh.mVertices[i];
            read_fail(path, "vertex " + std::to_string(i) + " of its mesh " + std::to_string(index) + " is " +
                                vector_text(raw.x, raw.y, raw.z) + " in the file but " +
                                vector_text(placed[0], placed[1], placed[2]) + " placed and scaled, not finite");
        }
        piece.vertices.push_back(placed);
    }
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
        const aiFace& face = mesh.mFaces[f];
        if (face.mNumIndices == 3) {
            piece.triangles.push_back({face.mIndices[0], face.mIndices[1], face.mIndices[2]});
        }
    }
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
    std::vector<TriangleMesh> pieces;
    walk([&](unsigned mesh, const aiMatrix4x4& transform) {
        pieces.push_back(piece_of(path, scene, mesh, transform, scale));
    });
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
        // The importer and its scene end on this thread too: freeing the node tree recurses.
        Assimp::Importer importer;
        const OneLoader loader(importer, path, screened.format);
        const aiScene* scene = import_scene(importer, path, *data, screened);
        pieces = collect_pieces(*scene, path, scale.value_or(1.0f));
    });
    return pieces;
}

Convex::Convex(const std::vector<std::array<float, 3>>& vertices, const std::vector<Triangle>& triangles)
    : triangles(triangles) {
    if (const auto bad = first_bad_triangle(this->triangles, vertices.size())) {
        convex_fail("convex", "triangle " + std::to_string(*bad) + " refers to a vertex past the " +
                                  std::to_string(vertices.size()) + " vertices of the convex");
    }
    this->vertices.reserve(vertices.size());
    for (const auto& v : vertices) {
        this->vertices.push_back({v[0], v[1], v[2]});
    }
}

namespace {

template <typename Pick>
std::array<double, 3> corner(const char* operation, const std::vector<std::array<double, 3>>& vertices, Pick pick) {
    if (vertices.empty()) convex_fail(operation, "a convex without vertices has no bounding box");
    // A NaN coordinate makes its axis NaN, whatever the order of the vertices.
    std::array<double, 3> result = vertices.front();
    for (const auto& v : vertices) {
        for (int axis = 0; axis < 3; ++axis) {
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
    return corner("get_bounding_box_minimum", vertices, [](double a, double b) { return std::min(a, b); });
}

std::array<double, 3> Convex::get_bounding_box_maximum() const {
    return corner("get_bounding_box_maximum", vertices, [](double a, double b) { return std::max(a, b); });
}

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

MeshFile::MeshFile(const std::filesystem::path& path, std::optional<float> scale)
    : original_reference{path, scale}, visual_reference{path, scale}, collision_reference{path, scale} {
    read_mesh_pieces(path, scale);
}

MeshFile::MeshFile(const std::filesystem::path& visual_path, const std::filesystem::path& collision_path,
                   std::optional<float> scale)
    : original_reference{visual_path, scale},
      visual_reference{visual_path, scale},
      collision_reference{collision_path, scale} {
    read_mesh_pieces(visual_path, scale);
    if (collision_path != visual_path) {
        read_mesh_pieces(collision_path, scale);
    }
}

TriangleMesh MeshFile::read_collision_mesh() const {
    TriangleMesh merged;
    for (TriangleMesh& piece : read_mesh_pieces(collision_reference.path, collision_reference.scale)) {
        const std::uint64_t offset = merged.vertices.size();
        merged.vertices.insert(merged.vertices.end(), piece.vertices.begin(), piece.vertices.end());
        for (TriangleMesh::Triangle t : piece.triangles) {
            merged.triangles.push_back({t[0] + offset, t[1] + offset, t[2] + offset});
        }
    }
    return merged;
}

}  // namespace kestro
