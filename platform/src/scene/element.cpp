#include "kestro/scene/element.hpp"

#include <algorithm>
#include <cctype>

namespace kestro {

namespace {

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

bool Element::has_tag(const std::string& tag) const {
    return std::any_of(tags.begin(), tags.end(), [&](const std::string& t) { return equal_ignoring_case(t, tag); });
}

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
