#pragma once

#include <vector>

#include "kestro/scene/trajectory.hpp"

namespace kestro {

// One segment of a path command: a straight move in joint space to `goal`.
struct SegmentCommand {
    Config goal;             // rad
    double blending = 0.0;   // m
    double max_speed = 1.0;  // relative Cartesian speed
    bool is_cartesian_linear = false;
};

// A robot path in the form a robot controller follows.
struct PathCommand {
    Config start;
    std::vector<SegmentCommand> segments;

    // The trajectory's sparse waypoints (Trajectory::filter_path) as a start and one segment
    // per further waypoint.
    static PathCommand from_trajectory(const Trajectory& trajectory, const Config& max_distance);

    // Euclidean joint-space length from the start through every goal.
    double get_length() const;
    // The length up to each segment's goal, one value per segment.
    std::vector<double> get_cumulative_lengths() const;
};

}  // namespace kestro
