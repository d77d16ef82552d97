#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

namespace kestro::detail {

// The documents the library reads (JSON, URDF) are far below this; anything larger is refused
// rather than held in memory.
inline constexpr std::size_t max_document_bytes = std::size_t{256} << 20;

// The whole of a file, read in pieces. A folder, a file that cannot be opened or read, or one of
// more than `max_bytes` gives the reason instead, as a clause ("it is larger than ... bytes"): a name such as /dev/zero ends in an error, not
// in all of the memory.
std::expected<std::string, std::string> read_file(const std::filesystem::path& file,
                                                  std::size_t max_bytes = max_document_bytes);

}  // namespace kestro::detail
