#include "bindings/common/common.hpp"

#include <string>
#include <vector>

#include "daemons/relay.hpp"
#include "daemons/telemetry.hpp"
#include "module/daemons.hpp"

namespace {

// sys.argv as strings, each cut at its first NUL as a C program would see it.
std::vector<std::string> command_line() {
    auto arguments = py::module_::import("sys").attr("argv").cast<std::vector<std::string>>();
    for (std::string& argument : arguments) {
        if (const auto nul = argument.find('\0'); nul != std::string::npos) argument.resize(nul);
    }
    return arguments;
}

}  // namespace

int start_lumeno_daemon() { return kestro::daemons::run_lumeno_daemon(command_line()); }

int start_telemetry_daemon() { return kestro::daemons::run_telemetry_daemon(command_line()); }
