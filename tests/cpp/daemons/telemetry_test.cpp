/*
 * Tests the telemetry uploader at three levels. make_log_upload turns a log's complete lines into
 * one JSON array body and reports how many leading bytes that body covers. parse_telemetry_host
 * reads a host with an optional port. run_telemetry runs the whole daemon against a temporary
 * directory holding telemetry.log and telemetry.pid. The daemon tests pass an upload callback
 * through TelemetryOptions that records each body and reports whether the service took it, and
 * they shorten the timings so each run ends quickly. Each test then checks the return code, the
 * bodies sent, the time taken and what is left of the log.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "daemons/telemetry.hpp"
#include "tests/cpp/support/temp_dir.hpp"
#include "tests/cpp/support/unprivileged.hpp"

namespace {

using namespace std::chrono_literals;
using kestro::daemons::make_log_upload;
using kestro::daemons::parse_telemetry_host;
using kestro::daemons::run_telemetry;
using kestro::daemons::TelemetryOptions;
using kestro::testing_support::append_file;
using kestro::testing_support::read_file;
using kestro::testing_support::TempDir;
using kestro::testing_support::write_file;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// One make_log_upload case: the log text, the body it must give, and consumed, the number of
// leading log bytes the upload covers and that may later be cut from the file.
struct BodyCase {
    std::string log;
    std::string body;
    std::size_t consumed;
};

class LogUploadBody : public testing::TestWithParam<BodyCase> {};

// In the first case "{\"a\":1}\n" and "{\"b\":2}\n" are eight bytes each, so both complete lines
// are taken and consumed is 16.
TEST_P(LogUploadBody, TakesCompleteLinesAsOneArray) {
    const auto upload = make_log_upload(GetParam().log);
    EXPECT_EQ(upload.body, GetParam().body);
    EXPECT_EQ(upload.consumed, GetParam().consumed);
}

using namespace std::string_literals;
// Taken together, the cases show the following. Blank text at the start and end of the complete
// part gives nothing, so " \t\n\n \r\n" gives "[]" yet consumes all 7 bytes. An empty line between
// two others stays as an empty element. Only line feeds split lines, so "1\r" keeps its carriage
// return. In "1\n2\0after\n" the 2 before the NUL is still sent and consumed counts 1, LF, 2 and
// the NUL, which makes 4. The lambda names the instances case0, case1 and so on.
INSTANTIATE_TEST_SUITE_P(Logs, LogUploadBody,
                         testing::Values(BodyCase{"{\"a\":1}\n{\"b\":2}\n", "[{\"a\":1},{\"b\":2}]", 16},
                                         BodyCase{"", "[]", 0}, BodyCase{" \t\n\n \r\n", "[]", 7},
                                         BodyCase{"1\r\n2\r\n", "[1\r,2]", 6}, BodyCase{"1\n\n2\n", "[1,,2]", 5},
                                         // Without its line feed the last line may still be being written.
                                         BodyCase{"1\n2\n{\"par", "[1,2]", 4}, BodyCase{"{\"partial", "[]", 0},
                                         BodyCase{"  1\n2  \n", "[1\n2]"s.replace(2, 1, ","), 8},
                                         // A NUL byte ends what is read; it goes with the upload.
                                         BodyCase{"1\n2\0after\n"s, "[1,2]", 4}, BodyCase{"1\n2\n\0\0"s, "[1,2]", 5},
                                         BodyCase{"\0"s, "[]", 1}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// A host with no port gets 443. Surrounding spaces are dropped, and brackets are stripped from an
// IPv6 literal.
TEST(TelemetryHost, HostWithOptionalPort) {
    // Folds the optional result into "host|port" or "none", so that each expectation is one string
    // comparison.
    const auto endpoint = [](const char* text) {
        const auto parsed = parse_telemetry_host(text);
        return parsed ? parsed->host + "|" + std::to_string(parsed->port) : std::string("none");
    };
    EXPECT_EQ(endpoint("telemetry.example.com"), "telemetry.example.com|443");
    EXPECT_EQ(endpoint("  localhost:8443 "), "localhost|8443");
    EXPECT_EQ(endpoint("[::1]:9000"), "::1|9000");
    EXPECT_EQ(endpoint("[::1]"), "::1|443");
    EXPECT_EQ(endpoint("127.0.0.1:65535"), "127.0.0.1|65535");
    // Each of these is rejected. The list covers a scheme, a path, an empty or zero port, a port
    // above 65535 or one too long to fit, a port with letters, an empty host, user info, unclosed
    // or empty brackets, text after the bracket and an inner space.
    for (const char* bad : {"", "  ", "https://telemetry.example.com", "host/path", "host:", "host:0", "host:65536",
                            "host:99999999999", "host:12a", ":443", "user@host", "[::1", "[]:1", "[::1]x", "a b"}) {
        EXPECT_EQ(endpoint(bad), "none") << bad;
    }
    // A null pointer gives an empty result rather than an error.
    EXPECT_FALSE(parse_telemetry_host(nullptr));
}

// Upload timings a hundred times shorter than the real ones.
TelemetryOptions quick_options(std::vector<std::string>& bodies, bool accepted = true) {
    TelemetryOptions options;
    options.quiet_time = 300ms;
    options.check_interval = 20ms;
    // A log that holds more than 1000 bytes is sent at once, without waiting for the quiet time.
    options.size_threshold = 1000;
    // The callback holds bodies by reference, so the vector must outlive the options. Its return
    // value plays the service accepting or refusing the upload.
    options.upload = [&bodies, accepted](const std::string& body) {
        bodies.push_back(body);
        return accepted;
    };
    return options;
}

// Moves the file's modification time to now plus offset. A negative offset makes a log look long
// untouched, and a positive one puts the time in the future.
void set_modified(const fs::path& path, std::chrono::seconds offset) {
    fs::last_write_time(path, fs::file_time_type::clock::now() + offset);
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The log was last modified an hour ago, yet the run still takes at least the quiet time. The
// daemon waits the full quiet time after it starts watching the log.
TEST(Telemetry, UploadsAQuietLogAfterTheQuietTimeAndKeepsTheUnfinishedLine) {
    TempDir dir;
    write_file(dir / "telemetry.log", "{\"a\":1}\n{\"b\":2}\n{\"unfinished");
    set_modified(dir / "telemetry.log", -1h);
    std::vector<std::string> bodies;
    const auto start = Clock::now();
    // The arguments are read like argv: a program name, then the directory.
    EXPECT_EQ(run_telemetry({"daemon", dir.path()}, quick_options(bodies)), 0);
    EXPECT_GE(seconds_since(start), 0.3);
    EXPECT_EQ(bodies, std::vector<std::string>{"[{\"a\":1},{\"b\":2}]"});
    // Only the complete lines that were sent are cut. The unfinished line stays for a later
    // upload.
    EXPECT_EQ(read_file(dir / "telemetry.log"), "{\"unfinished");
    // run_telemetry runs inside the test process, so the pid file it leaves holds the test's own
    // process id.
    EXPECT_EQ(read_file(dir / "telemetry.pid"), std::to_string(::getpid()));
}

TEST(Telemetry, MissingLogFailsAfterTheQuietTimeAndStaysMissing) {
    TempDir dir;
    std::vector<std::string> bodies;
    const auto start = Clock::now();
    // A missing log makes the run fail with -1 after the quiet time, and the daemon does not
    // create the log.
    EXPECT_EQ(run_telemetry({"daemon", dir.path()}, quick_options(bodies)), -1);
    EXPECT_GE(seconds_since(start), 0.3);
    EXPECT_TRUE(bodies.empty());
    EXPECT_FALSE(fs::exists(dir / "telemetry.log"));
}

// A quiet time no busy machine could mistake for a prompt answer.
TelemetryOptions long_quiet(TelemetryOptions options) {
    // If a run ends well under a minute, only the size threshold can have set off the upload.
    options.quiet_time = 10min;
    return options;
}

TEST(Telemetry, LargeLogGoesAtOnce) {
    TempDir dir;
    // 1001 spaces plus the line feed make 1002 bytes, which is past the 1000-byte threshold. The
    // body is "[]" because the text is only blank, but all of it is consumed, so the file ends
    // empty.
    write_file(dir / "telemetry.log", std::string(1001, ' ') + "\n");
    std::vector<std::string> bodies;
    const auto start = Clock::now();
    EXPECT_EQ(run_telemetry({"daemon", dir.path()}, long_quiet(quick_options(bodies))), 0);
    EXPECT_LT(seconds_since(start), 60.0);  // not after the quiet time
    EXPECT_EQ(bodies, std::vector<std::string>{"[]"});
    EXPECT_EQ(read_file(dir / "telemetry.log"), "");
}

TEST(Telemetry, BusyLogWaitsUntilItGrowsPastTheThreshold) {
    TempDir dir;
    write_file(dir / "telemetry.log", "");
    std::atomic<bool> writing{true};
    std::atomic<int> lines{0};
    // At one line every 10 ms, 400 lines cap the writer at about four seconds.
    constexpr int last_line = 400;
    std::thread writer([&] {
        // A 90-byte line every 10 ms, never quiet for the quiet time: past 1000 bytes after 12
        // lines. The writer stops at last, so a daemon that waited for quiet still ends.
        while (writing && lines < last_line) {
            // 89 bytes plus the line feed make 90 bytes. Eleven lines give 990 bytes and twelve
            // give 1080, so the twelfth line is the first to cross 1000.
            append_file(dir / "telemetry.log", std::string(89, 'x') + "\n");
            ++lines;
            std::this_thread::sleep_for(10ms);
        }
    });
    std::vector<std::string> bodies;
    TelemetryOptions options = long_quiet(quick_options(bodies));
    int lines_at_upload = 0;
    // Records how many lines had been written when the upload began, to show it went on size and
    // not on quiet.
    options.upload = [&](const std::string& body) {
        lines_at_upload = lines;
        bodies.push_back(body);
        return true;
    };
    const int result = run_telemetry({"daemon", dir.path()}, options);
    // The writer is stopped only after the daemon returns, so the log keeps growing during the
    // whole run.
    writing = false;
    writer.join();
    EXPECT_EQ(result, 0);
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_GE(lines_at_upload, 12);
    EXPECT_LT(lines_at_upload, last_line);  // went once past the threshold, not once quiet
}

TEST(Telemetry, FutureModificationTimeDoesNotHoldTheUploadOff) {
    TempDir dir;
    write_file(dir / "telemetry.log", "1\n");
    // A modification time a day ahead must not hold the upload off; with the 300 ms quiet time the
    // run still sends the body and returns 0.
    set_modified(dir / "telemetry.log", 24h);
    std::vector<std::string> bodies;
    EXPECT_EQ(run_telemetry({"daemon", dir.path()}, quick_options(bodies)), 0);
    EXPECT_EQ(bodies, std::vector<std::string>{"[1]"});
}

TEST(Telemetry, RefusedUploadLeavesTheLogAlone) {
    TempDir dir;
    // The log is 2004 bytes, past the threshold, so it goes at once. The refusal leads to exactly
    // one attempt and a return of -1, and not one byte is cut.
    const std::string log = std::string(2000, '1') + "\n2\n";
    write_file(dir / "telemetry.log", log);
    std::vector<std::string> bodies;
    EXPECT_EQ(run_telemetry({"daemon", dir.path()}, quick_options(bodies, false)), -1);
    EXPECT_EQ(bodies.size(), 1u);
    EXPECT_EQ(read_file(dir / "telemetry.log"), log);
}

TEST(Telemetry, AcceptedUploadRemovesExactlyWhatWasSent) {
    TempDir dir;
    // The ones, the LF, the 2 and the second LF make 1003 bytes; "{\"par" is unfinished and stays
    // out of the body.
    write_file(dir / "telemetry.log", std::string(1000, '1') + "\n2\n{\"par");
    TelemetryOptions options;
    options.size_threshold = 100;
    options.upload = [&](const std::string& body) {
        EXPECT_EQ(body, "[" + std::string(1000, '1') + ",2]");
        // The writer goes on while the request is in flight.
        append_file(dir / "telemetry.log", "tial\"}\n3\n");
        return true;
    };
    EXPECT_EQ(run_telemetry({"daemon", dir.path()}, options), 0);
    EXPECT_EQ(read_file(dir / "telemetry.log"), "{\"partial\"}\n3\n");
}

TEST(Telemetry, NulByteEndsTheUploadAndWhatFollowsStays) {
    TempDir dir;
    // Here consumed covers the 1000 ones, the LF and the NUL, which makes 1002 bytes. Only
    // "after\n" is left behind.
    write_file(dir / "telemetry.log", std::string(1000, '1') + "\n\0after\n"s);
    std::vector<std::string> bodies;
    EXPECT_EQ(run_telemetry({"daemon", dir.path()}, quick_options(bodies)), 0);
    EXPECT_EQ(bodies, std::vector<std::string>{"[" + std::string(1000, '1') + "]"});
    EXPECT_EQ(read_file(dir / "telemetry.log"), "after\n");
}

TEST(Telemetry, LogRewrittenDuringTheUploadIsKeptWhole) {
    TempDir dir;
    write_file(dir / "telemetry.log", std::string(2000, '1') + "\n");
    TelemetryOptions options;
    options.size_threshold = 100;
    options.upload = [&](const std::string&) {
        // The file is replaced by 8 bytes of new text while the upload runs. The expectation below
        // requires that none of that text is cut, even though 2001 bytes were accepted.
        write_file(dir / "telemetry.log", "rotated\n");
        return true;
    };
    EXPECT_EQ(run_telemetry({"daemon", dir.path()}, options), 0);
    EXPECT_EQ(read_file(dir / "telemetry.log"), "rotated\n");
}

TEST(Telemetry, LogThatCannotBeOpenedIsLeftInPlace) {
    std::vector<std::string> bodies;
    // A log that is a directory or a FIFO fails the run and is left in place. The bodies vector is
    // shared by both runs, so the later check covers both.
    for (const char* kind : {"directory", "fifo"}) {
        TempDir dir;
        if (std::string(kind) == "directory") {
            fs::create_directory(dir / "telemetry.log");
        } else {
            ASSERT_EQ(::mkfifo((dir / "telemetry.log").c_str(), 0600), 0);
        }
        EXPECT_EQ(run_telemetry({"daemon", dir.path()}, quick_options(bodies)), -1) << kind;
        EXPECT_TRUE(fs::exists(dir / "telemetry.log")) << kind;
    }
    EXPECT_TRUE(bodies.empty());

    TempDir dir;
    // run_unprivileged returns an empty string on success or a message naming the first check that
    // failed. It drops privileges so that the file permissions take effect.
    const std::string failure = kestro::testing_support::run_unprivileged(dir.path(), [](const fs::path& path) {
        write_file(path / "telemetry.log", std::string(2000, '1') + "\n");
        fs::permissions(path / "telemetry.log", fs::perms::none);
        std::vector<std::string> sent;
        TelemetryOptions options = quick_options(sent);
        if (run_telemetry({"daemon", path}, options) != -1) return std::string("unreadable log did not fail");
        if (!sent.empty()) return std::string("unreadable log was sent");
        // Read access is given back only so the check can read the log and confirm it is still
        // 2001 bytes.
        fs::permissions(path / "telemetry.log", fs::perms::owner_read);
        if (read_file(path / "telemetry.log").size() != 2001) return std::string("unreadable log changed");
        return std::string();
    });
    EXPECT_EQ(failure, "");
}

TEST(Telemetry, LogThatCannotBeProbedEndsTheCall) {
    TempDir dir;
    // A link that points to itself makes probing the log throw filesystem_error out of
    // run_telemetry, instead of returning a code.
    fs::create_symlink("telemetry.log", dir / "telemetry.log");  // a loop: stat fails with ELOOP
    std::vector<std::string> bodies;
    EXPECT_THROW(run_telemetry({"daemon", dir.path()}, quick_options(bodies)), fs::filesystem_error);
    EXPECT_TRUE(bodies.empty());
    EXPECT_TRUE(fs::is_symlink(dir / "telemetry.log"));
}

// A log the daemon may read but not write is still sent and counts as success, but its content
// stays exactly as it was.
TEST(Telemetry, ReadOnlyLogIsSentButNotShortened) {
    TempDir dir;
    const std::string failure = kestro::testing_support::run_unprivileged(dir.path(), [](const fs::path& path) {
        const std::string log = std::string(2000, '1') + "\n";
        write_file(path / "telemetry.log", log);
        fs::permissions(path / "telemetry.log", fs::perms::owner_read);
        std::vector<std::string> sent;
        if (run_telemetry({"daemon", path}, quick_options(sent)) != 0) return std::string("accepted upload failed");
        if (sent.size() != 1) return std::string("nothing was sent");
        if (read_file(path / "telemetry.log") != log) return std::string("read-only log changed");
        return std::string();
    });
    EXPECT_EQ(failure, "");
}

TEST(Telemetry, NothingStartsWithoutDirectoryServiceOrPidFile) {
    TempDir dir;
    std::vector<std::string> bodies;
    // With no directory argument the daemon does not start.
    EXPECT_EQ(run_telemetry({"daemon"}, quick_options(bodies)), -1);

    write_file(dir / "telemetry.log", std::string(2000, '1') + "\n");
    TelemetryOptions no_service = long_quiet(quick_options(bodies));
    // With no upload callback the run fails at once, before the quiet time, and sends nothing.
    no_service.upload = nullptr;
    const auto start = Clock::now();
    EXPECT_EQ(run_telemetry({"daemon", dir.path()}, no_service), -1);
    EXPECT_LT(seconds_since(start), 60.0);  // not after the quiet time
    // The pid file now names this live process: the next start is refused.
    EXPECT_EQ(run_telemetry({"daemon", dir.path()}, quick_options(bodies)), 1);
    EXPECT_TRUE(bodies.empty());
    // None of the three runs touched the 2001-byte log.
    EXPECT_EQ(read_file(dir / "telemetry.log").size(), 2001u);
}

}  // namespace
