// Compiled with -ffp-contract=off (see CMakeLists.txt): a fused multiply-add would round
// differently from one machine to the next.
#include "kestro/scene/sampler.hpp"

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestro {

Sampler::Sampler() {
    std::random_device device("/dev/urandom");
    engine.seed(device());
}

Sampler::Sampler(std::uint64_t seed) { engine.seed(static_cast<std::mt19937::result_type>(seed & 0xffffffffu)); }

// Written out rather than std::generate_canonical, which some standard libraries clamp
// below 1.0 and others build from a different number of outputs.
double canonical(std::uint32_t first, std::uint32_t second) {
    const double sum = static_cast<double>(second) * 0x1p32 + static_cast<double>(first);  // exact product
    return sum * 0x1p-64;                                                                  // exact
}

double Sampler::UnitDistribution::operator()(std::mt19937& engine) const {
    const auto first = static_cast<std::uint32_t>(engine());
    const auto second = static_cast<std::uint32_t>(engine());
    return canonical(first, second) * (b - a) + a;
}

double Sampler::draw(double low, double high) { return (high - low) * dist(engine) + low; }

namespace {

void require_length(const std::vector<double>& bound, const char* name, std::size_t n) {
    if (bound.size() < n) {
        throw std::invalid_argument("The region's " + std::string(name) + " has fewer values (" +
                                    std::to_string(bound.size()) + ") than its min_position (" + std::to_string(n) +
                                    ").");
    }
}

}  // namespace

Waypoint Sampler::sample(const Region& region) {
    const std::size_t n = region.min_position.size();
    require_length(region.max_position, "max_position", n);
    require_length(region.min_velocity, "min_velocity", n);
    require_length(region.max_velocity, "max_velocity", n);
    require_length(region.min_acceleration, "min_acceleration", n);
    require_length(region.max_acceleration, "max_acceleration", n);

    Waypoint waypoint = construct_default_waypoint();
    waypoint.position.resize(n);
    waypoint.velocity.resize(n);
    waypoint.acceleration.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        waypoint.position[i] = draw(region.min_position[i], region.max_position[i]);
        waypoint.velocity[i] = draw(region.min_velocity[i], region.max_velocity[i]);
        waypoint.acceleration[i] = draw(region.min_acceleration[i], region.max_acceleration[i]);
    }
    return waypoint;
}

CartesianWaypoint Sampler::sample(const CartesianRegion& region) {
    // Draws in a fixed order: x, y, z, gamma, alpha of position, then of velocity, then of
    // acceleration. The angles handed on are (alpha sin gamma, alpha cos gamma, gamma).
    const auto frame_between = [this](const CartesianRegionBound& low, const CartesianRegionBound& high) {
        const double x = draw(low.x, high.x);
        const double y = draw(low.y, high.y);
        const double z = draw(low.z, high.z);
        const double gamma = draw(low.gamma, high.gamma);
        const double alpha = draw(low.alpha, high.alpha);
        return Frame::from_euler(x, y, z, alpha * std::sin(gamma), alpha * std::cos(gamma), gamma);
    };
    const Frame position = frame_between(region.min_position, region.max_position);
    const Frame velocity = frame_between(region.min_velocity, region.max_velocity);
    const Frame acceleration = frame_between(region.min_acceleration, region.max_acceleration);
    // Only the pose lives in the region's frame; velocity and acceleration are taken as drawn.
    return CartesianWaypoint(Frame(region.origin * position), velocity, acceleration, region.reference_config);
}

}  // namespace kestro
