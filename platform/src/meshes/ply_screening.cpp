// PLY files. The importer sizes the vertex and face arrays by the counts of the header, and each
// list by the count written before it, before it reads any of them; and it parses a header in
// ways that are hard to predict (it takes a "comment" line for an element, gives an element of a
// name it does not know no instances, keeps stale bytes of longer lines). So the header is parsed
// strictly here and handed to the importer rewritten in one plain form, and the data is walked
// instance by instance as the importer will walk it, every count held against the bytes left.

#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text.hpp"
#include "meshes/mesh_screening.hpp"

namespace kestro::detail {

namespace {

using std::to_string;

struct PlyType {
    std::string_view name;  // as the rewritten header names it
    unsigned size;          // bytes in binary data
    bool is_signed;
    bool is_integer;
};

constexpr PlyType ply_types[] = {{"char", 1, true, true},    {"uchar", 1, false, true}, {"short", 2, true, true},
                                 {"ushort", 2, false, true}, {"int", 4, true, true},    {"uint", 4, false, true},
                                 {"float", 4, true, false},  {"double", 8, true, false}};

// Every name the PLY format gives a type, with the plain name the rewritten header gives it.
std::optional<PlyType> ply_type(std::string_view name) {
    constexpr std::pair<std::string_view, std::string_view> aliases[] = {
        {"int8", "char"},    {"uint8", "uchar"},  {"int16", "short"},   {"uint16", "ushort"}, {"int32", "int"},
        {"uint32", "uint"}, {"float32", "float"}, {"float64", "double"}, {"double64", "double"}};
    for (const auto& [alias, plain] : aliases) {
        if (name == alias) name = plain;
    }
    for (const PlyType& type : ply_types) {
        if (type.name == name) return type;
    }
    return std::nullopt;
}

struct PlyProperty {
    std::string name;
    PlyType type;
    std::optional<PlyType> count_type;  // set for a list
};

struct PlyElement {
    std::string name;
    std::uint64_t count;
    std::vector<PlyProperty> properties;
};

enum class PlyEncoding { ascii, little_endian, big_endian };

struct PlyHeader {
    PlyEncoding encoding;
    std::vector<PlyElement> elements;
    std::size_t body;  // where the data starts
};

// The first words of a header line, `most` at most: the header's lines need a few, and a comment
// may be as long as the file.
std::vector<std::string_view> first_words(std::string_view line, std::size_t most) {
    std::vector<std::string_view> words;
    Words all(line, " \t");
    for (auto word = all.next(); word && words.size() < most; word = all.next()) words.push_back(*word);
    return words;
}

class PlyScreen {
public:
    PlyScreen(const std::filesystem::path& path, std::string_view data) : path_(path), data_(data) {}

    PlyHeader header() {
        PlyHeader header{};
        if (!text::equal_ignoring_case(text::trim(next_line()), "ply")) fail("it does not start with the line 'ply'");
        const auto format = first_words(next_line(), 4);
        if (format.size() != 3 || format[0] != "format") fail("its second line is no 'format' line");
        if (format[1] == "ascii") header.encoding = PlyEncoding::ascii;
        else if (format[1] == "binary_little_endian") header.encoding = PlyEncoding::little_endian;
        else if (format[1] == "binary_big_endian") header.encoding = PlyEncoding::big_endian;
        else fail("its format '" + std::string(format[1]) + "' is none of those read");
        bool vertices = false, faces = false;
        while (true) {
            const auto words = first_words(next_line(), 6);
            if (words.empty() || words[0] == "comment" || words[0] == "obj_info") continue;
            if (words[0] == "end_header" && words.size() == 1) break;
            if (words[0] == "element" && words.size() == 3) {
                // The importer knows these; to it any other element has no instances, and it would
                // read the next element's instances from this one's data.
                const std::string_view name = words[1];
                if (name != "vertex" && name != "face" && name != "tristrips" && name != "edge" && name != "material") {
                    fail("its element '" + std::string(name) +
                         "' is none of those read (vertex, face, tristrips, edge, material)");
                }
                // A second set of vertices or faces is written into the arrays sized for the first.
                bool& seen = name == "vertex" ? vertices : faces;
                if ((name == "vertex" || name == "face" || name == "tristrips") && std::exchange(seen, true)) {
                    fail("it has more than one element of " + std::string(name == "vertex" ? "vertices" : "faces"));
                }
                const std::uint64_t instances = count(words[2], "element '" + std::string(name) + "'");
                header.elements.push_back({std::string(name), instances, {}});
            } else if (words[0] == "property" && !header.elements.empty()) {
                header.elements.back().properties.push_back(property(words));
            } else {
                fail("its header line '" + std::string(text::trim(line_)) + "' is not understood");
            }
        }
        header.body = at_;
        return header;
    }

    // The header in the one form the importer reads as it is meant: plain names, '\n' between
    // lines, and "\r\n" after end_header for binary data, which the importer otherwise shortens
    // by a byte when it starts with a line feed.
    static std::string rewritten(const PlyHeader& header) {
        std::string out = "ply\nformat ";
        out += header.encoding == PlyEncoding::ascii           ? "ascii"
               : header.encoding == PlyEncoding::little_endian ? "binary_little_endian"
                                                                : "binary_big_endian";
        out += " 1.0\n";
        for (const PlyElement& element : header.elements) {
            out += "element " + element.name + " " + to_string(element.count) + "\n";
            for (const PlyProperty& property : element.properties) {
                out += "property ";
                if (property.count_type) out += "list " + std::string(property.count_type->name) + " ";
                out += std::string(property.type.name) + " " + property.name + "\n";
            }
        }
        out += header.encoding == PlyEncoding::ascii ? "end_header\n" : "end_header\r\n";
        return out;
    }

    void binary_data(const PlyHeader& header) {
        std::uint64_t at = header.body;
        for (const PlyElement& element : header.elements) {
            std::uint64_t fixed = 0;
            bool has_list = false;
            for (const PlyProperty& property : element.properties) {
                fixed += property.count_type ? property.count_type->size : property.type.size;
                has_list |= property.count_type.has_value();
            }
            if (fixed == 0 && element.count > 0) {
                fail("its element '" + element.name + "' declares " + to_string(element.count) +
                     " instances that take no bytes");
            }
            // Lists may be empty, so this is the least each instance takes.
            const std::uint64_t least = within(element, at, element.count, fixed, "instances of at least");
            if (!has_list) {
                at = least;
                continue;
            }
            for (std::uint64_t instance = 0; instance < element.count; ++instance) {
                for (const PlyProperty& property : element.properties) {
                    if (!property.count_type) {
                        at = within(element, at, 1, property.type.size);
                        continue;
                    }
                    const std::uint64_t items = list_count(element, at, *property.count_type,
                                                           header.encoding == PlyEncoding::big_endian);
                    at = within(element, within(element, at, 1, property.count_type->size), items, property.type.size);
                }
            }
        }
    }

    // One line per instance, in the importer's words: numbers separated by blanks, each read to
    // its end, a list count before exactly as many items. The importer reads a line short of
    // numbers from bytes of an earlier line, and a list's count from wherever its pointer stopped.
    void ascii_data(const PlyHeader& header) {
        at_ = header.body;
        for (const PlyElement& element : header.elements) {
            // The importer makes room for every instance first: each needs a line of its own.
            const std::uint64_t per_line = 2 * std::max<std::size_t>(1, element.properties.size());
            if (element.count > (data_.size() - at_ + 1) / per_line) {
                fail("its element '" + element.name + "' declares " + to_string(element.count) +
                     " instances of at least " + to_string(per_line) + " bytes each, but only " +
                     to_string(data_.size() - at_) + " bytes follow its header");
            }
            for (std::uint64_t instance = 0; instance < element.count; ++instance) {
                // The importer skips an empty line before the one it reads.
                next_line();
                if (line_.empty()) {
                    fail("instance " + to_string(instance) + " of its element '" + element.name + "' is an empty line");
                }
                if (!element.properties.empty()) ascii_instance(element, instance, Words(line_, " \t"));
            }
        }
    }

private:
    const std::filesystem::path& path_;
    std::string_view data_;
    std::size_t at_ = 0;
    std::string_view line_;

    [[noreturn]] void fail(const std::string& reason) const { refuse_mesh(path_, reason); }

    // The next line, ended by '\n' or "\r\n". The importer also ends lines at a lone '\r', a form
    // feed or a NUL and then skips bytes up to the next '\n'; and it reads a last line without
    // a line end on into bytes left from longer lines, which can lengthen a count written last.
    std::string_view next_line() {
        const std::size_t end = data_.find('\n', at_);
        if (end == std::string_view::npos) fail("its text ends without a line end before the data it declares");
        line_ = data_.substr(at_, end - at_);
        at_ = end + 1;
        if (line_.ends_with('\r')) line_.remove_suffix(1);
        if (line_.find_first_of(std::string_view("\r\f\0", 3)) != std::string_view::npos) {
            fail("a line of its text holds a carriage return, a form feed or a NUL byte");
        }
        return line_;
    }

    std::uint64_t count(std::string_view word, const std::string& what) const {
        if (word.empty() || word.size() > 10 || word.find_first_not_of("0123456789") != std::string_view::npos ||
            std::stoull(std::string(word)) > std::numeric_limits<std::uint32_t>::max()) {
            fail("its " + what + " has the count '" + std::string(word) + "'");
        }
        return std::stoull(std::string(word));
    }

    PlyProperty property(const std::vector<std::string_view>& words) const {
        const auto type = [&](std::string_view name) {
            const auto found = ply_type(name);
            if (!found) fail("its property type '" + std::string(name) + "' is none of those read");
            return *found;
        };
        if (words.size() == 5 && words[1] == "list") {
            const PlyType count_type = type(words[2]);
            if (!count_type.is_integer) {
                fail("its list '" + std::string(words[4]) + "' is counted by a " + std::string(count_type.name));
            }
            return {std::string(words[4]), type(words[3]), count_type};
        }
        if (words.size() != 3) fail("its header line '" + std::string(text::trim(line_)) + "' is not understood");
        return {std::string(words[2]), type(words[1]), std::nullopt};
    }

    // `at` moved past `count` values of `size` bytes, which must lie inside the data.
    std::uint64_t within(const PlyElement& element, std::uint64_t at, std::uint64_t count, std::uint64_t size,
                         const char* what = "values of") const {
        if (size != 0 && count > (data_.size() - std::min<std::uint64_t>(at, data_.size())) / size) {
            fail("its element '" + element.name + "' declares " + to_string(count) + " " + what + " " +
                 to_string(size) +
                 " bytes from byte " + to_string(at) + " on, but the file has " + to_string(data_.size()));
        }
        return at + count * size;
    }

    std::uint64_t list_count(const PlyElement& element, std::uint64_t at, const PlyType& type, bool big_endian) const {
        if (at + type.size > data_.size()) within(element, at, 1, type.size);
        unsigned char bytes[4] = {};
        std::memcpy(bytes, data_.data() + at, type.size);
        std::uint64_t value = 0;
        for (unsigned i = 0; i < type.size; ++i) {
            value |= std::uint64_t{bytes[big_endian ? type.size - 1 - i : i]} << (8 * i);
        }
        // A negative count is a huge one to the importer.
        if (type.is_signed && (value >> (8 * type.size - 1)) != 0) {
            fail("a list of its element '" + element.name + "' at byte " + to_string(at) + " has a negative count");
        }
        return value;
    }

    void ascii_instance(const PlyElement& element, std::uint64_t instance, Words words) {
        const auto where = [&] { return "instance " + to_string(instance) + " of its element '" + element.name + "'"; };
        for (const PlyProperty& property : element.properties) {
            std::uint64_t items = 1;
            std::string_view declared;
            if (property.count_type) {
                const auto word = words.next();
                if (!word || !is_number(*word, *property.count_type)) {
                    fail(where() + " has no count for its list '" + property.name + "'");
                }
                declared = *word;
                items = declared.size() > 10 || declared.starts_with('-') ? std::numeric_limits<std::uint64_t>::max()
                                                                          : std::stoull(std::string(declared));
            }
            for (std::uint64_t item = 0; item < items; ++item) {
                const auto word = words.next();
                if (!word && property.count_type) {
                    fail(where() + " declares a list of " + std::string(declared) + " items, but its line holds " +
                         to_string(item) + " numbers after it");
                }
                if (!word || !is_number(*word, property.type)) {
                    fail(where() + " holds '" + std::string(word.value_or("")) + "' where a number of type " +
                         std::string(property.type.name) + " belongs");
                }
            }
        }
        if (words.next()) fail(where() + " holds more numbers than its properties");
    }

    // Whether the importer's number reader takes all of `word` as one value of the type.
    static bool is_number(std::string_view word, const PlyType& type) {
        if (type.is_integer) {
            if (type.is_signed && (word.starts_with('-') || word.starts_with('+'))) word.remove_prefix(1);
            return !word.empty() && word.find_first_not_of("0123456789") == std::string_view::npos;
        }
        if (word.starts_with('-') || word.starts_with('+')) word.remove_prefix(1);
        if (text::equal_ignoring_case(word, "nan") || text::equal_ignoring_case(word, "inf") ||
            text::equal_ignoring_case(word, "infinity")) {
            return true;
        }
        // digits, then optionally '.' and digits, then optionally an exponent
        std::size_t at = word.find_first_not_of("0123456789");
        const std::size_t whole = std::min(at, word.size());
        if (at < word.size() && word[at] == '.') {  // the reader takes a point only before a digit
            const std::size_t end = std::min(word.find_first_not_of("0123456789", at + 1), word.size());
            if (end == at + 1) return false;
            at = end;
        } else if (whole == 0) {
            return false;
        }
        if (at < word.size() && (word[at] == 'e' || word[at] == 'E')) {
            ++at;
            if (at < word.size() && (word[at] == '-' || word[at] == '+')) ++at;
            const std::size_t end = std::min(word.find_first_not_of("0123456789", at), word.size());
            if (end == at) return false;
            at = end;
        }
        return at >= word.size();
    }
};

}  // namespace

ScreenedMesh screen_ply(const std::filesystem::path& path, std::string_view data) {
    PlyScreen screen(path, data);
    const PlyHeader header = screen.header();
    if (header.encoding == PlyEncoding::ascii) {
        screen.ascii_data(header);
    } else {
        screen.binary_data(header);
    }
    return {MeshFormat::ply, PlyScreen::rewritten(header), header.body};
}

}  // namespace kestro::detail
