/*
 * Reads a port number from text in the manner of a C integer read: leading spaces, an optional
 * sign, then decimal digits, ignoring any trailing text, so "8080abc" gives 8080. A null text, no
 * digits, or a value outside the signed 32-bit range gives default_lumeno_port; zero and negatives
 * are returned.
 */
#include "kestro/lumeno/lumeno_port.hpp"

#include <string_view>

#include "core/text.hpp"

namespace kestro {

using text::is_space;

std::int64_t parse_lumeno_port(const char* text) {
    if (text == nullptr) return default_lumeno_port;
    std::string_view rest(text);
    while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
    bool negative = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    std::int64_t value = 0;
    std::size_t digits = 0;
    for (; digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9'; ++digits) {
        value = value * 10 + (rest[digits] - '0');
        // Stopping at 2147483648 keeps the int64 from overflowing on long digit runs while still
        // letting "-2147483648" through.
        if (value > 2147483648LL) return default_lumeno_port;
    }
    if (digits == 0) return default_lumeno_port;
    if (negative) value = -value;
    if (value > 2147483647LL) return default_lumeno_port;
    return value;
}

}  // namespace kestro
