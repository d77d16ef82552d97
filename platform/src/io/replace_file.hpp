#pragma once

#include <filesystem>
#include <string>

namespace kestro::detail {

// Writes `content` to `file` so that a failure never leaves it half written: the text goes to a
// temporary file in the same directory, is flushed to disk and then renamed over `file`. An
// existing file's permissions carry over; a symbolic link is followed and its target replaced.
// A target that exists but is no regular file (a directory, a FIFO, a device) is refused
// before anything is opened. Throws KestroError(category, operation + ": ...") naming the file; the
// message starts with "cannot open" when the file cannot be created and "cannot write" when
// writing, flushing or renaming fails. The temporary file never outlives a failure.
void replace_file(const std::filesystem::path& file, const std::string& content, const std::string& category,
                  const std::string& operation);

}  // namespace kestro::detail
