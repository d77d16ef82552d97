/*
 * Joint-space and Cartesian regions hold lower and upper bounds on position, velocity and
 * acceleration. Region::is_within tests each list of a waypoint against its pair of bounds, and
 * accepts bounds given in either order. The Cartesian constructors only store bounds and an
 * optional reference configuration; the two shorter ones leave the bounds they do not take to the
 * members' own initializers.
 */
#include "kestro/scene/region.hpp"

#include <algorithm>
#include <cstddef>

namespace kestro {

namespace {

// Every value of `values` between the matching entries of `lower` and `upper`, in either
// order (a sampler draws between reversed bounds too), all three lists of length n.
bool between(const std::vector<double>& values, const std::vector<double>& lower, const std::vector<double>& upper,
             std::size_t n) {
    // A list of another length, for example a waypoint with 5 positions against 6 bounds, fails
    // the test instead of being read out of range.
    if (values.size() != n || lower.size() != n || upper.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        // Example: bounds 2 and -1 give low -1 and high 2, so a value of 0.5 passes.
        const auto [low, high] = std::minmax(lower[i], upper[i]);
        if (!(low <= values[i] && values[i] <= high)) return false;  // NaN is outside
    }
    return true;
}

}  // namespace

// When only position bounds are given, the velocity and acceleration bounds are n zeros each.
// is_within then accepts only waypoints at rest with zero acceleration, with lists of that same
// length.
Region::Region(const std::vector<double>& min_position, const std::vector<double>& max_position)
    : min_position(min_position),
      max_position(max_position),
      min_velocity(min_position.size(), 0.0),
      max_velocity(min_position.size(), 0.0),
      min_acceleration(min_position.size(), 0.0),
      max_acceleration(min_position.size(), 0.0) {}

Region::Region(const std::vector<double>& min_position, const std::vector<double>& max_position,
               const std::vector<double>& min_velocity, const std::vector<double>& max_velocity,
               const std::vector<double>& min_acceleration, const std::vector<double>& max_acceleration)
    : min_position(min_position),
      max_position(max_position),
      min_velocity(min_velocity),
      max_velocity(max_velocity),
      min_acceleration(min_acceleration),
      max_acceleration(max_acceleration) {}

bool Region::is_within(const Waypoint& other) const {
    // n comes from min_position, so every other bound list and every waypoint list must have
    // exactly n values, or the waypoint counts as outside.
    const std::size_t n = min_position.size();
    return between(other.position, min_position, max_position, n) &&
           between(other.velocity, min_velocity, max_velocity, n) &&
           between(other.acceleration, min_acceleration, max_acceleration, n);
}

// The velocity and acceleration bounds are left as the member initializers make them.
CartesianRegion::CartesianRegion(const CartesianRegionBound& min_position, const CartesianRegionBound& max_position,
                                 const std::optional<std::vector<double>>& reference_config)
    : min_position(min_position), max_position(max_position), reference_config(reference_config) {}

CartesianRegion::CartesianRegion(const CartesianRegionBound& min_position, const CartesianRegionBound& max_position,
                                 const CartesianRegionBound& min_velocity, const CartesianRegionBound& max_velocity,
                                 const std::optional<std::vector<double>>& reference_config)
    : min_position(min_position),
      max_position(max_position),
      min_velocity(min_velocity),
      max_velocity(max_velocity),
      reference_config(reference_config) {}

CartesianRegion::CartesianRegion(const CartesianRegionBound& min_position, const CartesianRegionBound& max_position,
                                 const CartesianRegionBound& min_velocity, const CartesianRegionBound& max_velocity,
                                 const CartesianRegionBound& min_acceleration,
                                 const CartesianRegionBound& max_acceleration,
                                 const std::optional<std::vector<double>>& reference_config)
    : min_position(min_position),
      max_position(max_position),
      min_velocity(min_velocity),
      max_velocity(max_velocity),
      min_acceleration(min_acceleration),
      max_acceleration(max_acceleration),
      reference_config(reference_config) {}

}  // namespace kestro
