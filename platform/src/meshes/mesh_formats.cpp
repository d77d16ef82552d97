/*
 * Reads binary STL and OFF files into a ReadMesh: vertex positions, a flat list of corners, and
 * the running end of each face within that list. Binary STL is copied facet by facet, and each
 * triangle gets three vertices of its own. For OFF, OffText walks the file line by line and drops
 * comments. read_off_header takes the keyword and the counts, then read_off reads exactly that
 * many vertex lines and then that many face lines. Every mismatch ends in refuse_mesh, naming the
 * vertex or face.
 */
#include "meshes/mesh_formats.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "core/text.hpp"
#include "meshes/mesh_screening.hpp"

namespace kestro::detail {

using std::to_string;

// ---- Binary STL ----

bool is_binary_stl(std::string_view data) {
    // A file shorter than the 80-byte header plus the 4-byte count cannot hold a count, so the
    // size is checked before the copy reads bytes 80 to 83.
    if (data.size() < 84) return false;
    std::uint32_t count = 0;
    std::memcpy(&count, data.data() + 80, sizeof count);
    // Widening to 64 bits keeps 50 times the count from wrapping; for example, a count of 2 needs
    // exactly 84 + 100 = 184 bytes.
    return 84 + 50 * std::uint64_t{count} == data.size();
}

// Expects is_binary_stl to have held, so every facet's 50 bytes lie inside data; no bounds are
// checked here.
ReadMesh read_binary_stl(const std::filesystem::path&, std::string_view data) {
    std::uint32_t count = 0;
    std::memcpy(&count, data.data() + 80, sizeof count);
    ReadMesh mesh;
    mesh.vertices.resize(3 * std::size_t{count});
    mesh.corners.resize(3 * std::size_t{count});
    mesh.face_ends.resize(count);
    // Offset 84 + 50t + 12 skips the facet's normal, and the 36 bytes fill the three float triples
    // of vertices 3t to 3t+2.
    for (std::uint32_t t = 0; t < count; ++t) {
        // Each facet: a normal, three corners of three 32-bit floats (little-endian, as the
        // machines this runs on), two bytes of attributes.
        std::memcpy(mesh.vertices[3 * std::size_t{t}].data(), data.data() + 84 + 50 * std::size_t{t} + 12, 36);
        // Corners are not joined: triangle 2 uses vertices 6, 7 and 8, and face_ends[2] is 9.
        for (std::uint32_t k = 0; k < 3; ++k) mesh.corners[3 * std::size_t{t} + k] = 3 * t + k;
        mesh.face_ends[t] = 3 * (t + 1);
    }
    return mesh;
}

// ---- OFF ----

namespace {

class OffText {
public:
    OffText(const std::filesystem::path& path, std::string_view data) : path_(path), data_(data) {
        // Stripping the mark lets the keyword check see the letters at the very start.
        if (data_.starts_with("\xEF\xBB\xBF")) data_.remove_prefix(3);  // a UTF-8 byte order mark
    }

    // Callers rely on this never returning, for example dereferencing a checked optional right
    // after the test.
    [[noreturn]] void fail(const std::string& reason) const { refuse_mesh(path_, reason); }

    // Moves to the next line that holds more than blanks and a comment; words() gives its words,
    // without the comment.
    bool next_line() {
        while (at_ < data_.size()) {
            std::size_t end = data_.find('\n', at_);
            if (end == std::string_view::npos) end = data_.size();
            std::string_view line = data_.substr(at_, end - at_);
            // When the last line has no newline, at_ becomes size + 1 and the loop ends.
            at_ = end + 1;
            line = line.substr(0, line.find('#'));
            // A throwaway Words probes for a first word, so words_ starts at the beginning of the
            // line.
            if (Words(line).next()) {
                words_ = Words(line);
                return true;
            }
        }
        // After the last line, words() yields nothing.
        words_ = Words({});
        return false;
    }

    Words& words() { return words_; }

    // Signs and trailing letters are refused: "-1" and "3a" both give nullopt.
    static std::optional<std::uint64_t> whole_number(std::string_view word) {
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
        if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
        return value;
    }

    static std::optional<double> number(std::string_view word) {
        // from_chars takes no leading '+', so "+1.5" is read as 1.5 once it is removed.
        if (word.starts_with('+')) word.remove_prefix(1);
        double value = 0.0;
        const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
        // Out of range: the importer reads an infinity (or zero), which the finite check names.
        if (error == std::errc::result_out_of_range) return std::strtod(std::string(word).c_str(), nullptr);
        if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
        return value;
    }

private:
    const std::filesystem::path& path_;
    std::string_view data_;
    std::size_t at_ = 0;
    // The words left on the current line; each next() consumes one, and the header and the vertex
    // reads share this cursor.
    Words words_{{}};
};

struct OffHeader {
    std::size_t values = 3;  // numbers a vertex line starts with
    // Set by a '4' prefix, which adds a fourth value that the others are divided by.
    bool homogeneous = false;
    std::uint32_t vertices = 0, faces = 0;
};

// The keyword, when the first word is one, and the counts after it, on as many lines as they take.
OffHeader read_off_header(OffText& text) {
    OffHeader header;
    if (!text.next_line()) text.fail("its OFF text is empty");
    // Collections of models write the first number against the keyword: "OFF8 12 0".
    std::string_view pending;
    // Hands back any text glued after the keyword first, then words across as many lines as
    // needed, and fails when the text ends.
    const auto next_word = [&]() -> std::string_view {
        if (!pending.empty()) return std::exchange(pending, {});
        while (true) {
            if (const auto word = text.words().next()) return *word;
            if (!text.next_line()) text.fail("its OFF header ends before its counts of vertices, faces and edges");
        }
    };
    const std::string_view first = next_word();
    std::string_view keyword = first;
    const auto take = [&](std::string_view prefix) {
        const bool found = keyword.starts_with(prefix);
        if (found) keyword.remove_prefix(prefix.size());
        return found;
    };
    // The prefixes are optional but only in this order; "CSTOFF" takes the 'C' and then finds no
    // "OFF", so it is read as a count and refused.
    take("ST"), take("C"), take("N");
    header.homogeneous = take("4");
    const bool dimension = take("n");
    if (take("OFF")) {
        // Text glued after the keyword becomes the next word: "OFF8" gives 8 vertices, and "nOFF2"
        // gives 2 coordinates.
        pending = keyword;
        if (dimension) {
            const std::string_view given = next_word();
            const auto value = OffText::whole_number(given);
            if (!value || *value < 1 || *value > 3) {
                text.fail("its nOFF header gives '" + std::string(given) + "' coordinates per vertex; 1, 2 or 3 are read");
            }
            header.values = *value;
        }
    } else {
        // A bare first count of "4" would set homogeneous through take("4"), so it is cleared
        // here.
        header.homogeneous = false;  // no keyword: the letters were no header
        pending = first;
    }
    // 4nOFF with dimension 2 reads three values per vertex, and 4OFF reads four.
    if (header.homogeneous) ++header.values;
    // The edge count is read and range-checked but not kept.
    std::uint64_t counts[3] = {};
    for (std::uint64_t& count : counts) {
        const std::string_view given = next_word();
        const auto value = OffText::whole_number(given);
        if (!value || *value > std::numeric_limits<std::uint32_t>::max()) {
            text.fail("its OFF header has '" + std::string(given) + "' where a count of vertices, faces or edges belongs");
        }
        count = *value;
    }
    // Only words left on the line of the last count are checked; the next line is a vertex.
    if (const auto extra = text.words().next()) {
        text.fail("its OFF header holds '" + std::string(*extra) + "' after its counts");
    }
    header.vertices = static_cast<std::uint32_t>(counts[0]);
    header.faces = static_cast<std::uint32_t>(counts[1]);
    return header;
}

}  // namespace

ReadMesh read_off(const std::filesystem::path& path, std::string_view data) {
    OffText text(path, data);
    const OffHeader header = read_off_header(text);
    ReadMesh mesh;
    // Each vertex and face takes a line of two bytes at least; a count beyond that finds the text
    // ending first.
    mesh.vertices.reserve(std::min<std::size_t>(header.vertices, data.size() / 2));
    for (std::uint32_t v = 0; v < header.vertices; ++v) {
        if (!text.next_line()) {
            text.fail("its OFF text ends after " + to_string(v) + " of its " + to_string(header.vertices) + " vertices");
        }
        // Unread coordinates stay 0 and w stays 1, so a 2-dimensional vertex "1 2" becomes (1, 2,
        // 0).
        double values[4] = {0.0, 0.0, 0.0, 1.0};
        for (std::size_t i = 0; i < header.values; ++i) {
            const auto word = text.words().next();
            if (!word) {
                text.fail("its vertex " + to_string(v) + " holds " + to_string(i) + " numbers, not the " +
                          to_string(header.values) + " of its coordinates");
            }
            const auto value = OffText::number(*word);
            if (!value) text.fail("its vertex " + to_string(v) + " holds '" + std::string(*word) + "' where a number belongs");
            // The last homogeneous value goes to slot 3: for 4nOFF with dimension 2, "2 4 2"
            // becomes (1, 2, 0).
            values[header.homogeneous && i + 1 == header.values ? 3 : i] = *value;
        }
        const double w = values[3];
        mesh.vertices.push_back({static_cast<float>(values[0] / w), static_cast<float>(values[1] / w),
                                 static_cast<float>(values[2] / w)});
    }
    mesh.face_ends.reserve(std::min<std::size_t>(header.faces, data.size() / 2));
    for (std::uint32_t f = 0; f < header.faces; ++f) {
        if (!text.next_line()) {
            text.fail("its OFF text ends after " + to_string(f) + " of its " + to_string(header.faces) + " faces");
        }
        // next_line only stops on a line with a word, so this dereference holds.
        const std::string_view first = *text.words().next();
        const auto corners = OffText::whole_number(first);
        if (!corners) text.fail("its face " + to_string(f) + " starts with '" + std::string(first) + "', not a count of corners");
        // What follows the corners (a colour) is not read.
        for (std::uint64_t i = 0; i < *corners; ++i) {
            const auto word = text.words().next();
            if (!word) {
                text.fail("its face " + to_string(f) + " declares " + to_string(*corners) + " corners, but its line holds " +
                          to_string(i) + " numbers after that");
            }
            const auto vertex = OffText::whole_number(*word);
            // Vertex numbers start at zero and must be below the count; with 8 vertices, 8 is
            // refused.
            if (!vertex || *vertex >= header.vertices) {
                text.fail("its face " + to_string(f) + " has '" + std::string(*word) + "' where the number of one of its " +
                          to_string(header.vertices) + " vertices belongs");
            }
            mesh.corners.push_back(static_cast<std::uint32_t>(*vertex));
        }
        // Each end is the running total of corners, so a triangle followed by a quad gives ends 3
        // and 7.
        mesh.face_ends.push_back(static_cast<std::uint32_t>(mesh.corners.size()));
    }
    return mesh;
}

}  // namespace kestro::detail
