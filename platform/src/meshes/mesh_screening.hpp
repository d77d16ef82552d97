#pragma once

// Checks that run on a mesh file before Assimp reads it. Assimp's importers recurse through a
// file's node graph without a cycle check or a depth limit, copy a node once for every place that
// refers to it, and allocate what a file declares (vertex, face and index counts, list and array
// lengths, chunk sizes) before they read it. So a small file can make them recurse for ever,
// overflow the stack, build an exponential number of nodes or ask for gigabytes. The screens
// hold every count a file declares against the bytes it has, and fix the one importer that
// reads it, so that what was screened is what is read.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace pugi {
class xml_document;
}

namespace kestro::detail {

struct MeshLimits {
    std::size_t max_depth;  // levels of nesting, of the text and of the node graph
    std::size_t max_nodes;  // nodes the importer may build, copies included
};

enum class MeshFormat { stl, obj, ply, off, collada, gltf };

// What the importer reads: `header` followed by the file's bytes from `body_offset` on. Only PLY
// files get a header of their own (their header rewritten in one plain form).
struct ScreenedMesh {
    MeshFormat format;
    std::string header;
    std::size_t body_offset = 0;
};

// Sizes a file declares are added and multiplied in 64 bits that saturate rather than wrap: past
// `saturated` the exact value no longer matters, since no file holds that many bytes.
inline constexpr std::uint64_t saturated = std::numeric_limits<std::uint64_t>::max() / 4;

// a * b + c, saturated.
constexpr std::uint64_t product(std::uint64_t a, std::uint64_t b, std::uint64_t c = 0) {
    c = std::min(c, saturated);
    if (a != 0 && b > (saturated - c) / a) return saturated;
    return a * b + c;
}

// The blank-separated words of a text, taken one at a time. A line may be as long as the file,
// and a list of its words would cost eight bytes or more for each two of its bytes.
class Words {
public:
    explicit Words(std::string_view text, std::string_view blanks = " \t\r\n\f\v") : text_(text), blanks_(blanks) {}

    // The next word, or nothing at the end of the text.
    std::optional<std::string_view> next() {
        const std::size_t start = text_.find_first_not_of(blanks_, at_);
        if (start == std::string_view::npos) {
            at_ = text_.size();
            return std::nullopt;
        }
        at_ = std::min(text_.find_first_of(blanks_, start), text_.size());
        return text_.substr(start, at_ - start);
    }

    // The words not yet taken, counted without taking them.
    std::size_t left() const {
        Words rest = *this;
        std::size_t count = 0;
        while (rest.next()) ++count;
        return count;
    }

private:
    std::string_view text_;
    std::string_view blanks_;
    std::size_t at_ = 0;
};

// The name under which Assimp registers the importer of a format.
const char* importer_name(MeshFormat format);

// Throws KestroError naming the file when its format is not one of those read (by its name or,
// for a name that says nothing, by its content), when a count it declares does not fit its size,
// when the importer would read or write past its buffers for it, when its COLLADA or glTF node
// graph has a cycle or goes beyond the limits, when its XML or JSON text nests deeper than
// max_depth, or when it is a COLLADA archive (whose content cannot be checked before Assimp
// unpacks it). `data` is the file's content, `path` names it in messages.
ScreenedMesh screen_mesh_file(const std::filesystem::path& path, std::string_view data, const MeshLimits& limits);

// "read_mesh: cannot read the mesh file '<path>': <reason>", category "mesh".
[[noreturn]] void refuse_mesh(const std::filesystem::path& path, const std::string& reason);

// The screens of one format each, for screen_mesh_file.
void screen_stl(const std::filesystem::path& path, std::string_view data);
void screen_off(const std::filesystem::path& path, std::string_view data);
ScreenedMesh screen_ply(const std::filesystem::path& path, std::string_view data);
// Counts of a COLLADA document: arrays against their text, accessors against their arrays,
// primitives and skin weights against their index lists. Also what the importer copies into
// buffers of its own or reads in document order: animation values into a node's transform,
// colours into four numbers, a <p> after its primitive's VERTEX input (and a polylist's
// <vcount>), hex image data, which it decodes past its end outside <init_from>, and mesh inputs,
// which it reads as numbers whatever their array holds.
void screen_collada_counts(const std::filesystem::path& path, const pugi::xml_document& document);
// Counts of a glTF document: accessors against their buffer views, buffer views against their
// buffers, sparse accessors' indices and values against their views and the accessor they patch,
// and data URIs that the importer would misparse. `file_size` bounds data that has no buffer
// view. `binary_chunk` is set for a binary file: its data chunk stands for the first buffer,
// whatever the JSON says of it (empty when the file has no such chunk).
void screen_gltf_counts(const std::filesystem::path& path, const nlohmann::json& document, std::size_t file_size,
                        std::optional<std::string_view> binary_chunk);

}  // namespace kestro::detail
