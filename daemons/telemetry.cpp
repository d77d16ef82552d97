/*
 * Uploads the telemetry log once and trims what was sent. run_telemetry claims a pid file, then
 * wait_for_quiet_log polls until the log is quiet or large. upload_log then reads the whole file
 * under a shared flock, and make_log_upload turns its complete lines into a JSON array body. The
 * options' upload callback sends that body, and remove_front cuts the sent prefix under an
 * exclusive flock. The callback is set up by telemetry_options_from_environment from
 * KESTRO_TELEMETRY_HOST and makes an HTTPS PUT.
 */
#include "daemons/telemetry.hpp"

#include "daemons/descriptor.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#include <httplib.h>

#include "daemons/pid_file.hpp"

namespace kestro::daemons {

namespace {

// Buffer size for every read and move of the log: 1 MiB.
constexpr std::size_t chunk_size = 1 << 20;

// Matches space, tab, line feed, vertical tab, form feed and carriage return, independent of
// locale.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::int64_t nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// The clock in which file modification times are given.
std::int64_t file_clock_now() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

// Holds an flock for one scope; the appending side is expected to take LOCK_EX per append.
struct FileLock {
    int fd;
    // The flock call is retried when a signal interrupts it.
    FileLock(int fd, int operation) : fd(fd) {
        while (::flock(fd, operation) != 0 && errno == EINTR) {}
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock() { ::flock(fd, LOCK_UN); }
};

// Loops until size bytes arrive or end of file; got then holds the count, so a short count means
// end of file. Returns false only on an error other than EINTR.
bool read_at(int fd, char* data, std::size_t size, off_t offset, std::size_t& got) {
    got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, data + got, size - got, offset + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// A zero-byte pwrite counts as failure, so the loop cannot spin forever.
bool write_at(int fd, const char* data, std::size_t size, off_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Stops at the first short read: a 2.5 MiB file takes three reads, and an exact multiple of
// chunk_size ends with a read of zero bytes.
std::optional<std::string> read_whole(int fd) {
    std::string content;
    std::string chunk(chunk_size, '\0');
    for (off_t offset = 0;;) {
        std::size_t got = 0;
        if (!read_at(fd, chunk.data(), chunk.size(), offset, got)) return std::nullopt;
        content.append(chunk.data(), got);
        if (got < chunk.size()) return content;
        offset += static_cast<off_t>(got);
    }
}

// Removes the uploaded front of the log in place, keeping every byte appended after it was
// read. Nothing is removed unless the front still holds exactly what was uploaded; a failure
// half-way leaves bytes twice, never loses any.
void remove_front(int fd, std::string_view uploaded) {
    if (uploaded.empty()) return;
    // The exclusive lock keeps appends out while the front is compared and the tail shifted.
    FileLock lock(fd, LOCK_EX);
    std::string chunk(chunk_size, '\0');
    for (std::size_t checked = 0; checked < uploaded.size();) {
        const std::size_t want = std::min(chunk.size(), uploaded.size() - checked);
        std::size_t got = 0;
        if (!read_at(fd, chunk.data(), want, static_cast<off_t>(checked), got) || got != want) return;
        if (std::string_view(chunk.data(), got) != uploaded.substr(checked, got)) return;
        checked += got;
    }
    // Shifts the tail down over the uploaded bytes: with 100 uploaded and a 150-byte file, bytes
    // 100..149 move to 0..49, then the file is cut to 50.
    off_t from = static_cast<off_t>(uploaded.size());
    off_t to = 0;
    for (;;) {
        std::size_t got = 0;
        if (!read_at(fd, chunk.data(), chunk.size(), from, got)) return;
        if (got == 0) break;
        if (!write_at(fd, chunk.data(), got, to)) return;
        from += static_cast<off_t>(got);
        to += static_cast<off_t>(got);
    }
    // Truncation comes only after the whole tail is copied, so an earlier failure leaves
    // duplicated bytes rather than lost ones.
    if (::ftruncate(fd, to) != 0) return;
}

// Returns once the log has been quiet for quiet_time, counted from the later of the call and
// its last modification, or once it is larger than the size threshold.
void wait_for_quiet_log(const std::filesystem::path& log, const TelemetryOptions& options) {
    // reference starts at the call and moves forward with each newer modification time; a missing
    // log simply waits out quiet_time.
    std::int64_t reference = file_clock_now();
    std::optional<std::pair<std::int64_t, off_t>> last_seen;  // modification time and size
    for (;;) {
        const std::int64_t now = file_clock_now();
        if (now - reference >= options.quiet_time.count()) return;
        struct stat info {};
        if (::stat(log.c_str(), &info) == 0) {
            const std::int64_t modified = nanoseconds(info.st_mtim);
            if (modified <= now) {
                reference = std::max(reference, modified);
            } else if (last_seen != std::pair{modified, info.st_size}) {
                // A time stamp from the future (a skewed clock) says only that the log changed
                // since the last look; taken at face value it would hold the upload off until then.
                reference = now;
            }
            last_seen = std::pair{modified, info.st_size};
            // A log past size_threshold is uploaded at once, however recently it changed.
            if (static_cast<std::uintmax_t>(info.st_size) > options.size_threshold) return;
        } else if (errno != ENOENT && errno != ENOTDIR) {
            // Only errors other than a missing file or directory abort the wait.
            throw std::filesystem::filesystem_error("cannot probe the telemetry log", log,
                                                    std::error_code(errno, std::generic_category()));
        }
        std::this_thread::sleep_for(options.check_interval);
    }
}

int upload_log(const std::filesystem::path& log, const TelemetryOptions& options) {
    // O_NONBLOCK: opening a FIFO placed there must not hang; only regular files are read.
    constexpr int flags = O_CLOEXEC | O_NONBLOCK;
    bool writable = true;
    // When the log cannot be opened for writing it is still uploaded, but its front is never
    // removed.
    int fd = ::open(log.c_str(), O_RDWR | flags);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        writable = false;
        fd = ::open(log.c_str(), O_RDONLY | flags);
    }
    if (fd < 0) return -1;
    Descriptor file(fd);
    struct stat info {};
    // Anything other than a regular file, such as a FIFO, is refused with -1.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return -1;

    std::optional<std::string> content;
    {
        FileLock lock(fd, LOCK_SH);
        content = read_whole(fd);
    }
    if (!content) return -1;
    const LogUpload upload = make_log_upload(*content);
    // A failed upload returns -1 and leaves the log untouched.
    if (!options.upload(upload.body)) return -1;
    if (writable) remove_front(fd, std::string_view(*content).substr(0, upload.consumed));
    return 0;
}

}  // namespace

// Trims blanks and rejects any path, user, query or fragment characters. The host may be
// bracketed, and the port is optional but must be 1..65535. For example, "[::1]:8443" gives host
// "::1" and port 8443, while "host:" and "host:0" give nothing.
std::optional<TelemetryEndpoint> parse_telemetry_host(const char* text) {
    if (text == nullptr) return std::nullopt;
    std::string_view value(text);
    while (!value.empty() && is_space(value.front())) value.remove_prefix(1);
    while (!value.empty() && is_space(value.back())) value.remove_suffix(1);
    if (value.empty() || value.find_first_of("/@?# \t\r\n\\") != std::string_view::npos) return std::nullopt;

    TelemetryEndpoint endpoint;
    std::string_view port;
    if (value.front() == '[') {
        const std::size_t close = value.find(']');
        if (close == std::string_view::npos || close == 1) return std::nullopt;
        endpoint.host = value.substr(1, close - 1);
        const std::string_view rest = value.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return std::nullopt;
            port = rest.substr(1);
            if (port.empty()) return std::nullopt;
        }
    } else {
        const std::size_t colon = value.find(':');
        endpoint.host = value.substr(0, colon);
        if (colon != std::string_view::npos) {
            port = value.substr(colon + 1);
            if (port.empty()) return std::nullopt;
        }
        if (endpoint.host.empty()) return std::nullopt;
    }
    if (!port.empty()) {
        int number = 0;
        for (const char c : port) {
            // Checking number before multiplying caps it at 65535*10+9, so the int cannot
            // overflow.
            if (c < '0' || c > '9' || number > 65535) return std::nullopt;
            number = number * 10 + (c - '0');
        }
        if (number < 1 || number > 65535) return std::nullopt;
        endpoint.port = number;
    }
    return endpoint;
}

// Takes the text up to the first NUL, consuming the NUL too, or else only complete lines. For
// "{a}\n{b}\n{c", consumed is 8 and the body is "[{a},{b}]". The unfinished "{c" stays in the log
// for a later run.
LogUpload make_log_upload(std::string_view log) {
    LogUpload upload;
    std::string_view text;
    if (const std::size_t nul = log.find('\0'); nul != std::string_view::npos) {
        text = log.substr(0, nul);
        upload.consumed = nul + 1;
    } else {
        const std::size_t last_line_feed = log.rfind('\n');
        upload.consumed = last_line_feed == std::string_view::npos ? 0 : last_line_feed + 1;
        text = log.substr(0, upload.consumed);
    }
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    upload.body.reserve(text.size() + 2);
    upload.body += '[';
    upload.body += text;
    std::replace(upload.body.begin(), upload.body.end(), '\n', ',');
    upload.body += ']';
    return upload;
}

// Connects over TLS; success means an HTTP status of exactly 200.
bool put_telemetry(const TelemetryEndpoint& endpoint, const std::string& body) {
    httplib::SSLClient client(endpoint.host, endpoint.port);
    const auto result = client.Put("/v1/log/plan", body, "application/json");
    return result && result->status == 200;
}

TelemetryOptions telemetry_options_from_environment() {
    TelemetryOptions options;
    if (auto endpoint = parse_telemetry_host(std::getenv("KESTRO_TELEMETRY_HOST"))) {
        // The endpoint is moved into the lambda, so the callback owns its host and port.
        options.upload = [endpoint = std::move(*endpoint)](const std::string& body) {
            return put_telemetry(endpoint, body);
        };
    }
    return options;
}

// Returns -1 without a directory, 1 when claim_pid_file reports a failure, and -1 when no uploader
// is configured. Otherwise it returns upload_log's result. The pid file is claimed before the
// uploader check, so an unconfigured run still holds it.
int run_telemetry(const std::vector<std::string>& argv, const TelemetryOptions& options) {
    if (argv.size() < 2) return -1;
    if (claim_pid_file(daemon_file(argv[1], "telemetry.pid"))) return 1;
    if (!options.upload) return -1;
    const std::filesystem::path log = daemon_file(argv[1], "telemetry.log");
    wait_for_quiet_log(log, options);
    return upload_log(log, options);
}

}  // namespace kestro::daemons
