/*
 * Reads a whole file into a string under a byte limit, reporting each refusal as a short clause
 * instead of throwing. The descriptor is held by Descriptor so that every return after a
 * successful open closes it. The kind and size come from fstat on that same descriptor, and the
 * bytes are then read in 64 KiB pieces until end of file.
 */
#include "io/read_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace kestro::detail {

namespace {

// Closes the descriptor when it leaves scope; a failed open leaves fd negative and nothing is
// closed.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

std::string too_large(std::size_t max_bytes) { return "it is larger than " + std::to_string(max_bytes) + " bytes"; }

}  // namespace

// Checks the mode against each type macro in turn; a mode that none of them matches reads as "no
// regular file".
std::string file_kind(mode_t mode) {
    if (S_ISREG(mode)) return "a regular file";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "no regular file";
}

std::expected<std::string, std::string> read_file(const std::filesystem::path& file, std::size_t max_bytes) {
    const std::string& name = file.native();
    if (name.find('\0') != std::string::npos) return std::unexpected("its name holds a NUL character");
    // O_NONBLOCK: opening a FIFO without a writer would wait for one.
    const Descriptor in{::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (in.fd < 0) return std::unexpected(std::string("cannot open it: ") + std::strerror(errno));
    struct stat info {};
    if (::fstat(in.fd, &info) != 0) return std::unexpected(std::string("cannot read it: ") + std::strerror(errno));
    if (!S_ISREG(info.st_mode)) return std::unexpected("it is " + file_kind(info.st_mode) + ", not a regular file");
    // Refuses a file that is already too large before any byte is read; an empty file passes with
    // size 0 and yields an empty string.
    if (static_cast<std::uintmax_t>(info.st_size) > max_bytes) return std::unexpected(too_large(max_bytes));

    std::string text;
    text.reserve(static_cast<std::size_t>(info.st_size));
    std::array<char, 1 << 16> buffer;
    for (;;) {
        const ssize_t count = ::read(in.fd, buffer.data(), buffer.size());
        if (count == 0) break;
        if (count < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(std::string("cannot read it: ") + std::strerror(errno));
        }
        // The file may grow while it is read.
        if (static_cast<std::size_t>(count) > max_bytes - text.size()) return std::unexpected(too_large(max_bytes));
        text.append(buffer.data(), static_cast<std::size_t>(count));
    }
    return text;
}

}  // namespace kestro::detail
