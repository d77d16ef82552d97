#pragma once

#include <optional>
#include <vector>

#include "kestro/scene/element.hpp"
#include "kestro/scene/waypoint.hpp"

namespace kestro {

// A region of joint space: lower and upper bounds of position, velocity and acceleration.
struct Region : Element {
    std::vector<double> min_position;
    std::vector<double> max_position;
    std::vector<double> min_velocity;
    std::vector<double> max_velocity;
    std::vector<double> min_acceleration;
    std::vector<double> max_acceleration;

    Region() = default;
    // At rest: velocity and acceleration bounds are zeros of min_position's length.
    Region(const std::vector<double>& min_position, const std::vector<double>& max_position);
    Region(const std::vector<double>& min_position, const std::vector<double>& max_position,
           const std::vector<double>& min_velocity, const std::vector<double>& max_velocity,
           const std::vector<double>& min_acceleration, const std::vector<double>& max_acceleration);

    // Whether every position, velocity and acceleration value of `other` lies between the
    // matching bounds (inclusive, in either order). The waypoint's lists and both bounds of each pair must all
    // have min_position's length; anything else, or a NaN, is outside.
    bool is_within(const Waypoint& other) const;
};

// The lower or upper bound of a Cartesian region: a position and two angles in radians,
// gamma about the z-axis and alpha about the x-axis.
struct CartesianRegionBound {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double gamma = 0.0;
    double alpha = 0.0;
};

// A region of Cartesian space, relative to the element's origin.
struct CartesianRegion : Element {
    CartesianRegionBound min_position;
    CartesianRegionBound max_position;
    CartesianRegionBound min_velocity;
    CartesianRegionBound max_velocity;
    CartesianRegionBound min_acceleration;
    CartesianRegionBound max_acceleration;
    std::optional<std::vector<double>> reference_config;

    CartesianRegion() = default;
    // Bounds that are not given are zero: at rest.
    CartesianRegion(const CartesianRegionBound& min_position, const CartesianRegionBound& max_position,
                    const std::optional<std::vector<double>>& reference_config = std::nullopt);
    CartesianRegion(const CartesianRegionBound& min_position, const CartesianRegionBound& max_position,
                    const CartesianRegionBound& min_velocity, const CartesianRegionBound& max_velocity,
                    const std::optional<std::vector<double>>& reference_config = std::nullopt);
    CartesianRegion(const CartesianRegionBound& min_position, const CartesianRegionBound& max_position,
                    const CartesianRegionBound& min_velocity, const CartesianRegionBound& max_velocity,
                    const CartesianRegionBound& min_acceleration, const CartesianRegionBound& max_acceleration,
                    const std::optional<std::vector<double>>& reference_config = std::nullopt);
};

}  // namespace kestro
