#pragma once

#include <filesystem>
#include <string>

namespace kestro::daemons {

// Makes sure a daemon runs at most once per pid file. True means "do not start": the file
// names a live process, or it cannot be claimed (missing directory, no permission, a symbolic
// link or something other than a regular file). False means the file now holds our own id.
bool claim_pid_file(const std::filesystem::path& path);

// The same claim, with the reason when it is refused: the live process the file names
// (`holder`), or what kept us from taking the file over (`problem`, such as "No such file or
// directory" for a missing directory). A daemon that reports why it does not start uses this.
struct PidFileClaim {
    bool refused = false;
    int holder = 0;
    std::string problem;
};
PidFileClaim claim_pid_file_explained(const std::filesystem::path& path);

// Reads a pid file's content the way formatted extraction of an int would: leading white
// space, an optional sign, digits; out-of-range values saturate. Zero when there is no number.
int parse_pid(const std::string& text);

// Joins a daemon's directory argument with one of its file names; an empty directory is the
// current one.
std::filesystem::path daemon_file(const std::string& directory, const char* name);

}  // namespace kestro::daemons
