// The counts that STL, OFF, COLLADA and glTF files declare, held against the bytes that back
// them. Each check reads a count as the importer reads it (or larger, never smaller), because the
// importer allocates that count before it finds out that the data is missing. COLLADA documents
// are also held to the fixed buffers the importer copies their values into.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "core/text.hpp"
#include "meshes/mesh_screening.hpp"

namespace kestro::detail {

namespace {

using std::to_string;

// The unsigned decimal number at the start of `text`, as the importers' strtoul10 reads it but
// without wrapping around: its digits' value, saturated.
std::uint64_t leading_number(std::string_view text) {
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = product(value, 10, static_cast<unsigned>(c - '0'));
    }
    return value;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::size_t word_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (!is_blank(text[at]) && (at == 0 || is_blank(text[at - 1]))) ++count;
    }
    return count;
}

}  // namespace

// ---- STL ----

void screen_stl(const std::filesystem::path& path, std::string_view data) {
    // The importer takes a file for binary when 84 + 50 x count equals its size in 32-bit
    // arithmetic, which wraps (an 88-byte file declaring 85899346 triangles passes and is read
    // for 4 GiB), and for text when it starts with "solid". So the sum must hold without wrapping
    // for every file that does not start with "solid" and for every one that passes as binary.
    if (data.size() < 84) return;  // the importer refuses it
    std::uint32_t count = 0;
    std::memcpy(&count, data.data() + 80, sizeof count);
    const std::size_t text = std::min(data.find_first_not_of(" \t"), data.size());
    const bool binary = count * 50u + 84u == data.size() || !data.substr(text).starts_with("solid");
    const std::uint64_t needed = 84 + 50 * std::uint64_t{count};
    if (binary && needed != data.size()) {
        refuse_mesh(path, "its binary header declares " + to_string(count) + " triangles, which take 84 + 50 x " +
                              to_string(count) + " = " + to_string(needed) + " bytes, but it has " +
                              to_string(data.size()));
    }
}

// ---- OFF ----

void screen_off(const std::filesystem::path& path, std::string_view data) {
    // The importer reads the text up to its first NUL, but its scanners skip NULs as line ends
    // and would run past the end of the text.
    if (data.find('\0') != std::string_view::npos) refuse_mesh(path, "its OFF text holds a NUL byte");
    std::size_t at = data.starts_with("\xEF\xBB\xBF") ? 3 : 0;  // a UTF-8 byte order mark
    const auto next_token = [&] {  // blanks, and lines that start with '#'
        while (true) {
            while (at < data.size() && is_blank(data[at])) ++at;
            if (at == data.size() || data[at] != '#') return;
            while (at < data.size() && data[at] != '\n' && data[at] != '\r') ++at;
        }
    };
    const auto take = [&](std::string_view prefix) {
        const bool found = data.substr(at).starts_with(prefix);
        if (found) at += prefix.size();
        return found;
    };
    next_token();
    // The header's letters add values to every vertex: texture coordinates, a colour, a normal,
    // a homogeneous coordinate, a count of coordinates.
    std::uint64_t values = 0;
    values += take("ST") ? 2 : 0;
    values += take("C") ? 1 : 0;
    values += take("N") ? 3 : 0;
    values += take("4") ? 1 : 0;
    const bool dimension = take("n");
    if (!take("OFF")) values = 0;  // without the keyword the letters count for nothing
    next_token();
    std::uint64_t coordinates = 3;
    if (dimension) {
        coordinates = leading_number(data.substr(at));
        while (at < data.size() && data[at] >= '0' && data[at] <= '9') ++at;
        next_token();
    }
    std::uint64_t counts[3] = {};  // vertices, faces, edges
    for (std::uint64_t& count : counts) {
        count = leading_number(data.substr(at));
        while (at < data.size() && data[at] >= '0' && data[at] <= '9') ++at;
        next_token();
    }
    // A vertex line holds its values, each a digit and a blank at least; a face line its index
    // count and one index at least.
    const std::uint64_t vertex_bytes = 2 * std::max<std::uint64_t>(1, coordinates + values);
    const std::uint64_t needed = product(counts[0], vertex_bytes, product(counts[1], 4));
    if (needed > data.size() - at + 1) {
        refuse_mesh(path, "its OFF header declares " + to_string(counts[0]) + " vertices and " + to_string(counts[1]) +
                              " faces, which take " + to_string(needed) + " bytes at least, but only " +
                              to_string(data.size() - at) + " follow");
    }
}

// ---- COLLADA ----

namespace {

bool is_primitive(std::string_view name) {
    return name == "lines" || name == "linestrips" || name == "polygons" || name == "polylist" ||
           name == "triangles" || name == "trifans" || name == "tristrips";
}

bool is_data_array(std::string_view name) {
    return name == "float_array" || name == "int_array" || name == "bool_array" || name == "Name_array" ||
           name == "IDREF_array";
}

std::string element_label(const pugi::xml_node& node) {
    const char* id = node.attribute("id").value();
    std::string label = "<";
    label.append(node.name());
    if (*id != '\0') label.append(" id=\"").append(id).append("\"");
    return label + ">";
}

// The words of an element's text as the importer reads them: its first text child.
std::string_view element_text(const pugi::xml_node& node) { return node.text().get(); }

// Calls `visit` for every element below `root`, in document order, without recursion; with its
// depth below `root` (1 for a child) where `visit` takes one.
template <typename Visit>
void for_each_below(const pugi::xml_node& root, Visit visit) {
    pugi::xml_node element = root.first_child();
    std::size_t depth = 1;
    while (element) {
        if constexpr (std::is_invocable_v<Visit&, const pugi::xml_node&, std::size_t>) {
            visit(element, depth);
        } else {
            visit(element);
        }
        if (element.first_child()) {
            element = element.first_child();
            ++depth;
            continue;
        }
        while (element != root && !element.next_sibling()) {
            element = element.parent();
            --depth;
        }
        element = element == root ? pugi::xml_node() : element.next_sibling();
    }
}

// The sum of the first `count` numbers of a text (fewer when it has fewer).
std::uint64_t sum_of_first(std::string_view text, std::uint64_t count) {
    std::uint64_t sum = 0;
    Words words(text);
    for (auto word = words.next(); word && count-- > 0; word = words.next()) {
        sum = std::min(saturated, sum + leading_number(*word));
    }
    return sum;
}

std::string_view without_hash(std::string_view reference) {
    if (reference.starts_with('#')) reference.remove_prefix(1);
    return reference;
}

// An input of a primitive as the importer keeps it: one of a semantic it knows.
struct IndexInput {
    std::string semantic;
    std::string source;  // without its '#'
    std::uint64_t offset;
};

// A <p> of a primitive and the inputs the importer reads it with: those before it.
struct IndexList {
    pugi::xml_node primitive;
    std::string_view text;
    std::vector<IndexInput> inputs;
};

// The importer reads a <p> number by number, each as far as its digits go, then skips blanks
// (space, tab, line ends, form feed), until the text ends. At anything else it stops and appends
// 0 for ever; a sign or more than 31 bits it folds into another index. So every word must be
// plain digits, and small.
constexpr bool is_index_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

template <typename Visit>
void for_each_index(std::string_view text, Visit visit) {
    std::size_t at = 0, position = 0;
    while (true) {
        while (at < text.size() && is_index_blank(text[at])) ++at;
        if (at == text.size()) return;
        const std::size_t start = at;
        while (at < text.size() && !is_index_blank(text[at])) ++at;
        visit(text.substr(start, at - start), position++);
    }
}

void screen_index_words(const std::filesystem::path& path, const pugi::xml_node& primitive, std::string_view text) {
    for_each_index(text, [&](std::string_view word, std::size_t) {
        const bool digits = std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!digits || leading_number(word) > std::numeric_limits<std::int32_t>::max()) {
            std::string shown(word.substr(0, 32));
            refuse_mesh(path, "its " + element_label(primitive) + " has '" + shown + "' in a <p>, which is no index: "
                              "indices are unsigned integers below 2^31");
        }
    });
}

bool is_input_semantic(std::string_view semantic) {
    return semantic == "VERTEX" || semantic == "POSITION" || semantic == "NORMAL" || semantic == "TEXCOORD" ||
           semantic == "COLOR" || semantic == "TANGENT" || semantic == "TEXTANGENT" || semantic == "BINORMAL" ||
           semantic == "TEXBINORMAL";
}

// A primitive element: the importer reserves room for the indices that its count (or its
// <vcount>) and its inputs' offsets call for, once for each <p>, before it reads them. It takes
// <input>, <vcount> and <p> from anywhere below the element, in document order: a <p> is read
// with the inputs met before it. Its <p>s go to `lists`, to be held against the inputs' sizes.
void screen_primitive(const std::filesystem::path& path, const pugi::xml_node& primitive,
                      std::vector<IndexList>& lists_out) {
    std::vector<IndexInput> inputs;
    const std::string_view name = primitive.name();
    const std::uint64_t count = primitive.attribute("count").as_uint();
    std::uint64_t offsets = 1;
    std::uint64_t corners = name == "triangles" ? 3 * count : name == "lines" ? 2 * count : 0;
    std::vector<std::size_t> lists;  // the numbers of each <p>
    bool vertex_input = false, polygon_sizes = false;
    for_each_below(primitive, [&](const pugi::xml_node& child) {
        const std::string_view child_name = child.name();
        if (is_primitive(child_name)) refuse_mesh(path, element_label(primitive) + " holds another primitive");
        if (child_name == "input") {
            const std::string_view semantic = child.attribute("semantic").value();
            vertex_input = vertex_input || semantic == "VERTEX";
            if (is_input_semantic(semantic)) {
                inputs.push_back({std::string(semantic), std::string(without_hash(child.attribute("source").value())),
                                  child.attribute("offset").as_uint()});
            }
            if (child.attribute("offset")) {
                offsets = std::max<std::uint64_t>(offsets, std::uint64_t{child.attribute("offset").as_uint()} + 1);
            }
        } else if (child_name == "vcount" && name == "polylist" && count > 0) {
            const std::size_t available = word_count(element_text(child));
            if (count > available) {
                refuse_mesh(path, element_label(primitive) + " declares " + to_string(count) +
                                      " polygons, but its <vcount> holds " + to_string(available) + " numbers");
            }
            corners = sum_of_first(element_text(child), count);
            polygon_sizes = true;
        } else if (child_name == "p") {
            // Without it the importer takes each corner's position index from one place before
            // the corner, the first from before the start of the list.
            if (!vertex_input) {
                refuse_mesh(path, element_label(primitive) + " has a <p> without a VERTEX input before it");
            }
            // The importer would read the polygons' sizes from an empty list.
            if (name == "polylist" && count > 0 && !polygon_sizes) {
                refuse_mesh(path, element_label(primitive) + " has a <p> before its <vcount>");
            }
            lists.push_back(word_count(element_text(child)));
            screen_index_words(path, primitive, element_text(child));
            lists_out.push_back({primitive, element_text(child), inputs});
        }
    });
    const std::uint64_t indices = product(corners, offsets);
    for (const std::size_t available : lists) {
        if (count > 0 && indices > available) {
            refuse_mesh(path, element_label(primitive) + " declares " + to_string(indices) +
                                  " indices, but its <p> holds " + to_string(available));
        }
    }
}

// <vertex_weights count>: the importer sizes one entry per vertex, then for each <vcount> one
// pair per weight that it gives, before it reads them from <v>.
void screen_vertex_weights(const std::filesystem::path& path, const pugi::xml_node& weights) {
    const int count = weights.attribute("count").as_int();
    if (count <= 0) return;
    std::size_t numbers = 0;
    for (const pugi::xml_node& v : weights.children("v")) numbers += word_count(element_text(v));
    for (const pugi::xml_node& vcount : weights.children("vcount")) {
        const std::size_t available = word_count(element_text(vcount));
        if (static_cast<std::uint64_t>(count) > available) {
            refuse_mesh(path, "<vertex_weights> declares " + to_string(count) +
                                  " vertices, but its <vcount> holds " + to_string(available) + " numbers");
        }
        const std::uint64_t pairs = sum_of_first(element_text(vcount), static_cast<std::uint64_t>(count));
        if (product(pairs, 2) > numbers) {
            refuse_mesh(path, "<vertex_weights> declares " + to_string(pairs) + " weights, but its <v> holds " +
                                  to_string(numbers) + " numbers, two per weight");
        }
    }
}

// How much of each element an accessor covers: its <param>s, however deep (the importer picks
// coordinates among them by name), and the numbers the importer copies for it, one per typed
// <param> and 16 for a float4x4.
struct AccessorWidth {
    std::uint64_t params = 0;
    std::uint64_t values = 0;
};

AccessorWidth accessor_width(const std::filesystem::path& path, const pugi::xml_node& accessor) {
    AccessorWidth width;
    for_each_below(accessor, [&](const pugi::xml_node& child) {
        const std::string_view child_name = child.name();
        if (child_name == "accessor") refuse_mesh(path, "it has an <accessor> inside another");
        if (child_name != "param") return;
        ++width.params;
        if (const pugi::xml_attribute type = child.attribute("type")) {
            width.values += std::string_view(type.value()) == "float4x4" ? 16 : 1;
        }
    });
    return width;
}

// An embedded image: the importer decodes the <hex> in any child of an <image> but <init_from>
// (where it belongs, and where the importer leaves it) into two bytes per character of its text,
// reading four times the text's length.
void screen_image(const std::filesystem::path& path, const pugi::xml_node& image) {
    for (const pugi::xml_node& child : image.children()) {
        const std::string_view name = child.name();
        if (name == "init_from" || name == "image" || !child.child("hex")) continue;
        std::string holder = " holds hex data in <";
        refuse_mesh(path, element_label(image) + holder.append(name) + ">, which the importer decodes past its end");
    }
}

// Mesh inputs, which the importer reads as numbers; only skins and morphs read names.
bool reads_numbers(std::string_view semantic) {
    return semantic == "POSITION" || semantic == "NORMAL" || semantic == "TEXCOORD" || semantic == "COLOR" ||
           semantic == "TANGENT" || semantic == "TEXTANGENT" || semantic == "BINORMAL" || semantic == "TEXBINORMAL";
}

struct ColladaAccessor {
    pugi::xml_node node;
    AccessorWidth width;
};

// The number of a node's transform (16 numbers) from which an animation channel writes, read
// from its target as the importer reads it: "node/turn.ANGLE" is 3, "node/matrix(1)(2)" is 9.
std::uint64_t channel_start(std::string_view target) {
    if (target.find('/') == std::string_view::npos) return 0;
    std::uint64_t start = 0;
    if (const std::size_t dot = target.find('.'); dot != std::string_view::npos) {
        const std::string_view part = target.substr(dot + 1);
        start = part == "ANGLE" ? 3 : part == "Y" ? 1 : part == "Z" ? 2 : 0;
    }
    if (const std::size_t bracket = target.find('('); bracket != std::string_view::npos) {
        const std::string_view part = target.substr(bracket);
        const auto index = [&](std::size_t at) { return part[at] >= '0' && part[at] <= '3'; };
        if (part.size() == 6 && part[0] == '(' && index(1) && part[2] == ')' && part[3] == '(' && index(4) &&
            part[5] == ')') {
            start = static_cast<std::uint64_t>(part[1] - '0') + 4 * static_cast<std::uint64_t>(part[4] - '0');
        }
    }
    return start;
}

// The importer files an accessor under the id of the <source> around it, and of every <source>
// around that. Each <source> still open passes its widest accessor, its smallest count and the
// arrays its accessors read on when it closes.
class SourceWidths {
public:
    void enter(std::size_t depth, const pugi::xml_node& element) {
        while (!open_.empty() && open_.back().depth >= depth) close();
        if (std::string_view(element.name()) == "source") {
            open_.push_back({depth, element.attribute("id").value(), {}, saturated, {}});
        }
    }

    void add(const AccessorWidth& width, std::uint64_t count, std::string_view array) {
        if (open_.empty()) return;
        widen(open_.back().width, width);
        open_.back().count = std::min(open_.back().count, count);
        open_.back().arrays.emplace_back(array);
    }

    const std::unordered_map<std::string, AccessorWidth>& finish() {
        while (!open_.empty()) close();
        return widths_;
    }

    // The ids of the arrays that the accessors filed under a <source> id read, after finish().
    const std::vector<std::string>& arrays(const std::string& source) const {
        static const std::vector<std::string> none;
        const auto found = arrays_.find(source);
        return found == arrays_.end() ? none : found->second;
    }

    // The fewest elements an accessor filed under a <source> id holds, after finish().
    std::optional<std::uint64_t> count(const std::string& source) const {
        const auto found = counts_.find(source);
        return found == counts_.end() ? std::nullopt : std::optional(found->second);
    }

private:
    struct Open {
        std::size_t depth;
        std::string id;
        AccessorWidth width;
        std::uint64_t count;
        std::vector<std::string> arrays;
    };
    std::vector<Open> open_;
    std::unordered_map<std::string, AccessorWidth> widths_;
    std::unordered_map<std::string, std::uint64_t> counts_;
    std::unordered_map<std::string, std::vector<std::string>> arrays_;

    static void widen(AccessorWidth& widest, const AccessorWidth& width) {
        widest.params = std::max(widest.params, width.params);
        widest.values = std::max(widest.values, width.values);
    }

    void close() {
        const Open closed = std::move(open_.back());
        open_.pop_back();
        widen(widths_[closed.id], closed.width);
        auto& arrays = arrays_[closed.id];
        arrays.insert(arrays.end(), closed.arrays.begin(), closed.arrays.end());
        if (closed.count < saturated) {
            const auto [count, added] = counts_.emplace(closed.id, closed.count);
            if (!added) count->second = std::min(count->second, closed.count);
        }
        if (!open_.empty()) {
            open_.back().count = std::min(open_.back().count, closed.count);
            widen(open_.back().width, closed.width);
            open_.back().arrays.insert(open_.back().arrays.end(), closed.arrays.begin(), closed.arrays.end());
        }
    }
};

// Every index of a <p> names an element of each input at its offset: a VERTEX input one of every
// input of its <vertices>, another input one of its source. (The importer checks the inputs it
// resolves itself, but keeps the VERTEX index unchecked for skins.)
void screen_index_bounds(const std::filesystem::path& path, const std::vector<IndexList>& lists,
                         const std::unordered_map<std::string, std::vector<std::string>>& vertices,
                         const SourceWidths& sources) {
    for (const IndexList& list : lists) {
        std::uint64_t offsets = 1;
        for (const IndexInput& input : list.inputs) offsets = std::max(offsets, product(1, input.offset, 1));
        // The fewest elements at each offset, and the input that holds them.
        std::map<std::uint64_t, std::pair<std::uint64_t, const IndexInput*>> bounds;
        const auto bound = [&](const IndexInput& input, const std::string& source) {
            const auto count = sources.count(source);
            if (!count) return;  // the importer finds no accessor and refuses the file
            auto [found, added] = bounds.try_emplace(input.offset, *count, &input);
            if (!added && *count < found->second.first) found->second = {*count, &input};
        };
        for (const IndexInput& input : list.inputs) {
            if (input.semantic != "VERTEX") {
                bound(input, input.source);
            } else if (const auto found = vertices.find(input.source); found != vertices.end()) {
                for (const std::string& source : found->second) bound(input, source);
            }
        }
        if (bounds.empty()) continue;
        for_each_index(list.text, [&](std::string_view word, std::size_t position) {
            const auto found = bounds.find(position % offsets);
            if (found == bounds.end() || leading_number(word) < found->second.first) return;
            const IndexInput& input = *found->second.second;
            refuse_mesh(path, "its " + element_label(list.primitive) + " has the index " + std::string(word) +
                                  " in a <p> for its " + input.semantic + " input '#" + input.source +
                                  "', which has " + to_string(found->second.first) + " elements");
        });
    }
}

// Animation channels and the samplers they name: a channel takes its sampler by id among its
// siblings, and every sampler of that id sets its values source.
class AnimationChannels {
public:
    void add_sampler(const pugi::xml_node& sampler) {
        auto& outputs = samplers_[{sampler.parent().hash_value(), sampler.attribute("id").value()}];
        for (const pugi::xml_node& input : sampler.children("input")) {
            if (std::string_view(input.attribute("semantic").value()) == "OUTPUT") {
                outputs.emplace_back(without_hash(input.attribute("source").value()));
            }
        }
    }

    void add_channel(const pugi::xml_node& channel) { channels_.push_back(channel); }

    // For every key the importer copies the values of the sampler's OUTPUT accessor into a buffer
    // of 16 on the stack, and from there into the node's transform from the channel's start on,
    // checking neither.
    void screen(const std::filesystem::path& path, const std::unordered_map<std::string, AccessorWidth>& widths) {
        for (const pugi::xml_node& channel : channels_) {
            std::uint64_t values = 0;
            const auto sampler = samplers_.find(
                {channel.parent().hash_value(), std::string(without_hash(channel.attribute("source").value()))});
            if (sampler == samplers_.end()) continue;
            for (const std::string& output : sampler->second) {
                if (const auto width = widths.find(output); width != widths.end()) {
                    values = std::max(values, width->second.values);
                }
            }
            const std::string_view target = channel.attribute("target").value();
            // The importer keeps a morph-weight channel with no transform behind it, writes its keys
            // to the transform at index SIZE_MAX and reads the last of none when it has no weight index.
            if (target.find('/') != std::string_view::npos &&
                target.substr(target.find('/')).find("morph-weights") != std::string_view::npos) {
                std::string label = "its animation <channel target=\"";
                refuse_mesh(path, label.append(target).append("\"> sets morph weights, which the importer writes "
                                                             "outside its buffers"));
            }
            const std::uint64_t start = channel_start(target);
            if (start + values > 16) {
                std::string label = "its animation <channel target=\"";
                label.append(target).append("\"> sets ");
                refuse_mesh(path, label + to_string(values) + " values per key from number " + to_string(start) +
                                      " of a transform, which holds 16");
            }
        }
    }

private:
    std::map<std::pair<std::size_t, std::string>, std::vector<std::string>> samplers_;  // (parent, id)
    std::vector<pugi::xml_node> channels_;
};

}  // namespace

void screen_collada_counts(const std::filesystem::path& path, const pugi::xml_document& document) {
    // An id may be given to several arrays: the smallest bounds every accessor that names it.
    std::unordered_map<std::string, std::uint64_t> array_sizes;
    std::vector<ColladaAccessor> accessors;
    SourceWidths source_widths;
    AnimationChannels animation;
    std::vector<std::string> colours;  // sources of COLOR inputs
    std::vector<std::pair<std::string, std::string>> mesh_inputs;  // (semantic, source) read as numbers
    std::unordered_map<std::string, std::string> name_arrays;      // id: element name
    std::vector<IndexList> index_lists;
    std::unordered_map<std::string, std::vector<std::string>> vertices;  // <vertices> id: its inputs' sources
    for_each_below(document, [&](const pugi::xml_node& element, std::size_t depth) {
        const std::string_view name = element.name();
        source_widths.enter(depth, element);
        if (is_data_array(name)) {
            const std::uint64_t count = element.attribute("count").as_uint();
            const std::size_t available = word_count(element_text(element));
            if (count > available) {
                refuse_mesh(path, element_label(element) + " declares " + to_string(count) + " values, but holds " +
                                      to_string(available));
            }
            auto [size, added] = array_sizes.emplace(element.attribute("id").value(), count);
            if (!added) size->second = std::min(size->second, count);
            if (name == "Name_array" || name == "IDREF_array") {
                name_arrays.emplace(element.attribute("id").value(), name);
            }
        } else if (name == "accessor") {
            const AccessorWidth width = accessor_width(path, element);
            accessors.push_back({element, width});
            source_widths.add(width, static_cast<std::uint64_t>(std::max(0, element.attribute("count").as_int())),
                              without_hash(element.attribute("source").value()));
        } else if (name == "sampler") {
            animation.add_sampler(element);
        } else if (name == "channel") {
            animation.add_channel(element);
        } else if (is_primitive(name)) {
            screen_primitive(path, element, index_lists);
        } else if (name == "vertices") {
            auto& sources = vertices[element.attribute("id").value()];
            for (const pugi::xml_node& input : element.children("input")) {
                if (reads_numbers(input.attribute("semantic").value())) {
                    sources.emplace_back(without_hash(input.attribute("source").value()));
                }
            }
        } else if (name == "vertex_weights") {
            screen_vertex_weights(path, element);
        } else if (name == "image") {
            screen_image(path, element);
        } else if (name == "skew" && (element.parent().name() == std::string_view("node") ||
                                      element.parent().name() == std::string_view("visual_scene"))) {
            // The importer cannot apply it: building the node fails an assertion, and what it built
            // before (every copy of every node, through instances) is never freed.
            refuse_mesh(path, "its " + element_label(element.parent()) + " has a <skew> transform, which the "
                              "importer does not apply");
        } else if (name == "input" && reads_numbers(element.attribute("semantic").value())) {
            const std::string_view semantic = element.attribute("semantic").value();
            if (semantic == "COLOR") colours.emplace_back(without_hash(element.attribute("source").value()));
            mesh_inputs.emplace_back(semantic, without_hash(element.attribute("source").value()));
        }
    });
    const auto& widths = source_widths.finish();
    // The importer takes the numbers of a mesh input from its array without asking what the array
    // holds, and finds none in an array of names.
    for (const auto& [semantic, source] : mesh_inputs) {
        for (const std::string& array : source_widths.arrays(source)) {
            if (const auto names = name_arrays.find(array); names != name_arrays.end()) {
                refuse_mesh(path, "its " + semantic + " input '#" + source + "' reads numbers from the <" +
                                      names->second + " id=\"" + array + "\">, which holds names");
            }
        }
    }
    animation.screen(path, widths);
    screen_index_bounds(path, index_lists, vertices, source_widths);
    // The importer copies a colour's numbers, picked among the accessor's first four by name, into
    // four on the stack, one for each number it counts.
    for (const std::string& colour : colours) {
        const auto width = widths.find(colour);
        if (width == widths.end()) continue;
        const std::uint64_t numbers = std::max(width->second.params, width->second.values);
        if (numbers > 4) {
            refuse_mesh(path, "its COLOR input '#" + colour + "' reads " + to_string(numbers) +
                                  " numbers per vertex, but a colour holds 4");
        }
    }
    // The importer reads an accessor's values by its count, stride and offset without looking
    // at the size of the array behind them.
    for (const ColladaAccessor& accessor : accessors) {
        const int count = accessor.node.attribute("count").as_int();
        if (count < 0) refuse_mesh(path, "an <accessor> declares " + to_string(count) + " values");
        const std::string source = accessor.node.attribute("source").value();
        const auto array = array_sizes.find(source.starts_with('#') ? source.substr(1) : "");
        if (count == 0 || array == array_sizes.end()) continue;  // the importer finds no array itself
        const std::uint64_t stride = accessor.node.attribute("stride").as_uint(1);
        const std::uint64_t offset = accessor.node.attribute("offset").as_uint();
        const std::uint64_t width = std::max<std::uint64_t>({accessor.width.params, accessor.width.values, 1});
        const std::uint64_t reach = product(stride, std::uint64_t(count) - 1, offset + width);
        if (reach > array->second) {
            refuse_mesh(path, "an <accessor> of '" + source + "' reads " + to_string(reach) +
                                  " values (count " + to_string(count) + ", stride " + to_string(stride) +
                                  ", offset " + to_string(offset) + "), but the array holds " +
                                  to_string(array->second));
        }
    }
}

}  // namespace kestro::detail
