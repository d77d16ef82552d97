/*
 * Exposes PathCommand and its nested SegmentCommand to Python, together with a multi-line text
 * form for printing. A path command holds a start position followed by segments, each with a goal,
 * blending, a maximum speed and a Cartesian-linear flag. The vector fields are copied on every
 * read and write. Length and cumulative lengths come from the library, and from_trajectory builds
 * a command from a trajectory and a maximum distance.
 */
#include "bindings/common/common.hpp"

#include <string>
#include <utility>
#include <vector>

#include "bindings/common/number_text.hpp"
#include "bindings/scene/scene.hpp"
#include "bindings/scene/scene_docs.hpp"
#include "kestro/scene/path_command.hpp"

namespace {

using kestro::PathCommand;
using kestro::SegmentCommand;

// The header carries the segment count, then there is one bracketed comma-joined line for the
// start and one for each segment goal. For example, one segment yields a header saying 1 segments,
// two position lines and the closing bracket line. With no segments, only the header and the start
// line appear.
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
    // The class object is created before any of its members, so that SegmentCommand can be nested
    // inside it first.
    py::class_<PathCommand, std::shared_ptr<PathCommand>> cls(module, "PathCommand", docs::path_command::cls);

    // goal is copied when read and when assigned, so editing a list read from here leaves the
    // segment unchanged until it is assigned back.
    py::class_<SegmentCommand, std::shared_ptr<SegmentCommand>>(cls, "SegmentCommand", docs::segment_command::cls)
        .def_property(
            "goal", [](const SegmentCommand& segment) { return segment.goal; },
            [](SegmentCommand& segment, std::vector<double> goal) { segment.goal = std::move(goal); },
            docs::segment_command::goal)
        .def_readwrite("blending", &SegmentCommand::blending, docs::segment_command::blending)
        .def_readwrite("max_speed", &SegmentCommand::max_speed, docs::segment_command::max_speed)
        .def_readwrite("is_cartesian_linear", &SegmentCommand::is_cartesian_linear,
                       docs::segment_command::is_cartesian_linear);

    // start follows the same rule: reading it returns a copy, and assigning it replaces the stored
    // vector.
    cls.def_property(
           "start", [](const PathCommand& command) { return command.start; },
           [](PathCommand& command, std::vector<double> start) { command.start = std::move(start); },
           docs::path_command::start)
        // Copies both ways: a segment read from here never aliases the stored vector, which a
        // later assignment may reallocate.
        .def_property(
            "segments", [](const PathCommand& command) { return command.segments; },
            [](PathCommand& command, std::vector<SegmentCommand> segments) { command.segments = std::move(segments); },
            docs::path_command::segments)
        .def_property_readonly("length", &PathCommand::get_length, docs::path_command::length)
        .def_property_readonly("cumulative_lengths", &PathCommand::get_cumulative_lengths,
                               docs::path_command::cumulative_lengths)
        .def_static("from_trajectory", &PathCommand::from_trajectory, py::arg("trajectory"), py::arg("max_distance"),
                    docs::path_command::from_trajectory)
        .def("__repr__", &path_command_text);
}

}  // namespace kestro::bindings
