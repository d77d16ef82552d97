// The JSON document and the table text of a trajectory, and its files.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "io/read_file.hpp"
#include "io/replace_file.hpp"
#include "kestro/core/error.hpp"
#include "kestro/scene/trajectory.hpp"

namespace kestro {

namespace {

using nlohmann::json;

// Every error in this file goes through here, as a KestroError in category "trajectory" with the
// operation name before the message.
[[noreturn]] void fail(const char* operation, const std::string& message) {
    throw KestroError("trajectory", std::string(operation) + ": " + message);
}

// The shortest text that reads back as the same double, always with a point or an exponent so
// that every JSON reader takes it for a float (and -0.0 keeps its sign).
void write_number(std::string& out, double value, const char* field) {
    // NaN and infinities have no JSON form, so the whole document is refused rather than written
    // with a token no reader accepts.
    if (!std::isfinite(value)) {
        fail("to_json", std::string("a value in ") + field + " is not finite; JSON cannot hold it.");
    }
    char buffer[32];
    // to_chars without a format gives the shortest text that reads back to the same double; 32
    // bytes hold the longest such form.
    const char* end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    out.append(text);
    // Adds a point only when neither a point nor an exponent appears: 1.0 comes out as "1" and
    // becomes "1.0", -0.0 becomes "-0.0", and 1e+20 keeps its exponent unchanged.
    if (text.find_first_of(".e") == std::string_view::npos) {
        out.append(".0");
    }
}

void write_text(std::string& out, const std::string& value, const char* field) {
    try {
        // nlohmann quotes and escapes the text and throws on invalid UTF-8, which is turned into a
        // trajectory error naming the field.
        out.append(json(value).dump());
    } catch (const json::exception&) {
        fail("to_json", std::string("the ") + field + " is not valid UTF-8.");
    }
}

void write_numbers(std::string& out, const std::vector<double>& values, const char* field) {
    out.push_back('[');
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) {
            out.push_back(',');
        }
        write_number(out, values[i], field);
    }
    out.push_back(']');
}

void write_rows(std::string& out, const std::vector<Config>& rows, const char* field) {
    out.push_back('[');
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) {
            out.push_back(',');
        }
        write_numbers(out, rows[i], field);
    }
    out.push_back(']');
}

// A strict reader of the trajectory document (RFC 8259 JSON) that fills the trajectory in one
// pass. Numbers go through std::from_chars, which reads the shortest form back exactly; texts go
// through nlohmann, which checks escapes and UTF-8.
class DocumentReader {
public:
    // Holds the start for error offsets, the read position and the end; the text must outlive the
    // reader.
    explicit DocumentReader(std::string_view text) : begin_(text.data()), p_(text.data()), end_(p_ + text.size()) {}

    Trajectory read() {
        Trajectory trajectory;
        // Each flag records that its key appeared; a repeated key is read again, and its later
        // value wins.
        bool has_dofs = false, has_duration = false, has_times = false;
        bool has_positions = false, has_velocities = false, has_accelerations = false;
        expect('{', "the document must be a JSON object");
        if (!consume('}')) {
            do {
                const std::string key = read_text("a key is expected");
                expect(':', "expected ':'");
                if (key == "id") {
                    trajectory.id = read_text("\"id\" must be a text");
                } else if (key == "motion") {
                    trajectory.motion = read_text("\"motion\" must be a text");
                } else if (key == "degrees_of_freedom") {
                    trajectory.degrees_of_freedom = read_count();
                    has_dofs = true;
                } else if (key == "duration") {
                    trajectory.duration = read_number("duration");
                    has_duration = true;
                } else if (key == "times") {
                    trajectory.times = read_numbers("times");
                    has_times = true;
                } else if (key == "positions") {
                    trajectory.positions = read_rows("positions");
                    has_positions = true;
                } else if (key == "velocities") {
                    trajectory.velocities = read_rows("velocities");
                    has_velocities = true;
                } else if (key == "accelerations") {
                    trajectory.accelerations = read_rows("accelerations");
                    has_accelerations = true;
                } else {
                    // Unknown keys are still checked as JSON and then skipped, so a document with
                    // extra fields reads while a malformed one fails.
                    skip_value(0);
                }
            } while (consume(','));
            expect('}', "expected ',' or '}'");
        }
        skip_space();
        if (p_ != end_) {
            error("unexpected text after the document");
        }
        // Presence is checked after the whole text is parsed, so a syntax error is reported before
        // a missing key; id and motion may be absent and keep their defaults.
        const std::pair<bool, const char*> required[] = {
            {has_dofs, "degrees_of_freedom"}, {has_duration, "duration"},     {has_times, "times"},
            {has_positions, "positions"},     {has_velocities, "velocities"}, {has_accelerations, "accelerations"}};
        for (const auto& [present, key] : required) {
            if (!present) {
                fail("from_json", std::string("the document has no \"") + key + "\".");
            }
        }
        return trajectory;
    }

private:
    static constexpr int max_depth = 256;

    const char* begin_;
    const char* p_;
    const char* end_;

    [[noreturn]] void error(const std::string& what) const {
        // The offset counts bytes from the start of the text to where reading stopped, so the
        // message points at the offending token.
        fail("from_json", what + " at byte " + std::to_string(p_ - begin_) + ".");
    }

    void skip_space() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) {
            ++p_;
        }
    }

    // Skips whitespace first, then takes c only if it comes next; on false the position stays
    // after the whitespace.
    bool consume(char c) {
        skip_space();
        if (p_ != end_ && *p_ == c) {
            ++p_;
            return true;
        }
        return false;
    }

    void expect(char c, const char* what) {
        if (!consume(c)) {
            error(what);
        }
    }

    bool digit() const { return p_ != end_ && *p_ >= '0' && *p_ <= '9'; }

    std::string read_text(const char* expected) {
        skip_space();
        const char* start = p_;
        if (p_ == end_ || *p_ != '"') {
            error(expected);
        }
        // Finds the closing quote, stepping over each backslash and the character it escapes so
        // that an escaped quote does not end the text; validation is left to the parse below.
        for (++p_; p_ != end_ && *p_ != '"'; ++p_) {
            if (*p_ == '\\' && p_ + 1 != end_) {
                ++p_;
            }
        }
        if (p_ == end_) {
            error("a text is not closed");
        }
        ++p_;
        try {
            // The quoted span, quotes included, is parsed by nlohmann as a JSON string, which
            // checks escapes, control characters and UTF-8 and decodes them.
            return json::parse(start, p_).get<std::string>();
        } catch (const json::exception&) {
            // Moves back to the opening quote so that the error offset names where the bad text
            // begins.
            p_ = start;
            error("a text is not valid (bad escape, control character or UTF-8)");
        }
    }

    // The span of one JSON number.
    std::string_view number_token() {
        skip_space();
        const char* start = p_;
        if (p_ != end_ && *p_ == '-') {
            ++p_;
        }
        // A leading 0 ends the integer part, because JSON forbids leading zeros: in "012" the
        // token is "0", and the 1 that follows then fails the next expect.
        if (p_ != end_ && *p_ == '0') {
            ++p_;
        } else if (digit()) {
            while (digit()) ++p_;
        } else {
            // Moves back to the start so that the offset points at the token that is not a number.
            p_ = start;
            error("a number is expected");
        }
        if (p_ != end_ && *p_ == '.') {
            ++p_;
            if (!digit()) error("a number has no digits after its point");
            while (digit()) ++p_;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (!digit()) error("a number has no exponent digits");
            while (digit()) ++p_;
        }
        // The token follows the JSON number grammar, e.g. "-1.5e3"; a plus sign, inf or nan never
        // reach from_chars.
        return {start, static_cast<std::size_t>(p_ - start)};
    }

    double read_number(const char* key) {
        const std::string_view token = number_token();
        double value = 0.0;
        const auto [end, code] = std::from_chars(token.data(), token.data() + token.size(), value);
        // The grammar is already checked, so the only failure left is a value beyond a double's
        // range, such as 1e400.
        if (code != std::errc() || end != token.data() + token.size()) {
            error(std::string("a number in \"") + key + "\" is out of the range of a double");
        }
        return value;
    }

    std::size_t read_count() {
        const std::string_view token = number_token();
        std::uint64_t value = 0;
        // Only a plain non-negative integer parses fully: "3.0" stops at the point, "-1" fails,
        // and 18446744073709551616 is out of range.
        const auto [end, code] = std::from_chars(token.data(), token.data() + token.size(), value);
        if (code != std::errc() || end != token.data() + token.size()) {
            error("\"degrees_of_freedom\" must be a whole number from 0 to 2^64 - 1");
        }
        return static_cast<std::size_t>(value);
    }

    std::vector<double> read_numbers(const char* key) {
        std::vector<double> values;
        expect('[', (std::string("\"") + key + "\" must be a list of numbers").c_str());
        if (consume(']')) {
            return values;
        }
        do {
            values.push_back(read_number(key));
        } while (consume(','));
        expect(']', "expected ',' or ']'");
        return values;
    }

    std::vector<Config> read_rows(const char* key) {
        std::vector<Config> rows;
        expect('[', (std::string("\"") + key + "\" must be a list of lists of numbers").c_str());
        if (consume(']')) {
            return rows;
        }
        do {
            // Each row is read as its own number list; rows may differ in length here.
            rows.push_back(read_numbers(key));
        } while (consume(','));
        expect(']', "expected ',' or ']'");
        return rows;
    }

    void skip_literal(std::string_view word) {
        // Checks the remaining length first, so a cut-off word such as "tru" at the end is refused
        // without reading past end_.
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) {
            error("an unknown value");
        }
        p_ += word.size();
    }

    // A value under a key this document does not use: checked, then passed over.
    void skip_value(int depth) {
        // Bounds the recursion so that a deeply nested unused value cannot exhaust the stack; the
        // top value under a key starts at depth 0.
        if (depth > max_depth) {
            error("values are nested too deeply");
        }
        skip_space();
        if (p_ == end_) {
            error("a value is expected");
        }
        switch (*p_) {
            case '{':
                ++p_;
                if (consume('}')) return;
                do {
                    read_text("a key is expected");
                    expect(':', "expected ':'");
                    skip_value(depth + 1);
                } while (consume(','));
                expect('}', "expected ',' or '}'");
                return;
            case '[':
                ++p_;
                if (consume(']')) return;
                do {
                    skip_value(depth + 1);
                } while (consume(','));
                expect(']', "expected ',' or ']'");
                return;
            case '"': read_text("a text is expected"); return;
            case 't': return skip_literal("true");
            case 'f': return skip_literal("false");
            case 'n': return skip_literal("null");
            // Anything else must be a number; number_token raises "a number is expected" for any
            // other first character.
            default: number_token();
        }
    }
};

void append_fixed(std::string& out, double value, std::size_t width) {
    // Room for the largest double in fixed notation.
    char buffer[400];
    // NaN of either sign prints as "nan"; infinities keep their sign.
    std::string_view text = "nan";
    if (std::isfinite(value)) {
        // Uses four decimals in fixed notation, so 1.5 becomes "1.5000"; the 400-byte buffer fits
        // even the largest finite double, with its 309 integer digits.
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4).ptr;
        text = std::string_view(buffer, static_cast<std::size_t>(end - buffer));
    } else if (std::isinf(value)) {
        text = value > 0 ? "inf" : "-inf";
    }
    // Right-aligns within width: "1.5000" gets 5 spaces for width 11; longer text is not cut and
    // shifts the rest of the row.
    if (text.size() < width) {
        out.append(width - text.size(), ' ');
    }
    out.append(text);
}

}  // namespace

std::string Trajectory::to_json() const {
    std::string out;
    // Counts every number to size the reserve at about 24 characters each, plus 128 for keys and
    // texts, so appending seldom reallocates.
    std::size_t numbers = times.size();
    for (const auto* rows : {&positions, &velocities, &accelerations}) {
        for (const Config& row : *rows) {
            numbers += row.size();
        }
    }
    out.reserve(128 + numbers * 24);
    out.append("{\"id\":");
    write_text(out, id, "id");
    out.append(",\"motion\":");
    write_text(out, motion, "motion");
    out.append(",\"degrees_of_freedom\":");
    // Written as a plain integer with no ".0", because read_count refuses a point or an exponent.
    out.append(std::to_string(degrees_of_freedom));
    out.append(",\"duration\":");
    write_number(out, duration, "duration");
    out.append(",\"times\":");
    write_numbers(out, times, "times");
    out.append(",\"positions\":");
    write_rows(out, positions, "positions");
    out.append(",\"velocities\":");
    write_rows(out, velocities, "velocities");
    out.append(",\"accelerations\":");
    write_rows(out, accelerations, "accelerations");
    out.push_back('}');
    return out;
}

Trajectory Trajectory::from_json(const std::string& text) { return DocumentReader(text).read(); }

Trajectory Trajectory::from_json_file(const std::filesystem::path& file) {
    // Uses read_file's default limit of max_document_bytes, so an oversized or non-regular file is
    // refused with read_file's clause appended.
    const auto text = detail::read_file(file);
    if (!text) {
        fail("from_json_file", "cannot read " + file.string() + ": " + text.error() + ".");
    }
    return from_json(*text);
}

// A failed write must not cost the caller the file it replaces: write beside it, then rename.
void Trajectory::to_json_file(const std::filesystem::path& file) const {
    // The category and operation match this file's own errors, so a write failure reads like the
    // others.
    detail::replace_file(file, to_json(), "trajectory", "to_json_file");
}

// A header, then one row per step: its index, its time and its joint positions, four decimals.
// Without steps nothing backs the joint columns but the declared count, so the header then names
// at most max_unbacked_columns of them, the last joint after an ellipsis.
std::string Trajectory::as_table() const {
    check_consistent("as_table");
    constexpr std::size_t max_unbacked_columns = 1000;
    const auto append_column = [](std::string& out, const std::string& text) {
        // Each column is at least 12 wide: the name is padded to 12, or gets one space when it is
        // longer.
        out.append(text.size() < 12 ? 12 - text.size() : 1, ' ');
        out.append(text);
    };
    // The six-wide step and eleven-wide time headers match the row layout below, where every joint
    // value takes a space plus eleven characters.
    std::string out = "  step   time [s]";
    const bool cut = times.empty() && degrees_of_freedom > max_unbacked_columns;
    // For example, no steps and 5000 joints name q1 to q999, then "...", then q5000; with steps,
    // every joint is named.
    const std::size_t named = cut ? max_unbacked_columns - 1 : degrees_of_freedom;
    for (std::size_t joint = 0; joint < named; ++joint) {
        append_column(out, "q" + std::to_string(joint + 1));
    }
    if (cut) {
        append_column(out, "...");
        append_column(out, "q" + std::to_string(degrees_of_freedom));
    }
    out.push_back('\n');
    for (std::size_t step = 0; step < times.size(); ++step) {
        const std::string index = std::to_string(step);
        out.append(index.size() < 6 ? 6 - index.size() : 0, ' ');
        out.append(index);
        append_fixed(out, times[step], 11);
        // One positions row is read per entry of times, so positions must have at least as many
        // rows as times.
        for (double value : positions[step]) {
            out.push_back(' ');
            append_fixed(out, value, 11);
        }
        out.push_back('\n');
    }
    return out;
}

}  // namespace kestro
