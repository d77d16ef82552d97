#pragma once

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

namespace kestro::detail {

// The documents the library reads (JSON, URDF) are far below this; anything larger is refused
// rather than held in memory.
inline constexpr std::size_t max_document_bytes = std::size_t{256} << 20;

// The whole of a file, read in pieces. The file is opened without blocking and must be a
// regular file, checked on the open descriptor: a FIFO or a device would otherwise hold the
// caller in open() or read() for ever, and /dev/zero would take all of the memory. A name with a
// NUL, a file that cannot be opened or read, one that is no regular file, or one of more than
// `max_bytes` gives the reason instead, as a clause ("it is a FIFO, not a regular file").
std::expected<std::string, std::string> read_file(const std::filesystem::path& file,
                                                  std::size_t max_bytes = max_document_bytes);

// What a file system object of this mode is, for messages: "a directory", "a FIFO", ...
std::string file_kind(mode_t mode);

}  // namespace kestro::detail
