#include "io/xml_screen.hpp"

namespace kestro::detail {

namespace {

// Position just past `end` found from `from`, or the end of the text.
std::size_t past(std::string_view text, std::size_t from, std::string_view end) {
    const std::size_t found = text.find(end, from);
    return found == std::string_view::npos ? text.size() : found + end.size();
}

// Position just past the '>' that ends a tag opened before `from`, skipping quoted values;
// `self_closing` tells whether the tag ends in "/>".
std::size_t tag_end(std::string_view text, std::size_t from, bool& self_closing) {
    char quote = 0;
    for (std::size_t at = from; at < text.size(); ++at) {
        const char c = text[at];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            self_closing = at > from && text[at - 1] == '/';
            return at + 1;
        }
    }
    self_closing = false;
    return text.size();
}

// A declaration such as <!DOCTYPE ...>, whose internal subset in brackets holds more '>'.
std::size_t declaration_end(std::string_view text, std::size_t from) {
    int brackets = 0;
    for (std::size_t at = from; at < text.size(); ++at) {
        if (text[at] == '[') ++brackets;
        if (text[at] == ']' && brackets > 0) --brackets;
        if (text[at] == '>' && brackets == 0) return at + 1;
    }
    return text.size();
}

}  // namespace

std::optional<std::string> xml_nesting_fault(std::string_view text, std::size_t max_depth) {
    std::size_t depth = 0;
    std::size_t at = 0;
    while ((at = text.find('<', at)) != std::string_view::npos) {
        const std::string_view rest = text.substr(at);
        if (rest.starts_with("<!--")) {
            at = past(text, at + 4, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            at = past(text, at + 9, "]]>");
        } else if (rest.starts_with("<?")) {
            at = past(text, at + 2, "?>");
        } else if (rest.starts_with("<!")) {
            at = declaration_end(text, at + 2);
        } else if (rest.starts_with("</")) {
            if (depth > 0) --depth;
            at = past(text, at + 2, ">");
        } else {
            bool self_closing = false;
            at = tag_end(text, at + 1, self_closing);
            // An empty element is a level of the parser's recursion too.
            if (depth + 1 > max_depth) {
                return "its elements are nested more than " + std::to_string(max_depth) + " levels deep";
            }
            if (!self_closing) ++depth;
        }
    }
    return std::nullopt;
}

}  // namespace kestro::detail
