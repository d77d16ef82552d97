/*
 * Forwards warnings and errors to one process-wide sink function, which set_log_sink may replace
 * at any time from any thread; while no sink is installed, messages are dropped.
 */
#include "kestro/core/log.hpp"

#include <atomic>

namespace kestro {

namespace {

std::atomic<LogSink> installed_sink{nullptr};

void emit(LogSeverity severity, std::string_view tag, std::string_view message) {
    // The acquire load pairs with the release store in set_log_sink.
    if (const LogSink sink = installed_sink.load(std::memory_order_acquire)) sink(severity, tag, message);
}

}  // namespace

void set_log_sink(LogSink sink) { installed_sink.store(sink, std::memory_order_release); }

void log_warning(std::string_view tag, std::string_view message) { emit(LogSeverity::warning, tag, message); }

void log_error(std::string_view tag, std::string_view message) { emit(LogSeverity::error, tag, message); }

}  // namespace kestro
