#include "meshes/mesh_screening.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "core/fail.hpp"
#include "core/text.hpp"
#include "kestro/core/error.hpp"

namespace kestro::detail {

namespace {

// The graph of the nodes an importer builds. A plain vertex is one node, built once for every
// path that reaches it. A choice vertex stands for a reference by name: the importer builds one
// of the vertices it leads to, so it counts as the largest of them. Where the file does not say
// which one, every candidate gets an edge, so that no cycle the importer could follow is missed.
class NodeGraph {
public:
    std::size_t add_node(std::string label) {
        edges.emplace_back();
        labels.push_back(std::move(label));
        choice.push_back(false);
        return edges.size() - 1;
    }

    std::size_t add_choice() {
        const std::size_t vertex = add_node({});
        choice.back() = true;
        return vertex;
    }

    void add_edge(std::size_t from, std::size_t to) { edges[from].push_back(to); }

    std::size_t size() const { return edges.size(); }

    // The first fault found: a cycle, too many nodes or too deep a nesting below some vertex.
    std::optional<std::string> fault(const MeshLimits& limits) const {
        enum : std::uint8_t { unseen, open, done };
        const std::size_t count = edges.size();
        std::vector<std::uint8_t> state(count, unseen);
        // Counts saturate just past the limits, so they cannot overflow.
        std::vector<std::uint64_t> nodes(count, 0), depth(count, 0);
        std::vector<std::pair<std::size_t, std::size_t>> stack;  // vertex, next edge
        for (std::size_t root = 0; root < count; ++root) {
            if (state[root] != unseen) continue;
            state[root] = open;
            stack.emplace_back(root, 0);
            while (!stack.empty()) {
                const std::size_t vertex = stack.back().first;
                const std::size_t next = stack.back().second;
                if (next < edges[vertex].size()) {
                    ++stack.back().second;
                    const std::size_t target = edges[vertex][next];
                    if (state[target] == open) {
                        return "its node graph has a cycle" + cycle_label(stack, target) +
                               ", so the importer would never finish";
                    }
                    if (state[target] == unseen) {
                        state[target] = open;
                        stack.emplace_back(target, 0);
                    }
                    continue;
                }
                std::uint64_t below = 0, deepest = 0;
                for (std::size_t target : edges[vertex]) {
                    below = choice[vertex] ? std::max(below, nodes[target]) : below + nodes[target];
                    below = std::min<std::uint64_t>(below, limits.max_nodes + 1);
                    deepest = std::max(deepest, depth[target]);
                }
                nodes[vertex] = std::min<std::uint64_t>(below + (choice[vertex] ? 0 : 1), limits.max_nodes + 1);
                depth[vertex] = std::min<std::uint64_t>(deepest + (choice[vertex] ? 0 : 1), limits.max_depth + 1);
                if (nodes[vertex] > limits.max_nodes) {
                    return "its node graph would make more than " + std::to_string(limits.max_nodes) +
                           " nodes, counting a copy for every reference to a node";
                }
                if (depth[vertex] > limits.max_depth) {
                    return "its nodes are nested more than " + std::to_string(limits.max_depth) + " levels deep";
                }
                state[vertex] = done;
                stack.pop_back();
            }
        }
        return std::nullopt;
    }

private:
    std::vector<std::vector<std::size_t>> edges;
    std::vector<std::string> labels;
    std::vector<bool> choice;

    std::string cycle_label(const std::vector<std::pair<std::size_t, std::size_t>>& stack, std::size_t target) const {
        const auto start =
            std::find_if(stack.begin(), stack.end(), [&](const auto& entry) { return entry.first == target; });
        for (auto entry = start; entry != stack.end(); ++entry) {
            if (!labels[entry->first].empty()) return " through node '" + labels[entry->first] + "'";
        }
        return {};
    }
};

// Leading blanks and a UTF-8 byte order mark.
std::string_view skip_space(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

// ---- JSON (glTF) ----

// Deepest nesting of arrays and objects, counted outside strings; JSON readers recurse per level.
std::size_t json_depth(std::string_view text) {
    std::size_t depth = 0, deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

std::uint32_t read_u32(std::string_view data, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, data.data() + at, sizeof value);
    return value;  // little-endian, as the machines this runs on
}

std::uint16_t read_u16(std::string_view data, std::size_t at) {
    std::uint16_t value = 0;
    std::memcpy(&value, data.data() + at, sizeof value);
    return value;
}

// The two chunks of a binary glTF file: its JSON text, whose length is at byte 12 and which starts
// at byte 20, and the data chunk after it, which the importer reads when the file's length in the
// header reaches it. The importer makes room for the lengths of both before it reads them.
struct GlbChunks {
    std::string_view json;
    std::string_view binary;  // empty when the importer reads none
};

std::optional<GlbChunks> glb_chunks(const std::filesystem::path& path, std::string_view data) {
    if (!data.starts_with("glTF")) return std::nullopt;
    if (data.size() < 20) {
        refuse_mesh(path, "it is a binary glTF file of " + std::to_string(data.size()) + " bytes, too short");
    }
    const std::uint64_t length = read_u32(data, 12);
    if (length > data.size() - 20) {
        refuse_mesh(path, "its JSON chunk declares " + std::to_string(length) + " bytes, but only " +
                              std::to_string(data.size() - 20) + " follow");
    }
    GlbChunks chunks{data.substr(20, length), {}};
    const std::uint64_t body = 20 + (length + 3) / 4 * 4;
    if (read_u32(data, 8) >= body + 8 && body + 8 <= data.size()) {
        const std::uint64_t binary = read_u32(data, body);
        if (binary > data.size() - body - 8) {
            refuse_mesh(path, "its binary chunk declares " + std::to_string(binary) + " bytes, but only " +
                                  std::to_string(data.size() - body - 8) + " follow");
        }
        chunks.binary = data.substr(body + 8, binary);
    }
    return chunks;
}

// The first key given twice in one object, found by a walk of the parse events. (The DOM
// parser's callback would serve too, but it rescans each parent on every object's end, which is
// quadratic in a long list of nodes.)
class RepeatedKey final : public nlohmann::json_sax<nlohmann::json> {
public:
    std::optional<std::string> first;

    bool start_object(std::size_t) override {
        open_.emplace_back();
        return true;
    }
    bool end_object() override {
        open_.pop_back();
        return true;
    }
    bool key(string_t& key) override {
        if (!open_.back().insert(key).second) first = key;
        return !first;
    }
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    std::vector<std::unordered_set<std::string>> open_;  // the keys of each object still open
};

// The whole JSON text, parsed strictly. A key given twice in one object is refused: this parser
// keeps the last and the importer's the first, so the checks would see another document.
nlohmann::json parse_json(const std::filesystem::path& path, std::string_view text) {
    while (!text.empty() && (text.back() == '\0' || text::is_space(text.back()))) text.remove_suffix(1);
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::parse_error& error) {
        refuse_mesh(path, "its JSON text is not well formed at byte " + std::to_string(error.byte));
    }
    RepeatedKey repeated;
    nlohmann::json::sax_parse(text.begin(), text.end(), &repeated);
    if (repeated.first) refuse_mesh(path, "its JSON text gives the key '" + *repeated.first + "' twice in one object");
    return document;
}

void screen_gltf(const std::filesystem::path& path, std::string_view text, std::size_t file_size,
                 std::optional<std::string_view> binary_chunk, const MeshLimits& limits) {
    if (json_depth(text) > limits.max_depth) {
        refuse_mesh(path, "its JSON text is nested more than " + std::to_string(limits.max_depth) + " levels deep");
    }
    const nlohmann::json document = parse_json(path, text);
    if (!document.is_object()) return;  // the importer refuses it
    screen_gltf_counts(path, document, file_size, binary_chunk);
    const auto nodes = document.find("nodes");
    if (nodes == document.end()) return;
    NodeGraph graph;
    // glTF 2 lists nodes and refers to them by index, glTF 1 names them and refers by name.
    std::unordered_map<std::string, std::size_t> by_name;
    std::vector<const nlohmann::json*> entries;
    if (nodes->is_array()) {
        for (const auto& node : *nodes) {
            std::string label(1, '#');  // glTF names nodes by index
            graph.add_node(label.append(std::to_string(entries.size())));
            entries.push_back(&node);
        }
    } else if (nodes->is_object()) {
        for (const auto& [name, node] : nodes->items()) {
            by_name.emplace(name, graph.add_node(name));
            entries.push_back(&node);
        }
    } else {
        return;
    }
    for (std::size_t vertex = 0; vertex < entries.size(); ++vertex) {
        if (!entries[vertex]->is_object()) continue;
        const auto children = entries[vertex]->find("children");
        if (children == entries[vertex]->end() || !children->is_array()) continue;
        for (const auto& child : *children) {
            if (child.is_number_unsigned() && child.get<std::uint64_t>() < entries.size() && nodes->is_array()) {
                graph.add_edge(vertex, child.get<std::size_t>());
            } else if (child.is_string()) {
                if (const auto found = by_name.find(child.get<std::string>()); found != by_name.end()) {
                    graph.add_edge(vertex, found->second);
                }
            }
        }
    }
    if (const auto fault = graph.fault(limits)) refuse_mesh(path, *fault);
}

// ---- XML (COLLADA and the other XML formats) ----

// COLLADA: a <node> builds its <node> children and, for each <instance_node url="#name">, a
// copy of the node or visual scene of that id or name. A <node> or <instance_node> is taken to
// belong to the nearest <node> or <visual_scene> around it, however deep, so that no reference
// Assimp follows is left out.
void screen_xml(const std::filesystem::path& path, std::string_view data, const MeshLimits& limits) {
    // Assimp reads the text as UTF-8 up to its first NUL, with pugixml and these options.
    std::string text(data.substr(0, data.find('\0')));
    pugi::xml_document document;
    if (!document.load_buffer_inplace(text.data(), text.size(), pugi::parse_full, pugi::encoding_utf8)) return;
    if (!document.child("COLLADA")) refuse_mesh(path, "it is XML, but no COLLADA document");

    NodeGraph graph;
    std::unordered_map<std::string, std::vector<std::size_t>> by_key;  // id or name, "" when absent
    std::vector<std::pair<std::size_t, std::string>> references;       // owner, referred name
    std::vector<std::pair<std::size_t, std::size_t>> owners;           // vertex, its element's depth
    std::size_t depth = 1;
    for (pugi::xml_node element = document.first_child(); element;) {
        if (depth > limits.max_depth) {
            refuse_mesh(path, "its XML text is nested more than " + std::to_string(limits.max_depth) + " levels deep");
        }
        while (!owners.empty() && owners.back().second >= depth) owners.pop_back();
        const std::string_view name = element.type() == pugi::node_element ? element.name() : "";
        if (name == "node" || name == "visual_scene") {
            const char* id = element.attribute("id").value();
            const std::size_t vertex = graph.add_node(*id != '\0' ? id : element.attribute("name").value());
            bool has_id = false, has_name = false;
            for (const pugi::xml_attribute attribute : element.attributes()) {
                const std::string_view key = attribute.name();
                if (key == "id" || key == "name") {
                    by_key[attribute.value()].push_back(vertex);
                    (key == "id" ? has_id : has_name) = true;
                }
            }
            if (!has_id || !has_name) by_key[""].push_back(vertex);
            if (!owners.empty()) graph.add_edge(owners.back().first, vertex);
            owners.emplace_back(vertex, depth);
        } else if (name == "instance_node" && !owners.empty()) {
            const char* url = element.attribute("url").value();
            if (*url == '#') references.emplace_back(owners.back().first, url + 1);
        }
        if (element.first_child()) {
            element = element.first_child();
            ++depth;
            continue;
        }
        while (element && !element.next_sibling()) {
            element = element.parent();
            --depth;
        }
        if (element) element = element.next_sibling();
    }

    std::unordered_map<std::string, std::size_t> choices;
    for (const auto& [owner, key] : references) {
        const auto candidates = by_key.find(key);
        if (candidates == by_key.end()) continue;
        auto [choice, added] = choices.emplace(key, 0);
        if (added) {
            choice->second = graph.add_choice();
            for (std::size_t vertex : candidates->second) graph.add_edge(choice->second, vertex);
        }
        graph.add_edge(owner, choice->second);
    }
    if (const auto fault = graph.fault(limits)) refuse_mesh(path, *fault);
    screen_collada_counts(path, document);
}

// ---- ZIP (COLLADA archives) ----

bool names_collada(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), text::ascii_lower);
    return lower.ends_with(".dae") || lower == "manifest.xml" || lower.ends_with("/manifest.xml");
}

// Assimp's COLLADA importer opens any ZIP archive that holds a .dae file or a manifest and reads
// the document inside, where nothing can check it first. Such an archive is refused whole; an
// archive whose directory cannot be read is looked through for the names instead.
void screen_zip(const std::filesystem::path& path, std::string_view data) {
    // The end record sits in the last 64 KiB + 22 bytes (its comment is at most 64 KiB).
    const std::size_t tail = data.size() > 65557 ? data.size() - 65557 : 0;
    const std::size_t found = data.substr(tail).rfind("PK\x05\x06");
    if (found == std::string_view::npos || tail + found + 22 > data.size()) return;
    const std::size_t end = tail + found;
    const auto refuse_archive = [&] {
        refuse_mesh(path, "it is a COLLADA archive (.zae); unpack the .dae file and read that instead");
    };
    const std::size_t entries = read_u16(data, end + 10);
    const std::size_t directory = read_u32(data, end + 16);
    if (directory >= data.size() || entries == 0xFFFF || directory == 0xFFFFFFFF) {
        std::string lower(data);
        std::transform(lower.begin(), lower.end(), lower.begin(), text::ascii_lower);
        if (lower.find(".dae") != std::string::npos || lower.find("manifest.xml") != std::string::npos)
            refuse_archive();
        return;
    }
    std::size_t at = directory;
    for (std::size_t entry = 0; entry < entries && at + 46 <= data.size() && read_u32(data, at) == 0x02014b50;
         ++entry) {
        const std::size_t name_length = read_u16(data, at + 28);
        if (at + 46 + name_length > data.size()) break;
        if (names_collada(data.substr(at + 46, name_length))) refuse_archive();
        at += 46 + name_length + read_u16(data, at + 30) + read_u16(data, at + 32);
    }
}

// ---- Formats ----

constexpr const char* formats_read = "STL, OBJ, PLY, OFF, COLLADA (.dae) and glTF 2 (.gltf, .glb)";

// The format a file's name gives, as Assimp picks its importer by the name first.
std::optional<MeshFormat> format_by_name(const std::filesystem::path& path) {
    constexpr std::pair<std::string_view, MeshFormat> extensions[] = {
        {".stl", MeshFormat::stl},     {".obj", MeshFormat::obj},   {".ply", MeshFormat::ply},
        {".off", MeshFormat::off},     {".dae", MeshFormat::collada}, {".gltf", MeshFormat::gltf},
        {".glb", MeshFormat::gltf}};
    const std::string extension = path.extension().string();
    for (const auto& [name, format] : extensions) {
        if (text::equal_ignoring_case(extension, name)) return format;
    }
    return std::nullopt;
}

// The format of a file whose name says nothing, by the signature it starts with.
std::optional<MeshFormat> format_by_content(std::string_view data) {
    if (data.starts_with("glTF")) return MeshFormat::gltf;
    if (data.size() >= 3 && text::equal_ignoring_case(data.substr(0, 3), "ply")) return MeshFormat::ply;
    const std::string_view text = skip_space(data);
    if (text.starts_with("{")) return MeshFormat::gltf;
    if (text.starts_with("<")) return MeshFormat::collada;
    if (text.starts_with("solid")) return MeshFormat::stl;
    // OFF headers: [ST][C][N][4][n]OFF
    const std::size_t off = text.substr(0, 8).find("OFF");
    if (off != std::string_view::npos && text.substr(0, off).find_first_not_of("STCN4n") == std::string_view::npos) {
        return MeshFormat::off;
    }
    return std::nullopt;
}

}  // namespace

const char* importer_name(MeshFormat format) {
    switch (format) {
        case MeshFormat::stl: return "Stereolithography (STL) Importer";
        case MeshFormat::obj: return "Wavefront Object Importer";
        case MeshFormat::ply: return "Stanford Polygon Library (PLY) Importer";
        case MeshFormat::off: return "OFF Importer";
        case MeshFormat::collada: return "Collada Importer";
        case MeshFormat::gltf: return "glTF2 Importer";
    }
    return "";
}

void refuse_mesh(const std::filesystem::path& path, const std::string& reason) {
    constexpr Failures fail{"mesh"};
    fail("read_mesh", "cannot read the mesh file '" + path.string() + "': " + reason);
}

ScreenedMesh screen_mesh_file(const std::filesystem::path& path, std::string_view data, const MeshLimits& limits) {
    screen_zip(path, data);
    const auto format = format_by_name(path).or_else([&] { return format_by_content(data); });
    if (!format) {
        refuse_mesh(path, std::string("neither its name nor its content is of a format read: ") + formats_read);
    }
    switch (*format) {
        case MeshFormat::stl: screen_stl(path, data); break;
        case MeshFormat::obj: break;  // no counts: what it holds grows with its text
        case MeshFormat::off: screen_off(path, data); break;
        case MeshFormat::ply: return screen_ply(path, data);
        case MeshFormat::collada: screen_xml(path, data, limits); break;
        case MeshFormat::gltf:
            if (const auto chunks = glb_chunks(path, data)) {
                screen_gltf(path, chunks->json, data.size(), chunks->binary, limits);
            } else {
                screen_gltf(path, skip_space(data), data.size(), std::nullopt, limits);
            }
            break;
    }
    return {*format, {}, 0};
}

}  // namespace kestro::detail
