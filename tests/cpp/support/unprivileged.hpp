#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace kestro::testing_support {

// Runs check in a child process without root's privileges (permissions do not bind root);
// the child answers with the text of its first failure, or nothing.
inline std::string run_unprivileged(const std::filesystem::path& dir,
                                    std::string (*check)(const std::filesystem::path&)) {
    if (::geteuid() != 0) return check(dir);
    std::filesystem::permissions(dir, std::filesystem::perms::all);
    int out[2];
    if (::pipe(out) != 0) return "pipe failed";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        std::string failure = ::setgid(65534) == 0 && ::setuid(65534) == 0 ? check(dir) : "cannot drop root";
        if (::write(out[1], failure.data(), failure.size()) < 0) ::_exit(2);
        ::_exit(0);
    }
    ::close(out[1]);
    std::string failure;
    char chunk[256];
    for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) > 0;) {
        failure.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    ::waitpid(pid, nullptr, 0);
    return failure;
}

}  // namespace kestro::testing_support
