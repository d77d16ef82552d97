#pragma once

#include <optional>
#include <vector>

#include "kestro/scene/element.hpp"
#include "kestro/scene/frame.hpp"

namespace kestro {

// A point in the joint space of one robot. The three lists are independent: nothing
// requires them to have equal lengths.
struct Waypoint : Element {
    std::vector<double> position;
    std::vector<double> velocity;
    std::vector<double> acceleration;

    // Values closer than this count as the same in `is_within`.
    static constexpr double tolerance = 1e-9;

    Waypoint() = default;
    // Zero velocity and acceleration: zeros of the position's length.
    explicit Waypoint(const std::vector<double>& position);
    // Zero acceleration: zeros of the position's length.
    Waypoint(const std::vector<double>& position, const std::vector<double>& velocity);

    // Whether this waypoint coincides with `other`: every list as long as its counterpart
    // and every value within `tolerance` of it. Lists of different lengths never coincide.
    bool is_within(const Waypoint& other) const;
};

// Default waypoint: unnamed, at the identity, no tags, three empty lists. Returned by value,
// so it is built directly in the caller's storage.
Waypoint construct_default_waypoint();

// A point in Cartesian space. Velocity and acceleration are held as frames; the identity
// frame is the zero velocity or acceleration.
struct CartesianWaypoint : Element {
    Frame position;
    Frame velocity;
    Frame acceleration;
    // Joint position that guides inverse kinematics. No value and an empty list differ.
    std::optional<std::vector<double>> reference_config;

    CartesianWaypoint() = default;
    explicit CartesianWaypoint(const Frame& position,
                               const std::optional<std::vector<double>>& reference_config = std::nullopt);
    CartesianWaypoint(const Frame& position, const Frame& velocity,
                      const std::optional<std::vector<double>>& reference_config = std::nullopt);
    CartesianWaypoint(const Frame& position, const Frame& velocity, const Frame& acceleration,
                      const std::optional<std::vector<double>>& reference_config = std::nullopt);
};

}  // namespace kestro
