/*
 * Exercises the pid-file claim: claim_pid_file returns true to refuse, and false once it has
 * written this process's id. The tests set up real situations with forked processes. A LiveProcess
 * child stays alive until its destructor kills and reaps it. ended_process yields the id of a
 * process that has already ended. The cases cover parsing of file content, stale and live ids,
 * unusable paths, symbolic links, permissions checked as an unprivileged user, and twelve
 * processes claiming one file at once.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "daemons/pid_file.hpp"
#include "tests/cpp/support/temp_dir.hpp"
#include "tests/cpp/support/unprivileged.hpp"

namespace {

using kestro::daemons::claim_pid_file;
using kestro::testing_support::read_file;
using kestro::testing_support::run_unprivileged;
using kestro::testing_support::TempDir;
using kestro::testing_support::write_file;
namespace fs = std::filesystem;

// Every successful claim by this test process is expected to leave exactly this text in the file,
// with no newline.
const std::string own_pid = std::to_string(::getpid());

// A child that sleeps until killed: a live process that has nothing to do with the daemons.
struct LiveProcess {
    // fork runs as a member initializer, before the constructor body. The child therefore enters
    // the body with pid 0 and pauses there until it is killed.
    pid_t pid = ::fork();
    LiveProcess() {
        if (pid == 0) {
            ::pause();
            ::_exit(0);
        }
    }
    // Reaping after the kill keeps the child from lingering as a zombie between tests.
    ~LiveProcess() {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

// The id of a process that has ended and been reaped.
pid_t ended_process() {
    // The child exits at once and waitpid reaps it, so the returned id belongs to an ended
    // process; the tests use it as stale content.
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// parse_pid reads like int extraction with operator>>. It skips leading whitespace, takes an
// optional sign and digits, ignores trailing text, clamps overflow to INT_MAX or INT_MIN, and
// gives 0 when there are no digits. "- 5" gives 0 because the sign must touch the digits.
TEST(PidFile, ParsesLikeFormattedIntExtraction) {
    using kestro::daemons::parse_pid;
    EXPECT_EQ(parse_pid("4711"), 4711);
    EXPECT_EQ(parse_pid(" \t\n4711\n"), 4711);
    EXPECT_EQ(parse_pid("4711abc 99"), 4711);
    EXPECT_EQ(parse_pid("+12"), 12);
    EXPECT_EQ(parse_pid("-12"), -12);
    EXPECT_EQ(parse_pid("99999999999"), INT_MAX);
    EXPECT_EQ(parse_pid("-99999999999"), INT_MIN);
    EXPECT_EQ(parse_pid("2147483647"), INT_MAX);
    EXPECT_EQ(parse_pid("-2147483648"), INT_MIN);
    EXPECT_EQ(parse_pid(""), 0);
    EXPECT_EQ(parse_pid("   "), 0);
    EXPECT_EQ(parse_pid("abc"), 0);
    EXPECT_EQ(parse_pid("- 5"), 0);
}

// A false return means the claim succeeded and the file now holds own_pid.
TEST(PidFile, MissingFileIsClaimedWithOwnIdOnly) {
    TempDir dir;
    EXPECT_FALSE(claim_pid_file(dir / "lumeno.pid"));
    EXPECT_EQ(read_file(dir / "lumeno.pid"), own_pid);
    // The file now names this process, which is alive: a second call is refused.
    EXPECT_TRUE(claim_pid_file(dir / "lumeno.pid"));
    EXPECT_EQ(read_file(dir / "lumeno.pid"), own_pid);
}

TEST(PidFile, LiveProcessRefusesAndLeavesFileAlone) {
    LiveProcess other;
    const std::string id = std::to_string(other.pid);
    // Each spelling of the live id, with surrounding whitespace or trailing letters, must parse to
    // that id; the claim is refused and the file is left exactly as it was.
    for (const std::string& content : {id, id + "\n", "  " + id + "  ", "\t" + id + "xyz"}) {
        TempDir dir;
        write_file(dir / "telemetry.pid", content);
        EXPECT_TRUE(claim_pid_file(dir / "telemetry.pid")) << '"' << content << '"';
        EXPECT_EQ(read_file(dir / "telemetry.pid"), content);
    }
}

TEST(PidFile, StaleEmptyOrMeaninglessContentIsOverwritten) {
    const std::string stale = std::to_string(ended_process());
    // Besides a stale id, this list has empty and blank text, 0, negative values, INT_MIN, text
    // without digits, and an overflow that clamps to INT_MAX; each is expected to be replaced by
    // own_pid.
    for (const std::string& content :
         {stale, stale + "\n", std::string(), std::string(" \n\t"), std::string("0"), std::string("-1"),
          std::string("-2147483648"), std::string("abc"), std::string("99999999999")}) {
        TempDir dir;
        write_file(dir / "lumeno.pid", content);
        EXPECT_FALSE(claim_pid_file(dir / "lumeno.pid")) << '"' << content << '"';
        EXPECT_EQ(read_file(dir / "lumeno.pid"), own_pid) << '"' << content << '"';
    }
}

TEST(PidFile, UnwritablePlacesRefuseAndCreateNothing) {
    TempDir dir;
    // A missing parent directory is refused and is not created.
    EXPECT_TRUE(claim_pid_file(dir / "missing" / "lumeno.pid"));
    EXPECT_FALSE(fs::exists(dir / "missing"));

    fs::create_directory(dir / "a-directory");
    // A directory at the path is refused and stays a directory.
    EXPECT_TRUE(claim_pid_file(dir / "a-directory"));
    EXPECT_TRUE(fs::is_directory(dir / "a-directory"));
}

TEST(PidFile, SymbolicLinkIsNotFollowed) {
    TempDir dir;
    const std::string stale = std::to_string(ended_process());
    write_file(dir / "precious", stale);
    // The link points at a file holding a stale id, which would be taken over if the link were
    // followed. The claim refuses instead, and the target keeps its content.
    fs::create_symlink(dir / "precious", dir / "lumeno.pid");
    EXPECT_TRUE(claim_pid_file(dir / "lumeno.pid"));
    EXPECT_EQ(read_file(dir / "precious"), stale);

    // A dangling link is refused too, and its target is not created.
    fs::create_symlink(dir / "nowhere", dir / "telemetry.pid");
    EXPECT_TRUE(claim_pid_file(dir / "telemetry.pid"));
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST(PidFile, RefusalsSayWhy) {
    using kestro::daemons::claim_pid_file_explained;
    LiveProcess other;
    TempDir dir;
    write_file(dir / "lumeno.pid", std::to_string(other.pid) + "\n");
    // A live holder sets holder and leaves problem empty. An unusable path sets problem and leaves
    // holder 0. A successful claim sets neither.
    const auto running = claim_pid_file_explained(dir / "lumeno.pid");
    EXPECT_TRUE(running.refused);
    EXPECT_EQ(running.holder, other.pid);
    EXPECT_EQ(running.problem, "");

    fs::create_directory(dir / "a-directory");
    fs::create_symlink(dir / "nowhere", dir / "link.pid");
    // A FIFO must be refused as not a regular file, since opening a FIFO for reading can block
    // until a writer appears.
    ASSERT_EQ(::mkfifo((dir / "fifo.pid").c_str(), 0600), 0);
    // The first two problems match the system's strerror text for ENOENT and EISDIR.
    const std::pair<fs::path, std::string> unusable[] = {
        {dir / "missing" / "lumeno.pid", "No such file or directory"},
        {dir / "a-directory", "Is a directory"},
        {dir / "link.pid", "it is a symbolic link"},
        {dir / "fifo.pid", "it is not a regular file"},
    };
    for (const auto& [path, problem] : unusable) {
        const auto claim = claim_pid_file_explained(path);
        EXPECT_TRUE(claim.refused) << path;
        EXPECT_EQ(claim.holder, 0) << path;
        EXPECT_EQ(claim.problem, problem) << path;
    }

    const auto claimed = claim_pid_file_explained(dir / "telemetry.pid");
    EXPECT_FALSE(claimed.refused);
    EXPECT_EQ(claimed.holder, 0);
    EXPECT_EQ(claimed.problem, "");
}

// Given to run_unprivileged, where permission bits are enforced. Returns an empty string on
// success, or text naming the first mismatch.
std::string permissions_check(const fs::path& dir) {
    const std::string own = std::to_string(::getpid());
    // The parent process is alive while this runs, so its id is live content.
    const std::string live = std::to_string(::getppid());
    // Write-only: nothing can be checked, so the file is taken over.
    write_file(dir / "write-only", live);
    // With write permission only, the live id cannot be read, so the claim is expected to
    // overwrite it with own.
    fs::permissions(dir / "write-only", fs::perms::owner_write);
    if (claim_pid_file(dir / "write-only")) return "write-only file was refused";
    fs::permissions(dir / "write-only", fs::perms::owner_read | fs::perms::owner_write);
    if (read_file(dir / "write-only") != own) return "write-only file holds " + read_file(dir / "write-only");
    // Read-only with a stale id: it cannot be taken over.
    const std::string stale = std::to_string(ended_process());
    write_file(dir / "read-only", stale);
    // With read permission only, the stale id can be read but the file cannot be rewritten, so the
    // claim is refused.
    fs::permissions(dir / "read-only", fs::perms::owner_read);
    if (!claim_pid_file(dir / "read-only")) return "read-only file was claimed";
    if (read_file(dir / "read-only") != stale) return "read-only file changed";
    return {};
}

TEST(PidFile, PermissionsDecideBetweenReadingAndWriting) {
    TempDir dir;
    EXPECT_EQ(run_unprivileged(dir.path(), permissions_check), "");
}

// Twelve children block on the go pipe, and all claim the same path once it closes. Exactly one
// must answer 's', and the file must name one of the children.
TEST(PidFile, SimultaneousClaimsLetExactlyOneStart) {
    TempDir dir;
    const fs::path path = dir / "lumeno.pid";
    constexpr int count = 12;
    int go[2], results[2], hold[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(results), 0);
    ASSERT_EQ(::pipe(hold), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(go[1]);
            ::close(hold[1]);
            char byte;
            // read returns 0 only after every write end of go is closed, which is the start
            // signal. Any other result ends the child with code 2.
            if (::read(go[0], &byte, 1) != 0) ::_exit(2);
            // 'r' means refused and 's' means started.
            const char answer = claim_pid_file(path) ? 'r' : 's';
            if (::write(results[1], &answer, 1) != 1) ::_exit(2);
            // Stay alive until every child has answered, so the winner's id stays live.
            while (::read(hold[0], &byte, 1) > 0) {}
            ::_exit(0);
        }
        children.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);  // all children start at once
    ::close(results[1]);
    // Reads exactly count answers. The loop also stops early if every write end of results has
    // closed.
    std::string answers;
    char byte;
    while (answers.size() < count && ::read(results[0], &byte, 1) == 1) answers += byte;
    ::close(hold[1]);
    // Closing hold's write end above makes the children's reads return 0 so they exit, and each
    // one is reaped here.
    for (pid_t pid : children) ::waitpid(pid, nullptr, 0);
    ::close(results[0]);
    ::close(hold[0]);

    ASSERT_EQ(answers.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(std::count(answers.begin(), answers.end(), 's'), 1) << answers;
    const std::string winner = read_file(path);
    // The winner's id must be one of the forked children, so the file was written by a process
    // that took part in the race.
    EXPECT_NE(std::find(children.begin(), children.end(), std::stoi(winner)), children.end()) << winner;
}

}  // namespace
