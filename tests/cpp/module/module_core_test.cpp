/*
 * Tests the interpreter version gate, KestroError's text and log-level parsing directly. The
 * logger is tested by running the KESTRO_LOG_PROBE program through popen, with KESTRO_LOG_LEVEL
 * set or removed, and comparing what it writes byte for byte. Those runs cover colours, level
 * filtering, lines from many threads, a stopped logger, a failed write, forked children and exit
 * with lines still queued.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "kestro/core/error.hpp"
#include "module/native/logger.hpp"
#include "module/native/version_gate.hpp"

namespace {

// A runtime version text and whether the gate should accept it against "3.11".
struct GateCase {
    const char* runtime;
    bool accepted;
};

class VersionGate : public testing::TestWithParam<GateCase> {};

// Accepted texts start with "3.11" followed by their end or a non-digit: "3.110" is refused but
// "3.11a" passes, and "3.1" and "" are refused.
TEST_P(VersionGate, AcceptsOnlyThreeElevenFollowedByANonDigit) {
    EXPECT_EQ(kestro::interpreter_version_accepted("3.11", GetParam().runtime), GetParam().accepted)
        << GetParam().runtime;
}

// Names each case by its index, since the runtime texts hold characters a test name cannot.
INSTANTIATE_TEST_SUITE_P(Texts, VersionGate,
                         testing::Values(GateCase{"3.11.0 (main, Jan 1 2024) [GCC 12]", true}, GateCase{"3.11.9", true},
                                         GateCase{"3.11a", true}, GateCase{"3.11 ", true}, GateCase{"3.11", true},
                                         GateCase{"3.11+", true}, GateCase{"3.1", false}, GateCase{"3.10.4", false},
                                         GateCase{"3.110", false}, GateCase{"3.12.1", false}, GateCase{"", false}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// what() is a newline, the category after "kestro.exception." in brackets, a newline and tab, the
// message and a newline. Empty parts keep the frame, and a KestroLoadProjectError reads the same
// through a base reference.
TEST(KestroError, TextFramesCategoryAndMessage) {
    const kestro::KestroError error("frame", "Euler angles and quaternion input is conflicting.");
    EXPECT_STREQ(error.what(), "\n[kestro.exception.frame]\n\tEuler angles and quaternion input is conflicting.\n");
    EXPECT_EQ(error.category, "frame");
    EXPECT_EQ(error.message, "Euler angles and quaternion input is conflicting.");
    EXPECT_STREQ(kestro::KestroError("", "").what(), "\n[kestro.exception.]\n\t\n");
    const kestro::KestroLoadProjectError load("project", "missing");
    const kestro::KestroError& base = load;
    EXPECT_STREQ(base.what(), "\n[kestro.exception.project]\n\tmissing\n");
}

TEST(LogLevel, ParsesWholeWordsIgnoringCase) {
    using namespace kestro::logging;
    // Only a whole word, in any case, maps to 0 to 3. Anything else, including "warning", padded
    // words and digits, falls back to 2, as nullptr does.
    const std::map<const char*, LogLevel> cases = {
        {"debug", 0},   {"INFO", 1},   {"Warn", 2},   {"eRRoR", 3}, {"", 2},
        {"warning", 2}, {" error", 2}, {"error ", 2}, {"3", 2},     {"errors", 2},
    };
    for (const auto& [value, level] : cases) EXPECT_EQ(parse_log_level(value), level) << '"' << value << '"';
    EXPECT_EQ(parse_log_level(nullptr), 2);
}

// Runs the probe with the given level and arguments and returns what it wrote to fd 1.
std::string run_probe(const std::string& level, const std::string& arguments) {
    // An empty level removes the variable with `env -u`, so "" in these tests means unset, not set
    // empty. Single quotes keep a given level as one shell word.
    std::string command = level.empty() ? "env -u KESTRO_LOG_LEVEL " : "env KESTRO_LOG_LEVEL='" + level + "' ";
    command += std::string(KESTRO_LOG_PROBE) + " " + arguments;
    // popen runs the command through the shell, so quotes in `arguments` group words such as 'a
    // message' into one argument.
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    std::string output;
    std::array<char, 4096> buffer{};
    std::size_t read = 0;
    while ((read = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), read);
    // 0 means the probe exited normally with status 0.
    EXPECT_EQ(pclose(pipe), 0);
    return output;
}

TEST(Logger, WritesColouredLinesByteForByte) {
    // Warnings are bold yellow (1;33) and errors bold red (1;31). Each line ends in the reset
    // sequence and a newline, and a newline inside a message is written as it is.
    EXPECT_EQ(run_probe("", "warn lumeno 'a message' error relay 'it failed'"),
              "\x1b[1;33m[kestro.lumeno] a message\x1b[0m\n"
              "\x1b[1;31m[kestro.relay] it failed\x1b[0m\n");
    EXPECT_EQ(run_probe("", "error '' ''"), "\x1b[1;31m[kestro.] \x1b[0m\n");
    EXPECT_EQ(run_probe("", "warn t 'two\nlines'"), "\x1b[1;33m[kestro.t] two\nlines\x1b[0m\n");
}

TEST(Logger, ErrorLevelDropsWarningsOnly) {
    const std::string both = "warn w 1 error e 2";
    const std::string warn_and_error = "\x1b[1;33m[kestro.w] 1\x1b[0m\n\x1b[1;31m[kestro.e] 2\x1b[0m\n";
    // Every level but a whole-word "error" keeps warnings; "" here runs the probe with the
    // variable unset.
    for (const char* level : {"debug", "Info", "WARN", "", "warning", " error"}) {
        EXPECT_EQ(run_probe(level, both), warn_and_error) << level;
    }
    EXPECT_EQ(run_probe("ErRoR", both), "\x1b[1;31m[kestro.e] 2\x1b[0m\n");
}

TEST(Logger, LinesFromManyThreadsNeverInterleave) {
    const std::string output = run_probe("", "threads 500");
    std::map<std::string, int> counts;
    std::size_t start = 0;
    while (start < output.size()) {
        const std::size_t end = output.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        const std::string line = output.substr(start, end - start);
        start = end + 1;
        // "ESC[1;31m[kestro.tN] " then 200 copies of one letter, then the reset sequence.
        ASSERT_EQ(line.size(), 7 + 12 + 200 + 4) << line;
        // The letters a to d map to threads t0 to t3, so each line's body must be one letter
        // matching its tag.
        const std::string body = line.substr(19, 200);
        EXPECT_EQ(body, std::string(200, body[0]));
        EXPECT_EQ(line.substr(0, 19),
                  "\x1b[1;31m[kestro.t" + std::string(1, static_cast<char>('0' + body[0] - 'a')) + "] ");
        // Index 15 falls just after "\x1b[1;31m[kestro." (7 + 8 bytes), so the two bytes there are
        // "tN".
        ++counts[line.substr(15, 2)];
    }
    EXPECT_EQ(counts, (std::map<std::string, int>{{"t0", 500}, {"t1", 500}, {"t2", 500}, {"t3", 500}}));
}

TEST(Logger, LinesAfterTheStopAreDroppedSafely) {
    // Only the line logged before the stop appears, and the probe still exits with status 0.
    EXPECT_EQ(run_probe("", "stopped"), "\x1b[1;31m[kestro.probe] before\x1b[0m\n");
}

TEST(Logger, AFailedWriteDoesNotSilenceLaterLines) {
    const std::string path = testing::TempDir() + "kestro_log_recover.txt";
    // The probe's standard output stays empty; the line logged after the failed write must still
    // reach the file at `path`.
    EXPECT_EQ(run_probe("", "recover " + path), "");
    std::ifstream file(path);
    const std::string written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(written.find("\x1b[1;31m[kestro.probe] kept\x1b[0m\n"), std::string::npos) << written;
    std::remove(path.c_str());
}

// A child that hung on a writer it did not inherit would hold the pipe open: `timeout` ends it.
TEST(Logger, ForkedChildrenWriteTheirOwnLinesOnce) {
#if defined(__SANITIZE_ADDRESS__)
    // GCC 12's AddressSanitizer does not hold its allocator's locks across fork(), as glibc's
    // malloc does: now and then a child's first thread blocks for good on a lock copied held.
    GTEST_SKIP() << "a forked child cannot allocate reliably under this AddressSanitizer";
#endif
    const int rounds = 20;
    FILE* pipe = popen(("env -u KESTRO_LOG_LEVEL timeout 30 " + std::string(KESTRO_LOG_PROBE) + " fork " +
                        std::to_string(rounds))
                           .c_str(),
                       "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    std::array<char, 4096> buffer{};
    std::size_t read = 0;
    while ((read = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), read);
    ASSERT_EQ(pclose(pipe), 0) << output;
    std::map<std::string, int> counts;
    std::size_t start = 0;
    while (start < output.size()) {
        const std::size_t end = output.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        const std::string line = output.substr(start, end - start);
        start = end + 1;
        ASSERT_TRUE(line.starts_with("\x1b[1;31m[kestro.") && line.ends_with("\x1b[0m")) << line;
        // Strips the 15-byte prefix and the 4-byte reset, leaving "child] N" or "parent] N.i".
        ++counts[line.substr(15, line.size() - 19)];
    }
    std::map<std::string, int> expected;
    for (int round = 0; round < rounds; ++round) {
        // Each round should give one child line and 50 parent lines, each exactly once.
        expected["child] " + std::to_string(round)] = 1;
        for (int i = 0; i < 50; ++i) expected["parent] " + std::to_string(round) + "." + std::to_string(i)] = 1;
    }
    EXPECT_EQ(counts, expected);
}

TEST(Logger, ExitDropsQueuedLinesInsteadOfWaiting) {
    const int queued = 200000;
    const std::string output = run_probe("", "flood " + std::to_string(queued));
    // Whatever was written is a whole-line prefix of the queue, and the rest was dropped.
    int index = 0;
    std::size_t start = 0;
    while (start < output.size()) {
        const std::size_t end = output.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        // Lines must run in order from 0, so what got out is an unbroken prefix of the queue.
        ASSERT_EQ(output.substr(start, end - start), "\x1b[1;31m[kestro.flood] " + std::to_string(index) + "\x1b[0m");
        start = end + 1;
        ++index;
    }
    // Fewer lines than were queued proves exit dropped the rest rather than waiting to write them.
    EXPECT_LT(index, queued);
}

}  // namespace
