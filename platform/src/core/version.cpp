/*
 * Defines the version number as three parts: 0, 1 and 0.
 */
#include "kestro/core/version.hpp"

namespace kestro {

const std::uint64_t version_number[3] = {0, 1, 0};

}  // namespace kestro
