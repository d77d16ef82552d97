// The counts and offsets of a glTF document, held against the bytes that back them, as the
// importer reads them. The importer checks an accessor against its buffer view in part only, and
// a sparse accessor's indices and values not at all: it reads them where their offsets point.

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "io/read_file.hpp"
#include "meshes/mesh_screening.hpp"

namespace kestro::detail {

namespace {

using Json = nlohmann::json;
using std::to_string;

// The largest buffer file that is read, as for the mesh file itself.
constexpr std::size_t max_buffer_bytes = std::size_t{1} << 30;

// A member that is an unsigned integer of at most 32 bits, as the importer reads counts and
// indices; anything else the importer refuses or takes for the default.
std::optional<std::uint64_t> unsigned_member(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number_unsigned()) return std::nullopt;
    const std::uint64_t value = found->get<std::uint64_t>();
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return value;
}

// A size member (byteLength, byteOffset): the importer reads any unsigned 64-bit number and takes
// anything else for 0.
std::uint64_t size_member(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_number_unsigned() ? found->get<std::uint64_t>() : 0;
}

// A member the importer reads as a 32-bit int and casts to its own type (byteStride,
// componentType): -4 is a stride of 4294967292, a number past the int range the default.
std::uint64_t int_member(const Json& object, const char* key, std::uint32_t otherwise) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number_integer()) return otherwise;
    if (found->is_number_unsigned()) {
        const auto value = found->get<std::uint64_t>();
        return value > std::numeric_limits<std::int32_t>::max() ? otherwise : value;
    }
    const auto value = found->get<std::int64_t>();
    return value < std::numeric_limits<std::int32_t>::min() ? otherwise : static_cast<std::uint32_t>(value);
}

std::uint64_t component_size(std::uint64_t type) {
    switch (type) {
        case 5120: case 5121: return 1;  // byte, unsigned byte
        case 5122: case 5123: return 2;  // short, unsigned short
        case 5125: case 5126: return 4;  // unsigned int, float
        default: return 0;               // the importer refuses it
    }
}

// The components of each element of an accessor of a type, 0 for no type the importer knows.
std::uint64_t component_count(std::string_view type) {
    constexpr std::pair<std::string_view, std::uint64_t> types[] = {
        {"SCALAR", 1}, {"VEC2", 2}, {"VEC3", 3}, {"VEC4", 4}, {"MAT2", 4}, {"MAT3", 9}, {"MAT4", 16}};
    for (const auto& [name, count] : types) {
        if (name == type) return count;
    }
    return 0;
}

const Json* array_item(const Json& document, const char* array, const std::optional<std::uint64_t>& index) {
    const auto found = document.find(array);
    if (!index || found == document.end() || !found->is_array() || *index >= found->size()) return nullptr;
    const Json& item = (*found)[*index];
    return item.is_object() ? &item : nullptr;
}

// The bytes of standard base64 text, or nothing where the importer would refuse it.
std::optional<std::string> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    int held = 0;
    for (const char c : text) {
        int value = -1;
        if (c >= 'A' && c <= 'Z') value = c - 'A';
        else if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
        else if (c >= '0' && c <= '9') value = c - '0' + 52;
        else if (c == '+') value = 62;
        else if (c == '/') value = 63;
        else if (c == '=') break;
        else return std::nullopt;
        bits = bits << 6 | static_cast<std::uint32_t>(value);
        if ((held += 6) >= 8) {
            held -= 8;
            out.push_back(static_cast<char>(bits >> held & 0xFF));
        }
    }
    return out;
}

class GltfScreen {
public:
    GltfScreen(const std::filesystem::path& path, const Json& document, std::size_t file_size,
               std::optional<std::string_view> binary_chunk)
        : path_(path), document_(document), file_size_(file_size), binary_chunk_(binary_chunk) {}

    // The importer keeps the positions of a data URI's parts in single chars of the URI itself,
    // and takes a URI that starts with the char 0x10 for one it has done so with already. A part
    // from byte 128 on is found before the URI, and so is every part of such a URI.
    void check_uris() {
        for (const char* list : {"buffers", "images"}) {
            const auto items = document_.find(list);
            if (items == document_.end() || !items->is_array()) continue;
            for (std::size_t i = 0; i < items->size(); ++i) {
                const Json& item = (*items)[i];
                const auto uri = item.is_object() ? item.find("uri") : item.end();
                if (uri == item.end() || !uri->is_string()) continue;
                const std::string& text = uri->get_ref<const std::string&>();
                const std::string label = std::string("its ") + (*list == 'b' ? "buffer " : "image ") + to_string(i);
                if (text.starts_with('\x10')) refuse_mesh(path_, label + " has a URI that starts with the char 0x10");
                if (text.starts_with("data:") && text.find(',') != std::string::npos && text.find(',') >= 127) {
                    refuse_mesh(path_, label + " has a data URI whose data starts at byte " +
                                           to_string(text.find(',') + 1) + ", past the 127 the importer can find");
                }
            }
        }
    }

    void check_views() {
        const auto views = document_.find("bufferViews");
        if (views == document_.end() || !views->is_array()) return;
        for (std::size_t i = 0; i < views->size(); ++i) {
            const Json& view = (*views)[i];
            if (!view.is_object()) continue;
            const auto length = buffer_length(unsigned_member(view, "buffer"));
            if (!length) continue;  // the importer refuses it
            const std::uint64_t end = product(1, size_member(view, "byteOffset"), size_member(view, "byteLength"));
            if (end > *length) {
                refuse_mesh(path_, "its buffer view " + to_string(i) + " ends at byte " + to_string(end) +
                                       ", past the " + to_string(*length) + " bytes of its buffer");
            }
        }
    }

    // The accessors that meshes read positions from, their own or their morph targets'.
    void find_positions() {
        const auto meshes = document_.find("meshes");
        if (meshes == document_.end() || !meshes->is_array()) return;
        const auto add = [&](const Json& attributes) {
            if (!attributes.is_object()) return;
            if (const auto index = unsigned_member(attributes, "POSITION")) positions_.insert(*index);
        };
        for (const Json& mesh : *meshes) {
            const auto primitives = mesh.is_object() ? mesh.find("primitives") : mesh.end();
            if (primitives == mesh.end() || !primitives->is_array()) continue;
            for (const Json& primitive : *primitives) {
                if (!primitive.is_object()) continue;
                if (const auto attributes = primitive.find("attributes"); attributes != primitive.end()) add(*attributes);
                const auto targets = primitive.find("targets");
                if (targets == primitive.end() || !targets->is_array()) continue;
                for (const Json& target : *targets) add(target);
            }
        }
    }

    void accessor(const Json& accessor, std::size_t index) {
        const std::string label = "its accessor " + to_string(index);
        // The importer takes a missing or unknown type for SCALAR and a missing component type for
        // bytes, and reads what it took past the data a sparse accessor patches.
        const auto type = accessor.find("type");
        if (type == accessor.end() || !type->is_string()) refuse_mesh(path_, label + " has no type");
        const std::string& type_name = type->get_ref<const std::string&>();
        if (component_count(type_name) == 0) {
            refuse_mesh(path_, label + " has the type '" + type_name + "', none of SCALAR, VEC2, VEC3, VEC4, MAT2, "
                                       "MAT3 and MAT4");
        }
        const auto component = accessor.find("componentType");
        if (component == accessor.end()) refuse_mesh(path_, label + " has no component type");
        if (!component->is_number_unsigned() || component_size(component->get<std::uint64_t>()) == 0) {
            refuse_mesh(path_, label + " has the component type " + component->dump() +
                                   ", none of 5120, 5121, 5122, 5123, 5125 and 5126");
        }
        // The importer copies positions into vectors of three floats, whatever the accessor holds.
        if (positions_.contains(index) && (type_name != "VEC3" || component->get<std::uint64_t>() != 5126)) {
            refuse_mesh(path_, label + " holds positions as " + type_name + " of the component type " +
                                   component->dump() + "; positions are VEC3 of floats (5126)");
        }
        const auto count = unsigned_member(accessor, "count");
        const std::uint64_t element = component_count(type_name) * component_size(component->get<std::uint64_t>());
        if (!count) return;  // the importer refuses it
        const std::uint64_t offset = size_member(accessor, "byteOffset");
        const auto sparse = accessor.find("sparse");
        const bool is_sparse = sparse != accessor.end() && sparse->is_object();
        if (const Json* view = array_item(document_, "bufferViews", unsigned_member(accessor, "bufferView"))) {
            const std::uint64_t stride = int_member(*view, "byteStride", 0);
            within_view(label, *count, element, stride != 0 ? stride : element, offset, *view);
            // A sparse accessor copies its elements from the view as one block, whatever the stride,
            // and patches that block; but the importer then reads the block at the view's stride.
            if (is_sparse) {
                within_view(label, *count, element, element, offset, *view);
                if (*count > 1 && stride > element) {
                    refuse_mesh(path_, label + " is sparse with elements of " + to_string(element) +
                                           " bytes, which the importer reads " + to_string(stride) +
                                           " bytes apart (its buffer view's stride), past the " +
                                           to_string(product(*count, element)) + " bytes it holds them in");
                }
            }
        } else if (product(*count, element) > file_size_) {
            // Without a buffer view the importer makes room for the whole accessor itself.
            refuse_mesh(path_, label + " declares " + to_string(*count) + " elements of " + to_string(element) +
                                   " bytes with no buffer view behind them, more than the file's " +
                                   to_string(file_size_) + " bytes");
        }
        if (is_sparse) this->sparse(label, *sparse, *count, element);
    }

private:
    const std::filesystem::path& path_;
    const Json& document_;
    std::size_t file_size_;
    std::optional<std::string_view> binary_chunk_;
    std::map<std::uint64_t, std::optional<std::string>> buffer_bytes_;  // read when a sparse index needs them
    std::set<std::uint64_t> positions_;

    // The length of a buffer as the importer holds it: a binary file's data chunk stands for the
    // first buffer whatever the JSON says (or whether it lists one), any other buffer is as long
    // as it declares (the importer checks that its data holds that much).
    std::optional<std::uint64_t> buffer_length(const std::optional<std::uint64_t>& index) {
        if (index && *index == 0 && binary_chunk_) return binary_chunk_->size();
        const Json* buffer = array_item(document_, "buffers", index);
        if (buffer == nullptr) return std::nullopt;
        return size_member(*buffer, "byteLength");
    }

    // A buffer's bytes, where they can be had as the importer has them: the data chunk, a data
    // URI, a file beside the document.
    const std::optional<std::string>& bytes(std::uint64_t index) {
        const auto [found, added] = buffer_bytes_.try_emplace(index);
        if (!added) return found->second;
        if (index == 0 && binary_chunk_) return found->second = std::string(*binary_chunk_);
        const Json* buffer = array_item(document_, "buffers", index);
        const auto uri = buffer == nullptr ? Json::const_iterator() : buffer->find("uri");
        if (buffer == nullptr || uri == buffer->end() || !uri->is_string()) return found->second;
        const std::string& text = uri->get_ref<const std::string&>();
        if (text.starts_with("data:")) {
            const std::size_t comma = text.find(',');
            if (comma == std::string::npos) return found->second;
            const std::string_view head = std::string_view(text).substr(0, comma);
            const std::string_view data = std::string_view(text).substr(comma + 1);
            found->second = head.find(";base64") != std::string_view::npos ? decode_base64(data) : std::string(data);
            return found->second;
        }
        // The importer names the file by the document's folder, as written, and the URI.
        std::string folder = path_.string();
        if (const std::size_t slash = folder.find_last_of("/\\"); slash != std::string::npos) folder.resize(slash + 1);
        if (folder.empty() || folder.back() != '/') folder += '/';
        if (auto content = read_file(folder + text, max_buffer_bytes)) found->second = std::move(*content);
        return found->second;
    }

    // `count` elements of `element` bytes, `stride` apart from `offset` on, lie inside the view.
    void within_view(const std::string& label, std::uint64_t count, std::uint64_t element, std::uint64_t stride,
                     std::uint64_t offset, const Json& view) {
        if (count == 0) return;
        const std::uint64_t end = product(stride, count - 1, product(1, offset, element));
        if (end > size_member(view, "byteLength")) {
            refuse_mesh(path_, label + " declares " + to_string(count) + " elements of " + to_string(element) +
                                   " bytes, " + to_string(stride) + " apart from byte " + to_string(offset) +
                                   ", which end at byte " + to_string(end) + ", past the " +
                                   to_string(size_member(view, "byteLength")) + " bytes of its buffer view");
        }
    }

    // A sparse accessor's indices and values: the importer reads as many of each as the count it
    // declares from where their views and offsets point, and patches the element each index names.
    void sparse(const std::string& label, const Json& sparse, std::uint64_t count, std::uint64_t element) {
        // Without a count the importer reads one it never set.
        const auto given = sparse.find("count");
        if (given == sparse.end() || !given->is_number_unsigned()) {
            refuse_mesh(path_, label + " is sparse without a count of the elements it replaces");
        }
        const std::uint64_t sparse_count = given->get<std::uint64_t>();
        if (sparse_count > count) {
            refuse_mesh(path_,
                        label + " replaces " + to_string(sparse_count) + " of its " + to_string(count) + " elements");
        }
        const Json* views[2] = {};
        const char* parts[2] = {"indices", "values"};
        for (int part = 0; part < 2; ++part) {
            const auto found = sparse.find(parts[part]);
            views[part] = found != sparse.end() && found->is_object()
                              ? array_item(document_, "bufferViews", unsigned_member(*found, "bufferView"))
                              : nullptr;
            if (views[part] == nullptr) {
                refuse_mesh(path_, label + " is sparse without a buffer view for its " + parts[part]);
            }
        }
        const Json& indices = sparse.at("indices");
        const std::uint64_t type = int_member(indices, "componentType", 5120);
        const std::uint64_t index_size = type == 5121 ? 1 : type == 5123 ? 2 : type == 5125 ? 4 : 0;
        if (index_size == 0) {
            refuse_mesh(path_, label + "'s sparse indices are of the component type " + to_string(type) +
                                   ", not an unsigned byte, short or int");
        }
        const std::uint64_t indices_offset = size_member(indices, "byteOffset");
        within_view(label + "'s sparse indices", sparse_count, index_size, index_size, indices_offset, *views[0]);
        const std::uint64_t values_offset = size_member(sparse.at("values"), "byteOffset");
        within_view(label + "'s sparse values", sparse_count, element, element, values_offset, *views[1]);
        check_indices(label, *views[0], indices_offset, index_size, sparse_count, count);
    }

    // Every index names one of the accessor's elements. The importer checks that too, but reads
    // the index first; here the bytes are read only where the view lies inside them.
    void check_indices(const std::string& label, const Json& view, std::uint64_t offset, std::uint64_t size,
                       std::uint64_t indices, std::uint64_t count) {
        const auto buffer = unsigned_member(view, "buffer");
        if (!buffer || indices == 0) return;
        const std::optional<std::string>& data = bytes(*buffer);
        const std::uint64_t start = product(1, size_member(view, "byteOffset"), offset);
        if (!data || product(indices, size, start) > data->size()) return;  // the importer refuses the buffer
        for (std::uint64_t i = 0; i < indices; ++i) {
            std::uint64_t value = 0;
            for (std::uint64_t b = size; b-- > 0;) {
                value = value << 8 | static_cast<unsigned char>((*data)[start + i * size + b]);
            }
            if (value >= count) {
                refuse_mesh(path_, label + "'s sparse index " + to_string(i) + " is " + to_string(value) +
                                       ", but the accessor has " + to_string(count) + " elements");
            }
        }
    }
};

bool uses_draco(const Json& document) {
    for (const char* list : {"extensionsUsed", "extensionsRequired"}) {
        const auto found = document.find(list);
        if (found == document.end() || !found->is_array()) continue;
        for (const Json& name : *found) {
            if (name == "KHR_draco_mesh_compression") return true;
        }
    }
    return false;
}

}  // namespace

void screen_gltf_counts(const std::filesystem::path& path, const nlohmann::json& document, std::size_t file_size,
                        std::optional<std::string_view> binary_chunk) {
    // The decoder of compressed meshes sizes them by what the compressed data declares.
    if (uses_draco(document)) refuse_mesh(path, "it uses Draco mesh compression, which is not read");
    GltfScreen screen(path, document, file_size, binary_chunk);
    screen.check_uris();
    screen.check_views();
    screen.find_positions();
    const auto accessors = document.find("accessors");
    if (accessors == document.end() || !accessors->is_array()) return;
    for (std::size_t i = 0; i < accessors->size(); ++i) {
        if ((*accessors)[i].is_object()) screen.accessor((*accessors)[i], i);
    }
}

}  // namespace kestro::detail
