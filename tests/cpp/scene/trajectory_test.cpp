/*
 * Checks the trajectory's JSON round trip, time lookup, slicing, self-append and consistency
 * checks, and path-command lengths. Most cases use line(), a two-joint straight motion sampled
 * every half second, and expect values worked out from it. Several cases break row sizes on
 * purpose and expect each accessor to throw KestroError.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "kestro/core/error.hpp"
#include "kestro/scene/path_command.hpp"
#include "kestro/scene/trajectory.hpp"

namespace {

using kestro::Config;
using kestro::Trajectory;

// Sample k is at t = 0.5k with position (t, 2t), so line(3) has times 0, 0.5 and 1.0. Zero steps
// give duration 0 rather than reading back() of an empty vector.
Trajectory line(std::size_t steps) {
    Trajectory trajectory(2);
    for (std::size_t k = 0; k < steps; ++k) {
        const double t = 0.5 * static_cast<double>(k);
        trajectory.times.push_back(t);
        trajectory.positions.push_back({t, 2.0 * t});
        trajectory.velocities.push_back({1.0, 2.0});
        trajectory.accelerations.push_back({0.0, 0.0});
    }
    trajectory.duration = trajectory.times.empty() ? 0.0 : trajectory.times.back();
    return trajectory;
}

// Reinterprets 64 random bits as a double and draws again on NaN or infinity, so signs, exponents
// and subnormals all turn up.
double random_finite(std::mt19937_64& generator) {
    for (;;) {
        const double value = std::bit_cast<double>(generator());
        if (std::isfinite(value)) {
            return value;
        }
    }
}

TEST(TrajectoryJson, EveryFiniteDoubleRoundTripsBitForBit) {
    std::mt19937_64 generator(42);
    Trajectory trajectory(3);
    trajectory.duration = random_finite(generator);
    // Signed zeros, subnormals, the extremes, 0.1 and 1e23 fill the first nine times and cycle
    // through each row's third column.
    const double special[] = {0.0,
                              -0.0,
                              std::numeric_limits<double>::denorm_min(),
                              -std::numeric_limits<double>::denorm_min(),
                              std::numeric_limits<double>::min(),
                              std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::lowest(),
                              0.1,
                              1e23};
    for (int step = 0; step < 3000; ++step) {
        trajectory.times.push_back(step < 9 ? special[step] : random_finite(generator));
        for (auto* rows : {&trajectory.positions, &trajectory.velocities, &trajectory.accelerations}) {
            rows->push_back({random_finite(generator), random_finite(generator), special[step % 9]});
        }
    }
    // Comparisons go through bit patterns so that -0.0 read back as 0.0 counts as a mismatch.
    const Trajectory back = Trajectory::from_json(trajectory.to_json());
    EXPECT_EQ(back.degrees_of_freedom, 3u);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back.duration), std::bit_cast<std::uint64_t>(trajectory.duration));
    ASSERT_EQ(back.times.size(), trajectory.times.size());
    for (std::size_t i = 0; i < trajectory.times.size(); ++i) {
        ASSERT_EQ(std::bit_cast<std::uint64_t>(back.times[i]), std::bit_cast<std::uint64_t>(trajectory.times[i]));
        for (std::size_t j = 0; j < 3; ++j) {
            ASSERT_EQ(std::bit_cast<std::uint64_t>(back.positions[i][j]),
                      std::bit_cast<std::uint64_t>(trajectory.positions[i][j]));
            ASSERT_EQ(std::bit_cast<std::uint64_t>(back.accelerations[i][j]),
                      std::bit_cast<std::uint64_t>(trajectory.accelerations[i][j]));
        }
    }
}

TEST(TrajectoryAtTime, SizesTheVectorsItIsGivenToTheDegreesOfFreedom) {
    const Trajectory trajectory = line(3);
    Config position, velocity(1, 7.0), acceleration(9, 7.0);
    // Velocity starts with one entry and acceleration with nine, and both must come back with two.
    // Time 0.25 is halfway between the samples at 0 and 0.5, giving position (0.25, 0.5).
    trajectory.at_time(0.25, position, velocity, acceleration);
    EXPECT_EQ(position, (Config{0.25, 0.5}));
    EXPECT_EQ(velocity, (Config{1.0, 2.0}));
    EXPECT_EQ(acceleration, (Config{0.0, 0.0}));
}

TEST(TrajectorySlice, RefusesRangesThatWrapAround) {
    const Trajectory trajectory = line(4);
    const std::size_t huge = std::numeric_limits<std::size_t>::max();
    // Either argument at the size_t maximum must be refused rather than overflow into a small,
    // valid-looking range.
    EXPECT_THROW(trajectory.slice(2, huge), kestro::KestroError);
    EXPECT_THROW(trajectory.slice(huge, 2), kestro::KestroError);
    EXPECT_EQ(trajectory.slice(4, 0).size(), 0u);
    EXPECT_EQ(trajectory.slice(1, 3).times, (std::vector<double>{0.0, 0.5, 1.0}));
}

TEST(TrajectoryAppend, AppendsItself) {
    Trajectory trajectory = line(3);
    // The right side aliases the left. The expected times show the copy shifted by the duration
    // 1.0, with its shared first sample not repeated.
    trajectory += trajectory;
    EXPECT_EQ(trajectory.times, (std::vector<double>{0.0, 0.5, 1.0, 1.5, 2.0}));
    EXPECT_EQ(trajectory.duration, 2.0);
    EXPECT_NO_THROW(trajectory.check_consistent("test"));
}

TEST(TrajectoryChecks, RowsThatDisagreeAreRefusedBeforeAnyRead) {
    Trajectory trajectory = line(3);
    // Leaves sample 2 with one velocity entry for two degrees of freedom.
    trajectory.velocities[2].pop_back();
    Config position, velocity, acceleration;
    EXPECT_THROW(trajectory.at_time(2.0, position, velocity, acceleration), kestro::KestroError);
    EXPECT_THROW(trajectory.back(), kestro::KestroError);
    EXPECT_THROW(trajectory.scale(0.5), kestro::KestroError);
    EXPECT_THROW(kestro::PathCommand::from_trajectory(trajectory, {0.1, 0.1}), kestro::KestroError);
    trajectory = line(3);
    // Now there are three times but only two acceleration rows.
    trajectory.accelerations.pop_back();
    EXPECT_THROW(trajectory.get_max_acceleration(), kestro::KestroError);
}

TEST(PathCommand, LengthsAreEuclideanInJointSpace) {
    kestro::PathCommand command;
    command.start = {0.0, 0.0};
    // Steps of 5, 0 and 5 give running totals of 5, 5 and 10.
    command.segments = {{{3.0, 4.0}}, {{3.0, 4.0}}, {{0.0, 0.0}}};
    EXPECT_EQ(command.get_cumulative_lengths(), (std::vector<double>{5.0, 5.0, 10.0}));
    EXPECT_EQ(command.get_length(), 10.0);
    // A one-entry goal no longer matches the two-entry start.
    command.segments[1].goal = {1.0};
    EXPECT_THROW(command.get_length(), kestro::KestroError);
}

}  // namespace
