#pragma once

// The process-wide console logger. Producers on any thread queue one finished line and
// return at once; a single writer thread prints the lines to standard output, coloured
// by level. It starts when the shared library is loaded and stops at process exit.
// A forked child starts with an empty queue and gets a writer of its own at its first line.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace kestro::logging {

using LogLevel = std::int32_t;
inline constexpr LogLevel level_debug = 0;
inline constexpr LogLevel level_info = 1;
inline constexpr LogLevel level_warn = 2;
inline constexpr LogLevel level_error = 3;

// Level for a value of KESTRO_LOG_LEVEL (null when unset); anything unrecognised is warn.
LogLevel parse_log_level(const char* value);
LogLevel init_log_level();

struct LogColors {
    std::string_view error;
    std::string_view warn;
    std::string_view debug;
    std::string_view reset;
};

inline constexpr LogColors init_log_colors() { return {"\x1b[1;31m", "\x1b[1;33m", "\x1b[37m", "\x1b[0m"}; }

struct LogEntry {
    LogLevel level;
    std::string line;
};

class Logger {
public:
    explicit Logger(const LogColors& colours);
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    void push(LogLevel level, std::string line);
    // Blocks until every line queued so far has been written; returns at once without a writer.
    void flush();
    // Stops the writer: the line being written (or at most one more) is finished, the rest dropped.
    void shutdown();

    // Around fork(): no line is half taken or half written while the process is copied, and
    // the child drops the writer thread it did not inherit.
    void before_fork();
    void after_fork_in_parent();
    void after_fork_in_child();

private:
    void start_writer();
    void writer_main();
    void write(const LogEntry& entry);

    const LogColors& colours;
    std::thread writer;
    // True while a writer thread exists to empty the queue.
    bool writer_running = false;
    std::atomic<bool> running{true};
    // Without a writer thread (it could not be started) producers write the line themselves.
    bool synchronous = false;
    std::deque<LogEntry> queue;
    std::mutex mutex;
    std::condition_variable wakeup;
    std::condition_variable idle;
    bool writing = false;
    // Held by whoever writes to standard output, so that fork() never copies its stream locked.
    std::mutex output;
};

// Never destroyed, so a native thread that logs during exit finds a valid, stopped logger.
Logger& init_logger();

// Initialised in this order when the library is loaded.
inline const LogLevel log_level = init_log_level();
inline constexpr LogColors log_colors = init_log_colors();
inline Logger& logger = init_logger();

void log_error(std::string_view tag, std::string_view message);
void log_warning(std::string_view tag, std::string_view message);

}  // namespace kestro::logging
