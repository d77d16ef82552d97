#include "bindings/common/common.hpp"

#include <string>
#include <utility>
#include <vector>

#include "bindings/common/number_text.hpp"
#include "kestro/scene/path_command.hpp"
#include "bindings/scene/scene.hpp"

namespace {

using kestro::PathCommand;
using kestro::SegmentCommand;

std::string path_command_text(const PathCommand& command) {
    std::string text = "<kestro.PathCommand with " + std::to_string(command.segments.size()) + " segments:\n";
    text += "  [" + join_doubles_comma(command.start) + "]\n";
    for (const SegmentCommand& segment : command.segments) {
        text += "  [" + join_doubles_comma(segment.goal) + "]\n";
    }
    text += ">";
    return text;
}

}  // namespace

namespace kestro::bindings {

void init_path_command_bindings(py::module_& module) {
    py::class_<PathCommand, std::shared_ptr<PathCommand>> cls(
        module, "PathCommand", "Represents a robot path that can be followed by a robot controller");

    py::class_<SegmentCommand, std::shared_ptr<SegmentCommand>>(cls, "SegmentCommand",
                                                                "Represents a single segment of a robot path command")
        .def_property(
            "goal", [](const SegmentCommand& segment) { return segment.goal; },
            [](SegmentCommand& segment, std::vector<double> goal) { segment.goal = std::move(goal); },
            "The goal joint position of this segment [rad]")
        .def_readwrite("blending", &SegmentCommand::blending, "Distance around waypoints for blending [m]")
        .def_readwrite("max_speed", &SegmentCommand::max_speed, "Relative max. Cartesian speed")
        .def_readwrite("is_cartesian_linear", &SegmentCommand::is_cartesian_linear,
                       "Whether this segment is linear in Cartesian space");

    cls.def_property(
           "start", [](const PathCommand& command) { return command.start; },
           [](PathCommand& command, std::vector<double> start) { command.start = std::move(start); },
           "The start joint position of this path")
        // Copies both ways: a segment read from here never aliases the stored vector, which a
        // later assignment may reallocate.
        .def_property(
            "segments", [](const PathCommand& command) { return command.segments; },
            [](PathCommand& command, std::vector<SegmentCommand> segments) { command.segments = std::move(segments); },
            "Segments of this path")
        .def_property_readonly("length", &PathCommand::get_length, "Get total length of the path")
        .def_property_readonly("cumulative_lengths", &PathCommand::get_cumulative_lengths,
                               "Get list of cumulative lengths (Euclidian distance) between the start\n"
                               "and segment goal")
        .def_static("from_trajectory", &PathCommand::from_trajectory, py::arg("trajectory"),
                    py::arg("max_distance"), "Convert a trajectory to a path command")
        .def("__repr__", &path_command_text);
}

}  // namespace kestro::bindings
