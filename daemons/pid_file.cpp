#include "daemons/pid_file.hpp"

#include "daemons/descriptor.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

namespace kestro::daemons {

namespace {

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A process counts as alive when it exists, whoever owns it.
bool process_alive(int pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

std::string read_all(int fd) {
    std::string text;
    char chunk[256];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            text.append(chunk, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            return text;
        }
    }
}

bool write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

int parse_pid(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && is_space(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::size_t digits_start = i;
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (value <= INT32_MAX) value = value * 10 + (text[i] - '0');
    }
    if (i == digits_start) return 0;
    if (negative) return value > -static_cast<std::int64_t>(INT32_MIN) ? INT32_MIN : static_cast<int>(-value);
    return value > INT32_MAX ? INT32_MAX : static_cast<int>(value);
}

std::filesystem::path daemon_file(const std::string& directory, const char* name) {
    return std::filesystem::path(directory) / name;
}

PidFileClaim claim_pid_file_explained(const std::filesystem::path& path) {
    const auto refused = [](std::string problem) { return PidFileClaim{true, 0, std::move(problem)}; };
    const auto failed = [&refused](int error) {
        // O_NOFOLLOW reports a link as ELOOP, whose text would not say so.
        return refused(error == ELOOP ? "it is a symbolic link" : std::strerror(error));
    };
    // O_NOFOLLOW: a link planted in the directory must not make us truncate its target.
    // O_NONBLOCK: opening a FIFO must not hang; the type check below refuses it.
    constexpr int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    bool readable = true;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | flags, 0644);
    if (fd < 0 && errno == EACCES) {
        // A file we may write but not read names no process we could check.
        readable = false;
        fd = ::open(path.c_str(), O_WRONLY | flags);
    }
    if (fd < 0) return failed(errno);
    Descriptor file(fd);

    struct stat info {};
    if (::fstat(fd, &info) != 0) return failed(errno);
    if (!S_ISREG(info.st_mode)) return refused("it is not a regular file");

    // The check and the write form one step: a second daemon starting at the same moment
    // waits here and then finds our id.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) return failed(errno);
    }

    if (readable) {
        // Ids of zero or below name no single process (kill() would address a group).
        const int pid = parse_pid(read_all(fd));
        if (pid > 0 && process_alive(pid)) return PidFileClaim{true, pid, {}};
    }

    if (::ftruncate(fd, 0) != 0) return failed(errno);
    write_all(fd, std::to_string(::getpid()));
    return {};
}

bool claim_pid_file(const std::filesystem::path& path) { return claim_pid_file_explained(path).refused; }

}  // namespace kestro::daemons
