/*
 * Builds joint-space and Cartesian waypoints and decides whether two joint-space waypoints match.
 * The joint-space constructors fill any derivative not given with zeros sized to the position, so
 * is_within can compare position, velocity and acceleration entry by entry through coincide.
 * Cartesian waypoints only store the frames they receive, plus an optional reference
 * configuration.
 */
#include "kestro/scene/waypoint.hpp"

#include <cmath>
#include <cstddef>

namespace kestro {

namespace {

// True when both vectors have the same length and every pair of entries differs by at most
// tolerance; two empty vectors coincide. Example: {1.0, 2.0} and {1.05, 2.0} coincide at tolerance
// 0.1 but not at 0.01.
bool coincide(const std::vector<double>& a, const std::vector<double>& b, double tolerance) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!(std::abs(a[i] - b[i]) <= tolerance)) return false;  // NaN never coincides
    }
    return true;
}

}  // namespace

// Velocity and acceleration start as zeros of the position's length, so all three vectors line up
// for is_within.
Waypoint::Waypoint(const std::vector<double>& position)
    : position(position), velocity(position.size(), 0.0), acceleration(position.size(), 0.0) {}

Waypoint::Waypoint(const std::vector<double>& position, const std::vector<double>& velocity)
    : position(position), velocity(velocity), acceleration(position.size(), 0.0) {}

// Uses this waypoint's tolerance, not other's, so a.is_within(b) and b.is_within(a) can disagree
// when the two tolerances differ.
bool Waypoint::is_within(const Waypoint& other) const {
    return coincide(position, other.position, tolerance) && coincide(velocity, other.velocity, tolerance) &&
           coincide(acceleration, other.acceleration, tolerance);
}

Waypoint construct_default_waypoint() { return Waypoint(); }

CartesianWaypoint::CartesianWaypoint(const Frame& position, const std::optional<std::vector<double>>& reference_config)
    : position(position), reference_config(reference_config) {}

CartesianWaypoint::CartesianWaypoint(const Frame& position, const Frame& velocity,
                                     const std::optional<std::vector<double>>& reference_config)
    : position(position), velocity(velocity), reference_config(reference_config) {}

CartesianWaypoint::CartesianWaypoint(const Frame& position, const Frame& velocity, const Frame& acceleration,
                                     const std::optional<std::vector<double>>& reference_config)
    : position(position), velocity(velocity), acceleration(acceleration), reference_config(reference_config) {}

}  // namespace kestro
