/*
 * Checks a URDF text before urdfdom reads it. It reports, per link, the first <collision> element
 * urdfdom would drop or read differently, and the first joint whose origin or axis it cannot read.
 * The text is parsed with pugixml keeping raw attribute values. `decoded` turns each value into
 * what urdfdom's parser would hand over, and urdfdom's own readers (strToDouble, Vector3::init)
 * then judge it, with a finiteness check added. Both public functions parse the text themselves
 * and share no state.
 */
#include "io/urdf_screen.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <exception>
#include <iterator>
#include <utility>
#include <vector>

#include <pugixml.hpp>
// urdfdom's own readers of numbers and vectors, so that the screen takes exactly what it takes.
#include <urdf_model/pose.h>
#include <urdf_model/utils.h>

namespace kestro::detail {

namespace {

using Fault = std::optional<std::string>;

// The Char production of XML 1.0: tab, newline, carriage return and the ranges that leave out the
// surrogates, U+FFFE and U+FFFF.
bool is_xml_char(std::uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Standard UTF-8 encoding; callers pass only code points up to U+10FFFF, so four bytes always
// suffice. Example: U+00E9 takes the two-byte branch, giving 0xC3 0xA9.
void append_utf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The code point of a character reference's digits ("65", "x41"), or nothing past U+10FFFF.
std::optional<std::uint32_t> code_point(std::string_view digits) {
    // Only a lowercase 'x' marks hex; "X41" fails because 'X' is then not a decimal digit.
    const bool hex = digits.starts_with('x');
    if (hex) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint32_t code = 0;
    for (const char d : digits) {
        int value = -1;
        if (d >= '0' && d <= '9') value = d - '0';
        if (hex && d >= 'a' && d <= 'f') value = d - 'a' + 10;
        if (hex && d >= 'A' && d <= 'F') value = d - 'A' + 10;
        if (value < 0) return std::nullopt;
        code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(value);
        // Checked after every digit, so `code` is at most 0x10FFFF before the next multiply and
        // the uint32 can never wrap.
        if (code > 0x10FFFF) return std::nullopt;
    }
    return code;
}

// An attribute value as urdfdom's XML parser hands it over, its references replaced. A reference
// to no character gives that reference instead: the parser would write &#0; (and the like) as a
// NUL, which ends the value there.
std::expected<std::string, std::string> decoded(std::string_view raw) {
    static constexpr std::pair<std::string_view, char> named[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    std::size_t at = 0;
    while (at < raw.size()) {
        std::size_t end = at;
        // `end` moves past `at` only for "&#", scanning letters and digits so that a malformed
        // reference such as "&#zz;" still reaches `code_point` and is refused.
        if (raw.substr(at).starts_with("&#")) {
            end = at + 2;
            while (end < raw.size() && std::isalnum(static_cast<unsigned char>(raw[end]))) ++end;
        }
        // Without a closing ';' the "&#" is not treated as a reference and falls through to the
        // named lookup, which keeps the '&' as text.
        if (end > at && end < raw.size() && raw[end] == ';') {
            const std::string_view reference = raw.substr(at, end + 1 - at);
            const auto code = code_point(reference.substr(2, reference.size() - 3));
            // "&#0;" ends here: 0 is no XML character, so the reference itself becomes the error.
            // "&#;" has no digits and is refused the same way.
            if (!code || !is_xml_char(*code)) return std::unexpected(std::string(reference));
            append_utf8(out, *code);
            // Example: "a&#x41;b" appends 'A' here and resumes at 'b', giving "aAb".
            at = end + 1;
            continue;
        }
        const auto* entity = std::find_if(std::begin(named), std::end(named),
                                          [&](const auto& e) { return raw.substr(at).starts_with(e.first); });
        if (entity == std::end(named)) {
            out += raw[at++];  // a lone '&' stays, as the parser keeps it
        } else {
            out += entity->second;
            at += entity->first.size();
        }
    }
    return out;
}

// A value as written, cut short for a message.
std::string shown(std::string_view raw) {
    // A 70-character value becomes its first 60 characters followed by "...".
    constexpr std::size_t longest = 60;
    return raw.size() <= longest ? std::string(raw) : std::string(raw.substr(0, longest)) + "...";
}

enum class Value { name, number, three_numbers };

// The fault of attribute `name` of `element` as urdfdom would read it (nothing when it is fine,
// or absent and not `required`).
Fault attribute_fault(const pugi::xml_node& element, const char* name, Value kind, bool required) {
    const pugi::xml_attribute attribute = element.attribute(name);
    const std::string tag = element.name();
    // An optional attribute that is absent is no fault: the caller's reading applies nothing.
    if (!attribute) return required ? Fault("<" + tag + "> has no " + name) : std::nullopt;
    // The message quotes the value as written, before any reference is replaced.
    const std::string in = "in <" + tag + " " + name + "=\"" + shown(attribute.value()) + "\">, " + name;
    const auto text = decoded(attribute.value());
    if (!text) return in + " holds " + shown(text.error()) + ", which is no character an XML file may hold";
    try {
        switch (kind) {
            case Value::name: return std::nullopt;
            case Value::number:
                // NaN and infinities parse but are still refused, so "inf" and "nan" fail here.
                if (std::isfinite(urdf::strToDouble(text->c_str()))) return std::nullopt;
                break;
            case Value::three_numbers: {
                urdf::Vector3 v;
                // A value urdfdom cannot read arrives as an exception, which lands in the catch
                // below.
                v.init(*text);
                if (std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) return std::nullopt;
                break;
            }
        }
    } catch (const std::exception&) {
        // urdfdom refuses the value: the fault below.
    }
    // `Value::name` never gets here, since it returns once decoding succeeds.
    return in +
           (kind == Value::number ? " is not a finite number" : " is not three finite numbers separated by spaces");
}

// With no `name`, every element child is returned in document order.
std::vector<pugi::xml_node> child_elements(const pugi::xml_node& parent, const char* name = nullptr) {
    std::vector<pugi::xml_node> found;
    for (const pugi::xml_node child : parent.children()) {
        if (child.type() == pugi::node_element && (name == nullptr || std::string_view(child.name()) == name)) {
            found.push_back(child);
        }
    }
    return found;
}

// Why urdfdom would drop this <collision> element, or read less of it than it holds.
Fault collision_fault(const pugi::xml_node& collision) {
    // urdfdom reads the first <origin>, the first <geometry> and the first shape in it.
    for (const char* part : {"origin", "geometry"}) {
        if (child_elements(collision, part).size() > 1) {
            return std::string("it has more than one <") + part + ">, and all but the first would be ignored";
        }
    }
    // `child` gives the first <origin>, the one urdfdom reads.
    if (const pugi::xml_node origin = collision.child("origin")) {
        for (const char* name : {"xyz", "rpy"}) {
            if (Fault fault = attribute_fault(origin, name, Value::three_numbers, false)) return fault;
        }
    }
    const pugi::xml_node geometry = collision.child("geometry");
    if (!geometry) return "it has no <geometry>";
    const std::vector<pugi::xml_node> shapes = child_elements(geometry);
    if (shapes.empty()) return "its <geometry> holds no shape";
    // Example: <box/><sphere/><mesh/> gives "holds 3 shapes (<box>, <sphere>, ...)".
    if (shapes.size() > 1) {
        return "its <geometry> holds " + std::to_string(shapes.size()) + " shapes (<" + shapes[0].name() + ">, <" +
               shapes[1].name() + ">" + (shapes.size() > 2 ? ", ..." : "") +
               "), and all but the first would be ignored";
    }
    const pugi::xml_node shape = shapes.front();
    const std::string_view kind = shape.name();
    if (kind == "box") return attribute_fault(shape, "size", Value::three_numbers, true);
    if (kind == "sphere") return attribute_fault(shape, "radius", Value::number, true);
    if (kind == "cylinder") {
        if (Fault fault = attribute_fault(shape, "radius", Value::number, true)) return fault;
        return attribute_fault(shape, "length", Value::number, true);
    }
    if (kind == "mesh") {
        // A filename only has to decode: that catches a character reference that would cut the
        // name short.
        if (Fault fault = attribute_fault(shape, "filename", Value::name, true)) return fault;
        return attribute_fault(shape, "scale", Value::three_numbers, false);
    }
    return "its <geometry> holds <" + shown(kind) + ">, which is not a box, cylinder, sphere or mesh";
}

// Values as written (no references replaced, no white space changed), as urdfdom's parser hands
// them over before `decoded`; nothing but elements is kept.
pugi::xml_parse_result parse(pugi::xml_document& document, std::string_view text) {
    // `encoding_auto` lets pugixml pick the encoding from a BOM or declaration.
    return document.load_buffer(text.data(), text.size(), pugi::parse_minimal, pugi::encoding_auto);
}

}  // namespace

std::expected<std::map<std::string, LinkCollisions>, std::string> screen_urdf_collisions(std::string_view text) {
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = parse(document, text);
    // A parse failure reports pugixml's reason and byte offset, e.g. "... at byte 42".
    if (!parsed)
        return std::unexpected(std::string(parsed.description()) + " at byte " + std::to_string(parsed.offset));
    std::map<std::string, LinkCollisions> links;
    // A text with no <robot> root gives a null node with no children, so the map comes back empty.
    for (const pugi::xml_node link : child_elements(document.child("robot"), "link")) {
        const std::string raw_name = link.attribute("name").value();
        // Two links with the same name share one entry, and their collisions are counted together.
        // A name that does not decode is kept as written.
        LinkCollisions& entry = links[decoded(raw_name).value_or(raw_name)];
        for (const pugi::xml_node collision : child_elements(link, "collision")) {
            // The count continues after a fault, so `elements` is always the full number of
            // <collision> children.
            ++entry.elements;
            if (entry.fault) continue;
            if (Fault fault = collision_fault(collision)) {
                const std::string label = collision.attribute("name").value();
                // The index is 1-based and counts every collision of the entry, readable or not.
                entry.fault = "<collision> " + std::to_string(entry.elements) +
                              (label.empty() ? "" : " ('" + shown(label) + "')") + ": " + *fault;
            }
        }
    }
    return links;
}

std::optional<JointFault> urdf_joint_fault(std::string_view text) {
    pugi::xml_document document;
    // Malformed XML yields nothing here; `screen_urdf_collisions` reports it.
    if (!parse(document, text)) return std::nullopt;
    for (const pugi::xml_node joint : child_elements(document.child("robot"), "joint")) {
        // urdfdom reads the first of each, and no axis of a fixed or floating joint.
        const std::string_view type = joint.attribute("type").value();
        // A joint with no type attribute reads as "", so its axis is checked.
        const bool axis = type != "fixed" && type != "floating";
        const std::pair<const char*, const char*> values[] = {{"origin", "xyz"}, {"origin", "rpy"}, {"axis", "xyz"}};
        for (const auto& [element, attribute] : values) {
            const pugi::xml_node node = joint.child(element);
            if (!node || (!axis && std::string_view(element) == "axis")) continue;
            // Joints are checked in document order, and within a joint origin xyz, then origin
            // rpy, then axis xyz. The first fault found is returned.
            if (Fault fault = attribute_fault(node, attribute, Value::three_numbers, false)) {
                const std::string raw_name = joint.attribute("name").value();
                return JointFault{decoded(raw_name).value_or(raw_name), *fault};
            }
        }
    }
    return std::nullopt;
}

}  // namespace kestro::detail
