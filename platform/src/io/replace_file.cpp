#include "io/replace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "io/read_file.hpp"
#include "kestro/core/error.hpp"

namespace kestro::detail {

namespace {

// Every byte, retrying short writes and interrupted calls.
bool write_all(int fd, const std::string& content) {
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// The process's file-creation mask, read without changing it: setting it to read it would give
// a file that another thread creates meanwhile the wrong permissions.
mode_t current_umask() {
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status) != nullptr) {
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        }
        std::fclose(status);
        if (found) return static_cast<mode_t>(mask);
    }
    return 022;  // the usual mask, where the kernel does not say
}

}  // namespace

void replace_file(const std::filesystem::path& file, const std::string& content, const std::string& category,
                  const std::string& operation) {
    const auto refuse = [&](const char* what, const std::filesystem::path& path, const std::string& reason) {
        throw KestroError(category, operation + ": " + what + " " + path.string() + ": " + reason + ".");
    };
    const auto fail = [&](const char* what, const std::filesystem::path& path, int error) {
        refuse(what, path, std::strerror(error));
    };
    if (file.native().find('\0') != std::string::npos) refuse("cannot open", file, "its name holds a NUL character");
    std::filesystem::path target = file;
    std::error_code ec;
    if (std::filesystem::is_symlink(target, ec)) {
        const std::filesystem::path resolved = std::filesystem::weakly_canonical(target, ec);
        if (!ec) target = resolved;
    }
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) {
        fail("cannot open", file, EISDIR);
    }
    if (exists && !S_ISREG(existing.st_mode)) {
        // Writing into a FIFO waits for a reader, and renaming over a device would replace the
        // node itself: neither is a file to keep a document in.
        refuse("cannot open", file, "it is " + file_kind(existing.st_mode) + ", not a regular file");
    }

    std::string temporary = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) fail("cannot open", file, errno);
    int error = 0;
    if (exists) {
        (void)::fchmod(fd, existing.st_mode & 07777);
    } else {
        // mkostemp makes the file private; a new file gets the usual mode under the umask.
        (void)::fchmod(fd, 0666 & ~current_umask());
    }
    if (!write_all(fd, content) || ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        fail("cannot write", file, error);
    }
}

}  // namespace kestro::detail
