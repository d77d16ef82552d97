/*
 * Builds a path command from a trajectory's filtered waypoints and measures that path in joint
 * space. The first waypoint becomes the start, and each later one becomes the goal of a segment
 * with default settings. Lengths are Euclidean distances between consecutive configurations,
 * summed along the chain of start and goals.
 */
#include "kestro/scene/path_command.hpp"

#include <cmath>
#include <string>

#include "core/fail.hpp"
#include "kestro/core/error.hpp"

namespace kestro {

namespace {

constexpr Failures fail{"path_command"};

}  // namespace

// Full relative speed and no blending: the filtered waypoints already keep the path within
// max_distance of the trajectory, and blending would take it further away.
PathCommand PathCommand::from_trajectory(const Trajectory& trajectory, const Config& max_distance) {
    std::vector<Config> waypoints = trajectory.filter_path(max_distance);
    // filter_path returns nothing only for a trajectory without positions, and front() below needs
    // at least one waypoint.
    if (waypoints.empty()) fail("from_trajectory", "the trajectory has no steps");
    PathCommand command;
    command.start = std::move(waypoints.front());
    // There is one segment per waypoint after the first, so a single waypoint gives a command with
    // no segments.
    command.segments.reserve(waypoints.size() - 1);
    for (std::size_t i = 1; i < waypoints.size(); ++i) {
        SegmentCommand segment;
        segment.goal = std::move(waypoints[i]);
        command.segments.push_back(std::move(segment));
    }
    return command;
}

std::vector<double> PathCommand::get_cumulative_lengths() const {
    std::vector<double> lengths;
    lengths.reserve(segments.size());
    // `from` walks the chain start, goal 0, goal 1 and so on. Example: start [0, 0] with goals [3,
    // 4] and [3, 4] gives lengths 5 and 5, because a repeated goal adds zero.
    const Config* from = &start;
    double length = 0.0;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Config& goal = segments[i].goal;
        if (goal.size() != from->size()) {
            fail("cumulative_lengths", "the goal of segment " + std::to_string(i) + " has " +
                                           std::to_string(goal.size()) + " values but the start has " +
                                           std::to_string(start.size()));
        }
        double squared = 0.0;
        for (std::size_t joint = 0; joint < goal.size(); ++joint) {
            const double difference = goal[joint] - (*from)[joint];
            squared += difference * difference;
        }
        length += std::sqrt(squared);
        lengths.push_back(length);
        from = &goal;
    }
    return lengths;
}

double PathCommand::get_length() const {
    const std::vector<double> lengths = get_cumulative_lengths();
    // With no segments the list is empty and the length is zero.
    return lengths.empty() ? 0.0 : lengths.back();
}

}  // namespace kestro
