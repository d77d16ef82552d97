/*
 * Implements the queued console logger. push appends entries to the deque under `mutex`.
 * writer_main takes them out one at a time and writes each one holding only `output`. If no thread
 * can be started, producers write their own lines. init_logger creates the single instance and
 * hooks shutdown to process exit and the fork handlers to fork(). log_warning drops lines below
 * the configured level; log_error never does.
 */
#include "module/native/logger.hpp"

#include <pthread.h>

#include <cstdlib>
#include <iostream>
#include <new>
#include <system_error>

namespace kestro::logging {

namespace {

// Only ASCII A–Z are folded, and `word` must already be lowercase: "WARN" matches "warn", "wärn"
// matches nothing.
bool equals_ignoring_case(std::string_view value, std::string_view word) {
    if (value.size() != word.size()) return false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}

std::string make_line(std::string_view tag, std::string_view message) {
    std::string line;
    // 10 is the fixed text: "[kestro." (8) plus "] " (2).
    line.reserve(10 + tag.size() + message.size());
    line.append("[kestro.").append(tag).append("] ").append(message);
    return line;
}

void logger_shutdown() { logger.shutdown(); }
void logger_before_fork() { logger.before_fork(); }
void logger_after_fork_in_parent() { logger.after_fork_in_parent(); }
void logger_after_fork_in_child() { logger.after_fork_in_child(); }

}  // namespace

LogLevel parse_log_level(const char* value) {
    if (value == nullptr) return level_warn;
    constexpr std::string_view words[] = {"debug", "info", "warn", "error"};
    // words is indexed by the level value, so its order must match the constants 0 to 3.
    for (LogLevel level = level_debug; level <= level_error; ++level) {
        if (equals_ignoring_case(value, words[level])) return level;
    }
    return level_warn;
}

LogLevel init_log_level() { return parse_log_level(std::getenv("KESTRO_LOG_LEVEL")); }

Logger::Logger(const LogColors& colours) : colours(colours) {
    // start_writer expects `mutex` held.
    std::lock_guard lock(mutex);
    start_writer();
}

Logger& init_logger() {
    // The lambda runs once. The atexit and atfork hooks are registered only after the instance
    // exists, since they call it.
    static Logger* instance = [] {
        auto* created = new Logger(log_colors);
        std::atexit(logger_shutdown);
        pthread_atfork(logger_before_fork, logger_after_fork_in_parent, logger_after_fork_in_child);
        return created;
    }();
    return *instance;
}

// Called with `mutex` held.
void Logger::start_writer() {
    try {
        writer = std::thread(&Logger::writer_main, this);
        writer_running = true;
    } catch (const std::system_error&) {
        synchronous = true;
    }
}

void Logger::push(LogLevel level, std::string line) {
    std::unique_lock lock(mutex);
    if (!running) return;  // after the stop at exit: drop the line
    // In a forked child writer_running is false, so its first line starts a new writer here; a
    // failed start makes the logger synchronous for good.
    if (!synchronous && !writer_running) start_writer();
    if (synchronous) {
        // Taken under `mutex`, the same order before_fork uses, so the two cannot deadlock.
        std::lock_guard writing_lock(output);
        write(LogEntry{level, std::move(line)});
        return;
    }
    queue.push_back(LogEntry{level, std::move(line)});
    wakeup.notify_one();
}

void Logger::flush() {
    std::unique_lock lock(mutex);
    // Also returns once there is no writer or after shutdown, so a flusher never waits on a queue
    // nobody will empty.
    idle.wait(lock, [this] { return (queue.empty() && !writing) || !writer_running || !running; });
}

void Logger::shutdown() {
    {
        std::lock_guard lock(mutex);
        // The exchange lets only the first caller proceed; a second shutdown, say from atexit
        // after an explicit one, returns at once.
        if (!running.exchange(false)) return;
    }
    wakeup.notify_one();
    if (writer.joinable()) writer.join();
    std::lock_guard lock(mutex);
    writer_running = false;
    // Lines still queued are dropped, and waiting flushers are woken so they see the stop.
    queue.clear();
    idle.notify_all();
}

// Lock order: `mutex`, then `output`. The writer never holds both.
void Logger::before_fork() {
    mutex.lock();
    output.lock();
}

void Logger::after_fork_in_parent() {
    output.unlock();
    mutex.unlock();
}

// Only the forking thread exists in the child: the writer and any waiter are gone, and the
// queued lines are the parent's to write. Fresh locks and conditions replace the copies, which
// may record owners and waiters of the parent's.
void Logger::after_fork_in_child() {
    // Placement new over the inherited objects without destroying them, since their state belongs
    // to threads that do not exist in the child.
    new (&output) std::mutex;
    new (&mutex) std::mutex;
    new (&wakeup) std::condition_variable;
    new (&idle) std::condition_variable;
    new (&writer) std::thread;
    writer_running = false;
    writing = false;
    queue.clear();
}

void Logger::writer_main() {
    // After a wakeup caused by the stop, one queued entry is still written before the loop ends.
    while (running) {
        std::unique_lock lock(mutex);
        wakeup.wait(lock, [this] { return !queue.empty() || !running; });
        if (!queue.empty()) {
            LogEntry entry = std::move(queue.front());
            queue.pop_front();
            // Tells flush that an empty queue does not yet mean the line has been written.
            writing = true;
            lock.unlock();
            {
                std::lock_guard writing_lock(output);
                write(entry);
            }
            lock.lock();
            writing = false;
            // Flushers wake only once the queue drains, not after every line.
            if (queue.empty()) idle.notify_all();
        }
    }
}

void Logger::write(const LogEntry& entry) {
    std::string_view colour;
    switch (entry.level) {
        case level_error: colour = colours.error; break;
        case level_warn: colour = colours.warn; break;
        case level_debug: colour = colours.debug; break;
        // Info lines get no colour.
        default: break;
    }
    std::string out;
    // colour.size() * 2 leaves room for the reset sequence; 8 covers the newline.
    out.reserve(colour.size() * 2 + entry.line.size() + 8);
    if (!colour.empty()) out.append(colour);
    out.append(entry.line);
    if (!colour.empty()) out.append(colours.reset);
    out.push_back('\n');
    std::cout.write(out.data(), static_cast<std::streamsize>(out.size()));
    std::cout.flush();
    // A failed write loses this line only; later lines must still get through.
    std::cout.clear();
}

void log_error(std::string_view tag, std::string_view message) { logger.push(level_error, make_line(tag, message)); }

void log_warning(std::string_view tag, std::string_view message) {
    // With KESTRO_LOG_LEVEL=error, log_level is 3 > 2, so warnings are dropped; errors are never
    // filtered.
    if (log_level > level_warn) return;
    logger.push(level_warn, make_line(tag, message));
}

}  // namespace kestro::logging
