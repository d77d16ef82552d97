#pragma once

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

// Small text helpers of the stand-in. None consults the process locale: Python may change it
// at any time, and messages and parsed texts must not change with it.
namespace kestro::text {

// A number as messages show it: %.6g in the C locale ("0.5", "1e+06", "inf", "nan").
inline std::string number(double value) {
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6).ptr;
    return std::string(buffer, end);
}

// Three numbers as messages show a point or a vector: "[0.5, 0, 1e+06]".
inline std::string triple(double x, double y, double z) {
    return "[" + number(x) + ", " + number(y) + ", " + number(z) + "]";
}

// The C locale's white space: space, \t, \n, \v, \f and \r.
constexpr bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Equal up to the case of ASCII letters; other bytes must match exactly.
constexpr bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

constexpr std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace kestro::text
