// Writes log lines through the console logger, for tests that read its output.
// Usage: log_probe (error|warn) TAG MESSAGE [(error|warn) TAG MESSAGE ...]
//        log_probe threads N   (N lines from each of four threads)
//        log_probe flood N     (N lines queued, then exit without waiting for them)
//        log_probe stopped     (a line, the stop at exit, then a line from a thread still running)
//        log_probe recover PATH (a line to a closed stdout, then one to PATH opened as stdout)
//        log_probe fork N      (N forks, each while lines are queued; every child logs one line)
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "module/native/logger.hpp"

int main(int argc, char** argv) {
    using namespace kestro::logging;
    if (argc == 3 && std::string(argv[1]) == "threads") {
        const int count = std::atoi(argv[2]);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([t, count] {
                const std::string body(200, static_cast<char>('a' + t));
                for (int i = 0; i < count; ++i) log_error("t" + std::to_string(t), body);
            });
        }
        for (auto& thread : threads) thread.join();
        logger.flush();
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "flood") {
        const int count = std::atoi(argv[2]);
        for (int i = 0; i < count; ++i) log_error("flood", std::to_string(i));
        return 0;
    }
    if (argc == 2 && std::string(argv[1]) == "stopped") {
        log_error("probe", "before");
        logger.flush();
        logger.shutdown();
        std::thread([] { log_error("probe", "after"); }).join();
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "recover") {
        ::close(1);
        log_error("probe", "lost");
        logger.flush();
        if (::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644) != 1) return 2;
        log_error("probe", "kept");
        logger.flush();
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "fork") {
        const int rounds = std::atoi(argv[2]);
        for (int round = 0; round < rounds; ++round) {
            for (int i = 0; i < 50; ++i) log_error("parent", std::to_string(round) + "." + std::to_string(i));
            const pid_t child = ::fork();
            if (child < 0) return 3;
            if (child == 0) {
                // Leaves without exit handlers, as a multiprocessing worker does.
                log_error("child", std::to_string(round));
                logger.flush();
                ::_exit(0);
            }
            int status = 0;
            if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 4;
        }
        logger.flush();
        return 0;
    }
    for (int i = 1; i + 2 < argc; i += 3) {
        const std::string kind = argv[i];
        if (kind == "error") log_error(argv[i + 1], argv[i + 2]);
        else log_warning(argv[i + 1], argv[i + 2]);
    }
    logger.flush();
    return 0;
}
