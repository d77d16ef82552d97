#pragma once

#include <cstdint>
#include <random>

#include "kestro/scene/region.hpp"
#include "kestro/scene/waypoint.hpp"

namespace kestro {

// Draws random points from regions, every component uniformly between its two bounds.
// Each draw is specified down to the bit, so one seed gives the same points on every machine.
class Sampler {
public:
    // Seeded with one 32-bit value from "/dev/urandom".
    Sampler();
    // Only the lower 32 bits of the seed take effect.
    explicit Sampler(std::uint64_t seed);

    // A joint-space waypoint with one value per entry of region.min_position. Throws
    // std::invalid_argument, before drawing, when another bound list is shorter.
    Waypoint sample(const Region& region);
    // A Cartesian waypoint; its position is composed with the region's origin.
    CartesianWaypoint sample(const CartesianRegion& region);

    // A uniform value on [a, b] from two engine outputs (see `canonical`).
    struct UnitDistribution {
        double a = 0.0;
        double b = 1.0;
        double operator()(std::mt19937& engine) const;
    };

private:
    double draw(double low, double high);

    std::mt19937 engine;
    UnitDistribution dist;
};

// The value on [0, 1] made of two 32-bit engine outputs, the first as the low half:
// (second * 2^32 + first) * 2^-64, rounded once in the sum. Not clamped: it is 1.0 when
// the sum rounds up to 2^64.
double canonical(std::uint32_t first, std::uint32_t second);

}  // namespace kestro
