/*
 * Checks the random Sampler and canonical, which turns two 32-bit engine outputs into a double in
 * [0, 1]. The tests replay a std::mt19937 with the same seed and rebuild each expected value. This
 * fixes the exact order in which the sampler draws, how it scales a unit draw between two bounds,
 * and when it draws nothing. Joint-space regions give Waypoints, and Cartesian regions give
 * CartesianWaypoints whose pose is placed by the region's origin.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

#include "kestro/scene/sampler.hpp"

namespace {

using kestro::CartesianRegion;
using kestro::CartesianRegionBound;
using kestro::Frame;
using kestro::Region;
using kestro::Sampler;
using Values = std::vector<double>;

TEST(Canonical, CombinesTwoOutputsLowHalfFirstWithoutClamping) {
    EXPECT_EQ(kestro::canonical(0, 0), 0.0);
    // canonical(low, high) is (high * 2^32 + low) / 2^64, so a low half of 1 gives 2^-64 and a
    // high half of 1 gives 2^-32.
    EXPECT_EQ(kestro::canonical(1, 0), 0x1p-64);
    EXPECT_EQ(kestro::canonical(0, 1), 0x1p-32);
    // Doubles just below 2^64 lie 2^11 apart: a low half under 2^10 rounds down, and the
    // largest pair rounds up to 2^64, which gives exactly 1.0.
    EXPECT_EQ(kestro::canonical(0, 0xffffffffu), 1.0 - 0x1p-32);
    EXPECT_EQ(kestro::canonical(0x3ff, 0xffffffffu), 1.0 - 0x1p-32);
    EXPECT_EQ(kestro::canonical(0xffffffffu, 0xffffffffu), 1.0);
}

TEST(Sampler, FirstDrawOfTheStandardSeedMatchesTheReferenceOutputs) {
    // MT19937 seeded with 5489 starts 3499211612, 581869302 (the published sequence).
    Sampler sampler(5489);
    const kestro::Waypoint waypoint = sampler.sample(Region({0.0}, {1.0}));
    // The first engine output is the low half and the second is the high half.
    EXPECT_EQ(waypoint.position, (Values{(581869302.0 * 0x1p32 + 3499211612.0) * 0x1p-64}));
    EXPECT_EQ(waypoint.position[0], 0.1354770042967805);
    // A two-list region has zero velocity and acceleration bounds, so those values come out
    // exactly 0.
    EXPECT_EQ(waypoint.velocity, (Values{0.0}));
    EXPECT_EQ(waypoint.acceleration, (Values{0.0}));
}

TEST(Sampler, OnlyTheLowerThirtyTwoBitsOfTheSeedCount) {
    Sampler a(42);
    Sampler b(42 + (std::uint64_t{1} << 32));
    Sampler c(43);
    const Region region({-1.0, 0.0}, {1.0, 5.0}, {-1.0, -1.0}, {1.0, 1.0}, {-2.0, 2.0}, {2.0, 3.0});
    const auto first = a.sample(region);
    EXPECT_EQ(first.position, b.sample(region).position);
    // A neighbouring seed must change the first position, so the equal pair above does not come
    // from a constant output.
    EXPECT_NE(first.position, c.sample(region).position);
}

TEST(Sampler, DrawsInterleavedPerJointAndKeepsBoundsInEitherOrder) {
    Sampler sampler(7);
    std::mt19937 reference(7);
    // Each unit value takes two engine outputs, the first as the low half, matching the argument
    // order of canonical.
    const auto unit = [&reference] {
        const auto low = reference();
        const auto high = reference();
        return kestro::canonical(static_cast<std::uint32_t>(low), static_cast<std::uint32_t>(high));
    };
    // max_position has three values against two in min_position. The sample has two joints, so the
    // extra 99.0 is never used.
    const Region region({0.0, 3.0}, {2.0, 1.0, 99.0}, {-1.0, 0.5}, {1.0, 0.5}, {5.0, 0.0}, {4.0, 1.0});
    const kestro::Waypoint waypoint = sampler.sample(region);
    ASSERT_EQ(waypoint.position.size(), 2u);
    // For each joint the order is position, velocity, acceleration, each computed as (max - min) *
    // unit + min. Joint 0 thus takes outputs 1 to 6 and joint 1 takes outputs 7 to 12.
    for (std::size_t joint = 0; joint < 2; ++joint) {
        EXPECT_EQ(waypoint.position[joint],
                  (region.max_position[joint] - region.min_position[joint]) * unit() + region.min_position[joint]);
        EXPECT_EQ(waypoint.velocity[joint],
                  (region.max_velocity[joint] - region.min_velocity[joint]) * unit() + region.min_velocity[joint]);
        EXPECT_EQ(waypoint.acceleration[joint],
                  (region.max_acceleration[joint] - region.min_acceleration[joint]) * unit() +
                      region.min_acceleration[joint]);
    }
    EXPECT_EQ(waypoint.velocity[1], 0.5);  // equal bounds give exactly that value
    // With min 3.0 and max 1.0 the value is (1 - 3) * u + 3 = 3 - 2u, which stays within [1, 3]
    // for u in [0, 1].
    EXPECT_GE(waypoint.position[1], 1.0);  // reversed bounds still give a value between them
    EXPECT_LE(waypoint.position[1], 3.0);
    EXPECT_TRUE(waypoint.name.empty());
}

TEST(Sampler, ShortBoundListIsRefusedBeforeAnyDraw) {
    Sampler sampler(11);
    Sampler untouched(11);
    const Region region({0.0, 0.0}, {1.0, 1.0}, {0.0, 0.0}, {1.0}, {0.0, 0.0}, {1.0, 1.0});
    try {
        sampler.sample(region);
        FAIL() << "a short max_velocity was accepted";
    } catch (const std::invalid_argument& error) {
        // The message names the short list and its count against the count of min_position.
        EXPECT_STREQ(error.what(), "The region's max_velocity has fewer values (1) than its min_position (2).");
    }
    const Region fine({0.0}, {1.0});
    // The refused call drew nothing, so this sampler still matches a fresh one with the same seed.
    EXPECT_EQ(sampler.sample(fine).position, untouched.sample(fine).position);
}

TEST(Sampler, EmptyRegionLeavesTheEngineAlone) {
    Sampler sampler(3);
    Sampler untouched(3);
    // Zero joints means zero draws, so the next sample matches a fresh sampler.
    const auto empty = sampler.sample(Region(Values{}, Values{}));
    EXPECT_TRUE(empty.position.empty() && empty.velocity.empty() && empty.acceleration.empty());
    const Region region({0.0}, {1.0});
    EXPECT_EQ(sampler.sample(region).position, untouched.sample(region).position);
}

TEST(Sampler, CartesianSampleComposesOnlyThePoseWithTheOrigin) {
    const CartesianRegionBound low{0.0, -1.0, 2.0, -0.5, 0.1};
    const CartesianRegionBound high{1.0, 1.0, 3.0, 0.5, 0.3};
    CartesianRegion region(low, high, low, high, high, high, Values{0.25});
    region.origin = Frame::from_euler(1.0, 2.0, 3.0, 0.0, 0.0, 1.5);
    Sampler sampler(2024);
    std::mt19937 reference(2024);
    const auto draw = [&reference](double lo, double hi) {
        const auto first = static_cast<std::uint32_t>(reference());
        const auto second = static_cast<std::uint32_t>(reference());
        return (hi - lo) * kestro::canonical(first, second) + lo;
    };
    const auto frame = [&draw](const CartesianRegionBound& lo, const CartesianRegionBound& hi) {
        const double x = draw(lo.x, hi.x), y = draw(lo.y, hi.y), z = draw(lo.z, hi.z);
        const double gamma = draw(lo.gamma, hi.gamma), alpha = draw(lo.alpha, hi.alpha);
        // Each frame takes five draws in the order x, y, z, gamma, alpha. Its Euler angles are
        // alpha·sin(gamma), alpha·cos(gamma) and gamma.
        return Frame::from_euler(x, y, z, alpha * std::sin(gamma), alpha * std::cos(gamma), gamma);
    };
    const Frame position = frame(low, high);
    const Frame velocity = frame(low, high);
    // The region passes high as both acceleration bounds, so each acceleration value is exactly
    // high but still uses its two outputs.
    const Frame acceleration = frame(high, high);

    const kestro::CartesianWaypoint waypoint = sampler.sample(region);
    // The position is origin times the sampled frame, compared within 1e-15 because the product
    // rounds. Velocity and acceleration are compared bit for bit.
    EXPECT_TRUE(waypoint.position.isApprox(region.origin * position, 1e-15));
    EXPECT_EQ(waypoint.velocity.matrix(), velocity.matrix());
    EXPECT_EQ(waypoint.acceleration.matrix(), acceleration.matrix());
    EXPECT_EQ(waypoint.reference_config, (Values{0.25}));
    // Thirty outputs per sample: the next joint draw continues the same stream.
    EXPECT_EQ(sampler.sample(Region({0.0}, {1.0})).position[0], draw(0.0, 1.0));
}

}  // namespace
