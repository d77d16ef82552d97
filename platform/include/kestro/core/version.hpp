#pragma once

#include <cstdint>

namespace kestro {

// Major, minor and patch number of the motion library.
extern const std::uint64_t version_number[3];

}  // namespace kestro
