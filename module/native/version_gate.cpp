/*
 * Accepts the interpreter when its version starts with the built one and no digit follows:
 * "3.11.4" passes for "3.11".
 */
#include "module/native/version_gate.hpp"

#include <cstring>

namespace kestro {

bool interpreter_version_accepted(const char* compiled, const char* runtime) {
    const std::size_t length = std::strlen(compiled);
    if (std::strncmp(runtime, compiled, length) != 0) return false;
    const char next = runtime[length];
    return !(next >= '0' && next <= '9');
}

}  // namespace kestro
