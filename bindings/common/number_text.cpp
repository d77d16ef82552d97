#include "bindings/common/number_text.hpp"

#include <charconv>
#include <cmath>

namespace {

// The general format with a precision is the C library's %g in the "C" locale, so the text does
// not depend on whatever locale the program has set.
void append_general(std::string& out, double value, int precision) {
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision).ptr;
    out.append(buffer, end);
}

}  // namespace

std::string join_doubles_comma(const std::vector<double>& values) {
    std::string out;
    out.reserve(values.size() * 10);
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) {
            out.append(", ");
        }
        if (std::isnan(values[i])) {
            out.append("nan");
        } else {
            append_general(out, values[i], 4);
        }
    }
    return out;
}

std::string default_notation(double value) {
    std::string out;
    append_general(out, value, 6);
    return out;
}
