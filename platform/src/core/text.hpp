#pragma once

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

// Small text helpers of the stand-in. None consults the process locale: Python may change it
// at any time, and messages and parsed texts must not change with it.
namespace kestro::text {

// A number with `digits` significant digits, %.<digits>g in the C locale.
inline std::string number(double value, int digits) {
    char buffer[40];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits).ptr;
    return std::string(buffer, end);
}

// A number as messages show it: %.6g in the C locale ("0.5", "1e+06", "inf", "nan").
inline std::string number(double value) { return number(value, 6); }

// A refused value and the bound it broke, both with the fewest significant digits (6 up to 17)
// at which their texts differ: six digits show 10000.01 as "10000", the very limit it broke.
struct Apart {
    std::string value, bound;
};

inline Apart apart(double value, double bound) {
    for (int digits = 6;; ++digits) {
        Apart texts{number(value, digits), number(bound, digits)};
        if (texts.value != texts.bound || digits == 17) return texts;
    }
}

// The value alone, with the digits that tell it from `bound`.
inline std::string number_beside(double value, double bound) { return apart(value, bound).value; }

// Three numbers as messages show a point or a vector: "[0.5, 0, 1e+06]".
inline std::string triple(double x, double y, double z) {
    return "[" + number(x) + ", " + number(y) + ", " + number(z) + "]";
}

// A point checked against a box of half-width `limit`: each coordinate with the digits that tell
// it from the face on its side, so that the one past it shows why.
inline std::string triple_within(double x, double y, double z, double limit) {
    const auto shown = [limit](double c) { return number_beside(c, c < 0.0 ? -limit : limit); };
    return "[" + shown(x) + ", " + shown(y) + ", " + shown(z) + "]";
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
