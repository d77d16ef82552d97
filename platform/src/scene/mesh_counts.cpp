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

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "core/text.hpp"
#include "scene/mesh_screening.hpp"

namespace kestro::detail {

namespace {

using std::to_string;

constexpr std::uint64_t saturated = std::numeric_limits<std::uint64_t>::max() / 4;

// a * b + c without overflow: past `saturated` the exact value no longer matters.
std::uint64_t product(std::uint64_t a, std::uint64_t b, std::uint64_t c = 0) {
    if (a != 0 && b > (saturated - c) / a) return saturated;
    return a * b + c;
}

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

// Numbers and other blank-separated words in a text: each takes one byte and one blank at least.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (true) {
        while (at < text.size() && is_blank(text[at])) ++at;
        if (at == text.size()) return out;
        const std::size_t start = at;
        while (at < text.size() && !is_blank(text[at])) ++at;
        out.push_back(text.substr(start, at - start));
    }
}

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
    std::size_t at = 0;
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
    for (std::string_view word : words(text)) {
        if (count-- == 0) break;
        sum = std::min(saturated, sum + leading_number(word));
    }
    return sum;
}

// A primitive element: the importer reserves room for the indices that its count (or its
// <vcount>) and its inputs' offsets call for, once for each <p>, before it reads them. It takes
// <input>, <vcount> and <p> from anywhere below the element, in document order: a <p> is read
// with the inputs met before it.
void screen_primitive(const std::filesystem::path& path, const pugi::xml_node& primitive) {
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
            vertex_input = vertex_input || std::string_view(child.attribute("semantic").value()) == "VERTEX";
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

std::string_view without_hash(std::string_view reference) {
    if (reference.starts_with('#')) reference.remove_prefix(1);
    return reference;
}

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
// around that. Each <source> still open passes its widest accessor, and the arrays its accessors
// read, on when it closes.
class SourceWidths {
public:
    void enter(std::size_t depth, const pugi::xml_node& element) {
        while (!open_.empty() && open_.back().depth >= depth) close();
        if (std::string_view(element.name()) == "source") {
            open_.push_back({depth, element.attribute("id").value(), {}, {}});
        }
    }

    void add(const AccessorWidth& width, std::string_view array) {
        if (open_.empty()) return;
        widen(open_.back().width, width);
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

private:
    struct Open {
        std::size_t depth;
        std::string id;
        AccessorWidth width;
        std::vector<std::string> arrays;
    };
    std::vector<Open> open_;
    std::unordered_map<std::string, AccessorWidth> widths_;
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
        if (!open_.empty()) {
            widen(open_.back().width, closed.width);
            open_.back().arrays.insert(open_.back().arrays.end(), closed.arrays.begin(), closed.arrays.end());
        }
    }
};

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
            source_widths.add(width, without_hash(element.attribute("source").value()));
        } else if (name == "sampler") {
            animation.add_sampler(element);
        } else if (name == "channel") {
            animation.add_channel(element);
        } else if (is_primitive(name)) {
            screen_primitive(path, element);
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

// ---- glTF ----

namespace {

using Json = nlohmann::json;

// A member that is an unsigned integer of at most 32 bits, as the importer reads counts and
// indices; anything else the importer refuses or takes for the default.
std::optional<std::uint64_t> unsigned_member(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number_unsigned()) return std::nullopt;
    const std::uint64_t value = found->get<std::uint64_t>();
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return value;
}

// A size member (byteLength, byteOffset, byteStride): the importer takes anything that is no
// unsigned number for 0.
std::uint64_t member_or(const Json& object, const char* key, std::uint64_t otherwise) {
    const auto found = object.find(key);
    return found != object.end() && found->is_number_unsigned() ? found->get<std::uint64_t>() : otherwise;
}

std::uint64_t size_member(const Json& object, const char* key) { return member_or(object, key, 0); }

std::uint64_t component_size(std::uint64_t type) {
    switch (type) {
        case 5120: case 5121: return 1;  // byte, unsigned byte
        case 5122: case 5123: return 2;  // short, unsigned short
        case 5125: case 5126: return 4;  // unsigned int, float
        default: return 0;               // the importer refuses it
    }
}

std::uint64_t component_count(const Json& accessor) {
    const auto type = accessor.find("type");
    if (type == accessor.end() || !type->is_string()) return 1;
    const std::string& name = type->get_ref<const std::string&>();
    if (name == "VEC2") return 2;
    if (name == "VEC3") return 3;
    if (name == "VEC4" || name == "MAT2") return 4;
    if (name == "MAT3") return 9;
    if (name == "MAT4") return 16;
    return 1;  // SCALAR, and what the importer takes for it
}

const Json* array_item(const Json& document, const char* array, const std::optional<std::uint64_t>& index) {
    const auto found = document.find(array);
    if (!index || found == document.end() || !found->is_array() || *index >= found->size()) return nullptr;
    const Json& item = (*found)[*index];
    return item.is_object() ? &item : nullptr;
}

class GltfScreen {
public:
    GltfScreen(const std::filesystem::path& path, const Json& document, std::size_t file_size)
        : path_(path), document_(document), file_size_(file_size) {}

    void accessor(const Json& accessor, std::size_t index) {
        const std::string label = "its accessor " + to_string(index);
        const auto count = unsigned_member(accessor, "count");
        const std::uint64_t element =
            component_count(accessor) * component_size(member_or(accessor, "componentType", 5120));
        if (!count || element == 0) return;  // the importer refuses it
        const std::uint64_t offset = size_member(accessor, "byteOffset");
        if (const Json* view = array_item(document_, "bufferViews", unsigned_member(accessor, "bufferView"))) {
            const std::uint64_t stride = size_member(*view, "byteStride");
            within_view(label, *count, element, stride != 0 ? stride : element, offset, *view);
        } else if (product(*count, element) > file_size_) {
            // Without a buffer view the importer makes room for the whole accessor itself.
            refuse_mesh(path_, label + " declares " + to_string(*count) + " elements of " + to_string(element) +
                                   " bytes with no buffer view behind them, more than the file's " +
                                   to_string(file_size_) + " bytes");
        }
        const auto sparse = accessor.find("sparse");
        if (sparse != accessor.end() && sparse->is_object()) this->sparse(label, *sparse, *count, element);
    }

    void check_views() {
        const auto views = document_.find("bufferViews");
        if (views == document_.end() || !views->is_array()) return;
        for (std::size_t i = 0; i < views->size(); ++i) {
            const Json& view = (*views)[i];
            if (!view.is_object()) continue;
            const Json* buffer = array_item(document_, "buffers", unsigned_member(view, "buffer"));
            if (buffer == nullptr) continue;  // the importer refuses it
            const std::uint64_t end = product(1, size_member(view, "byteOffset"), size_member(view, "byteLength"));
            if (end > size_member(*buffer, "byteLength")) {
                refuse_mesh(path_, "its buffer view " + to_string(i) + " ends at byte " + to_string(end) +
                                       ", past the " + to_string(size_member(*buffer, "byteLength")) +
                                       " bytes of its buffer");
            }
        }
    }

private:
    const std::filesystem::path& path_;
    const Json& document_;
    std::size_t file_size_;

    // `count` elements of `element` bytes, `stride` apart from `offset` on, lie inside the view.
    void within_view(const std::string& label, std::uint64_t count, std::uint64_t element, std::uint64_t stride,
                     std::uint64_t offset, const Json& view) {
        if (count == 0) return;
        const std::uint64_t end = product(stride, count - 1, offset + element);
        if (end > size_member(view, "byteLength")) {
            refuse_mesh(path_, label + " declares " + to_string(count) + " elements of " + to_string(element) +
                                   " bytes, " + to_string(stride) + " apart from byte " + to_string(offset) +
                                   ", which end at byte " + to_string(end) + ", past the " +
                                   to_string(size_member(view, "byteLength")) + " bytes of its buffer view");
        }
    }

    // A sparse accessor's indices and values: the importer follows both buffer views without
    // checking that they are there.
    void sparse(const std::string& label, const Json& sparse, std::uint64_t count, std::uint64_t element) {
        const auto sparse_count = unsigned_member(sparse, "count").value_or(0);
        if (sparse_count > count) {
            refuse_mesh(path_,
                        label + " replaces " + to_string(sparse_count) + " of its " + to_string(count) + " elements");
        }
        for (const char* part : {"indices", "values"}) {
            const auto found = sparse.find(part);
            const Json* view = found != sparse.end() && found->is_object()
                                   ? array_item(document_, "bufferViews", unsigned_member(*found, "bufferView"))
                                   : nullptr;
            if (view == nullptr) {
                refuse_mesh(path_, label + " is sparse without a buffer view for its " + part);
            }
            const std::uint64_t size = part == std::string_view("values")
                                           ? element
                                           : component_size(member_or(*found, "componentType", 5120));
            const std::uint64_t offset = size_member(*found, "byteOffset");
            within_view(label + "'s sparse " + part, sparse_count, size, size, offset, *view);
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

void screen_gltf_counts(const std::filesystem::path& path, const nlohmann::json& document, std::size_t file_size) {
    // The decoder of compressed meshes sizes them by what the compressed data declares.
    if (uses_draco(document)) refuse_mesh(path, "it uses Draco mesh compression, which is not read");
    GltfScreen screen(path, document, file_size);
    screen.check_views();
    const auto accessors = document.find("accessors");
    if (accessors == document.end() || !accessors->is_array()) return;
    for (std::size_t i = 0; i < accessors->size(); ++i) {
        if ((*accessors)[i].is_object()) screen.accessor((*accessors)[i], i);
    }
}

}  // namespace kestro::detail
