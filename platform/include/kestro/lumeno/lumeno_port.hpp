#pragma once

#include <cstdint>

namespace kestro {

// The port of the Lumeno relay, shared by the relay daemon and the live-link client so that
// both always agree on where to meet.
inline constexpr int default_lumeno_port = 8768;

// KESTRO_LUMENO_PORT as strtol would read it; unset, without digits or beyond 32 bits: 8768.
// The result always fits a signed 32-bit integer.
std::int64_t parse_lumeno_port(const char* text);

}  // namespace kestro
