/*
 * Answers tag queries on an Element, comparing tag names without regard to case.
 */
#include "kestro/scene/element.hpp"

#include <algorithm>
#include <string_view>

#include "core/text.hpp"

namespace kestro {

using text::equal_ignoring_case;

bool Element::has_tag(const std::string& tag) const {
    return std::any_of(tags.begin(), tags.end(), [&](const std::string& t) { return equal_ignoring_case(t, tag); });
}

// Returns the text after the first '=' of the first tag whose key matches: "Speed=0.5" asked for
// "speed" gives "0.5". A tag without '=' never matches here.
std::optional<std::string> Element::get_parameter(const std::string& tag) const {
    for (const std::string& t : tags) {
        const auto separator = t.find('=');
        if (separator != std::string::npos && equal_ignoring_case(std::string_view(t).substr(0, separator), tag)) {
            return t.substr(separator + 1);
        }
    }
    return std::nullopt;
}

}  // namespace kestro
