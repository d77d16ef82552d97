#pragma once

// The telemetry uploader: waits until the planning log has been quiet for a minute (or has
// grown past 512 KiB), sends its complete lines as one JSON array by HTTPS PUT, and on
// success removes exactly what it sent from the front of the log.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::daemons {

struct TelemetryEndpoint {
    std::string host;
    int port = 443;
};

// KESTRO_TELEMETRY_HOST: a host name, optionally followed by ":port"; nothing for a missing,
// empty or malformed value.
std::optional<TelemetryEndpoint> parse_telemetry_host(const char* text);

struct LogUpload {
    std::string body;
    // Bytes at the front of the log that the body stands for.
    std::size_t consumed = 0;
};

// Complete lines only: the text up to the first NUL byte (which is consumed too) or, without
// one, up to the last line feed. The body is "[" + that text trimmed, line feeds turned
// into commas + "]".
LogUpload make_log_upload(std::string_view log);

struct TelemetryOptions {
    std::chrono::nanoseconds check_interval = std::chrono::seconds{12};
    std::chrono::nanoseconds quiet_time = std::chrono::seconds{60};
    std::uintmax_t size_threshold = 512 * 1024;
    // Sends one body; true exactly when the service answered 200. Empty when no service is
    // configured, which counts as unreachable.
    std::function<bool(const std::string& body)> upload;
};

// One PUT of the body to https://host:port/v1/log/plan, certificate and host name verified.
bool put_telemetry(const TelemetryEndpoint& endpoint, const std::string& body);

TelemetryOptions telemetry_options_from_environment();

// argv[1] is the directory of "telemetry.pid" and "telemetry.log". Returns -1 without a
// directory, without a service, when the log cannot be opened or the upload fails; 1 when
// another instance holds the pid file; 0 after an accepted upload.
int run_telemetry(const std::vector<std::string>& argv, const TelemetryOptions& options);

inline int run_telemetry_daemon(const std::vector<std::string>& argv) {
    return run_telemetry(argv, telemetry_options_from_environment());
}

}  // namespace kestro::daemons
