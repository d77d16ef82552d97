#pragma once

#include <string_view>

namespace kestro {

// The stand-in has no logger of its own and knows nothing of Python: whoever embeds it installs
// a sink (the module wires its console logger at load). Without a sink, lines are dropped.
enum class LogSeverity { warning, error };

// Called from any thread, possibly at once from several; must not throw.
using LogSink = void (*)(LogSeverity severity, std::string_view tag, std::string_view message) noexcept;

void set_log_sink(LogSink sink);
void log_warning(std::string_view tag, std::string_view message);
void log_error(std::string_view tag, std::string_view message);

}  // namespace kestro
