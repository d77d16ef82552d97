/*
 * Checks the joint-space Waypoint and Region types and their Cartesian counterparts. It covers
 * which values the constructors fill in, how is_within compares a waypoint with another waypoint
 * or with a region, and the RobotMap container keyed by name. A parameterized suite runs one
 * Region check for each case, including lists of unequal length, reversed bounds and NaN.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "kestro/scene/points.hpp"
#include "kestro/scene/region.hpp"
#include "kestro/scene/waypoint.hpp"

namespace {

using kestro::CartesianRegion;
using kestro::CartesianRegionBound;
using kestro::CartesianWaypoint;
using kestro::Frame;
using kestro::Region;
using kestro::Waypoint;
using Values = std::vector<double>;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(Waypoint, ConstructorsFillMissingListsWithZerosOfThePositionsLength) {
    const Waypoint one({0.5, -1.0});
    EXPECT_EQ(one.position, (Values{0.5, -1.0}));
    // When no velocity or acceleration is given, each becomes zeros as long as the position. A
    // velocity that is given keeps its own length, even when shorter.
    EXPECT_EQ(one.velocity, (Values{0.0, 0.0}));
    EXPECT_EQ(one.acceleration, (Values{0.0, 0.0}));
    const Waypoint two({0.5, -1.0}, {2.0});
    EXPECT_EQ(two.velocity, (Values{2.0}));
    EXPECT_EQ(two.acceleration, (Values{0.0, 0.0}));
    EXPECT_TRUE(one.name.empty());
    EXPECT_EQ(one.origin.matrix(), Eigen::Matrix4d::Identity());
}

TEST(Waypoint, DefaultIsEmptyAtTheIdentity) {
    // Unlike the list constructors, this gives every list empty.
    const Waypoint waypoint = kestro::construct_default_waypoint();
    EXPECT_TRUE(waypoint.name.empty());
    EXPECT_TRUE(waypoint.tags.empty());
    EXPECT_EQ(waypoint.origin.matrix(), Eigen::Matrix4d::Identity());
    EXPECT_TRUE(waypoint.position.empty());
    EXPECT_TRUE(waypoint.velocity.empty());
    EXPECT_TRUE(waypoint.acceleration.empty());
}

TEST(Waypoint, IsWithinComparesAllThreeListsAndRefusesMismatchedLengths) {
    const Waypoint a({0.1, 0.2});
    EXPECT_TRUE(a.is_within(Waypoint({0.1, 0.2})));
    // The tolerance lies between 5e-10 and 1e-8: a position 5e-10 off counts as the same, and one
    // 1e-8 off does not.
    EXPECT_TRUE(a.is_within(Waypoint({0.1 + 5e-10, 0.2})));
    EXPECT_FALSE(a.is_within(Waypoint({0.1 + 1e-8, 0.2})));
    // Velocity is compared too, not only position.
    EXPECT_FALSE(a.is_within(Waypoint({0.1, 0.2}, {0.0, 0.1})));
    EXPECT_FALSE(a.is_within(Waypoint({0.1})));
    EXPECT_FALSE(a.is_within(Waypoint({0.1, 0.2, 0.3})));
    Waypoint short_velocity = a;
    short_velocity.velocity.pop_back();
    // Lists of unequal length give false in either direction instead of a read past the shorter
    // list.
    EXPECT_FALSE(a.is_within(short_velocity));
    EXPECT_FALSE(short_velocity.is_within(a));
    // NaN compares unequal to itself, so two NaN positions are not within each other.
    EXPECT_FALSE(Waypoint({nan}).is_within(Waypoint({nan})));
    // Two empty waypoints have nothing to compare and so count as within.
    EXPECT_TRUE(kestro::construct_default_waypoint().is_within(kestro::construct_default_waypoint()));
}

TEST(CartesianWaypoint, ConstructorsTakeTheGivenFramesAndIdentityForTheRest) {
    // A Frame converts implicitly from an Eigen Transform.
    const Frame pose = Frame::Transform(Eigen::Translation3d(1.0, 2.0, 3.0));
    const Frame twist = Frame::Transform(Eigen::Translation3d(0.0, 0.0, 0.5));
    const CartesianWaypoint one(pose, Values{0.0, 1.0});
    EXPECT_EQ(one.position.matrix(), pose.matrix());
    EXPECT_EQ(one.velocity.matrix(), Eigen::Matrix4d::Identity());
    EXPECT_EQ(one.acceleration.matrix(), Eigen::Matrix4d::Identity());
    EXPECT_EQ(one.reference_config, (Values{0.0, 1.0}));
    // Three frames fill position, velocity and acceleration in that order, with no reference
    // config.
    const CartesianWaypoint three(pose, twist, pose);
    EXPECT_EQ(three.velocity.matrix(), twist.matrix());
    EXPECT_EQ(three.acceleration.matrix(), pose.matrix());
    EXPECT_FALSE(three.reference_config.has_value());
    // A reference config given as an empty list is still present, so has_value tells empty apart
    // from absent.
    EXPECT_TRUE(CartesianWaypoint(pose, Values{}).reference_config.has_value());
}

TEST(RobotMap, IsADistinctMapInNameOrder) {
    using Map = kestro::points::RobotMap<Values, Waypoint, CartesianWaypoint>;
    // RobotMap derives from the std::map of variants instead of aliasing it, so it is a distinct
    // type with map behaviour.
    static_assert(std::is_base_of_v<std::map<std::string, std::variant<Values, Waypoint, CartesianWaypoint>>, Map>);
    static_assert(!std::is_same_v<std::map<std::string, std::variant<Values, Waypoint, CartesianWaypoint>>, Map>);
    Map map;
    map.emplace("b", Values{1.0});
    map.emplace("a", Waypoint({2.0}));
    // As with any std::map, a second emplace with key "b" is ignored, and "b" keeps 1.0.
    map.emplace("b", Values{3.0});
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.begin()->first, "a");
    EXPECT_EQ(std::get<Values>(map.at("b")), (Values{1.0}));
}

TEST(Region, TwoListConstructorIsAtRest) {
    // The two lists set only the position bounds. Every velocity and acceleration bound becomes
    // zeros of the same length.
    const Region region({0.0, 1.0}, {1.0, 2.0});
    EXPECT_EQ(region.min_velocity, (Values{0.0, 0.0}));
    EXPECT_EQ(region.max_velocity, (Values{0.0, 0.0}));
    EXPECT_EQ(region.min_acceleration, (Values{0.0, 0.0}));
    EXPECT_EQ(region.max_acceleration, (Values{0.0, 0.0}));
}

// Each case holds a label printed on failure, the region, the waypoint and the expected answer.
struct WithinCase {
    const char* what;
    Region region;
    Waypoint waypoint;
    bool within;
};

class RegionIsWithin : public testing::TestWithParam<WithinCase> {};

TEST_P(RegionIsWithin, ChecksEveryBoundAndNeverReadsPastAList) {
    EXPECT_EQ(GetParam().region.is_within(GetParam().waypoint), GetParam().within) << GetParam().what;
}

// The six lists are min and max position, then min and max velocity, then min and max
// acceleration.
Region six(Values a, Values b, Values c, Values d, Values e, Values f) { return Region(a, b, c, d, e, f); }

// Reversed bounds still contain values between them. A two-list region has zero velocity bounds,
// so any motion falls outside. A waypoint's acceleration defaults to 0, below a minimum of 0.1. A
// bound list or waypoint list of the wrong length gives false, and an empty region with an empty
// waypoint gives true.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegionIsWithin,
    testing::Values(
        WithinCase{"inside", Region({0.0, 0.0}, {1.0, 1.0}), Waypoint({0.5, 1.0}), true},
        WithinCase{"on the lower bound", Region({0.0}, {1.0}), Waypoint({0.0}), true},
        WithinCase{"above", Region({0.0}, {1.0}), Waypoint({1.5}), false},
        WithinCase{"reversed bounds", Region({1.0}, {0.0}), Waypoint({0.5}), true},
        WithinCase{"moving at a rest region", Region({0.0}, {1.0}), Waypoint({0.5}, {0.1}), false},
        WithinCase{"velocity inside", six({0}, {1}, {-1}, {1}, {0}, {0}), Waypoint({0.5}, {0.1}), true},
        WithinCase{"acceleration outside", six({0}, {1}, {-1}, {1}, {0.1}, {0.5}), Waypoint({0.5}, {0.1}), false},
        WithinCase{"short waypoint", Region({0.0, 0.0}, {1.0, 1.0}), Waypoint({0.5}), false},
        WithinCase{"long waypoint", Region({0.0}, {1.0}), Waypoint({0.5, 0.5}), false},
        WithinCase{"short max_position", Region({0.0, 0.0}, {1.0}), Waypoint({0.5, 0.5}), false},
        WithinCase{"short velocity bound", six({0, 0}, {1, 1}, {0}, {0, 0}, {0, 0}, {0, 0}), Waypoint({0.5, 0.5}),
                   false},
        WithinCase{"empty waypoint velocity", Region({0.0}, {1.0}), Waypoint({0.5}, {}), false},
        WithinCase{"NaN position", Region({0.0}, {1.0}), Waypoint({nan}), false},
        WithinCase{"empty region, empty waypoint", Region({}, {}), kestro::construct_default_waypoint(), true}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(CartesianRegion, BoundsNotGivenAreZero) {
    // The bound fields run x, y, z, gamma, alpha, as the field reads below show.
    const CartesianRegionBound low{0.0, 0.0, 0.0, -0.5, 0.0};
    const CartesianRegionBound high{1.0, 2.0, 3.0, 0.5, 0.25};
    const CartesianRegion two(low, high, Values{1.0});
    EXPECT_EQ(two.max_position.alpha, 0.25);
    EXPECT_EQ(two.max_velocity.x, 0.0);
    EXPECT_EQ(two.max_acceleration.alpha, 0.0);
    EXPECT_EQ(two.reference_config, (Values{1.0}));
    // Four bounds set position and velocity, and acceleration stays zero.
    const CartesianRegion four(low, high, high, high);
    EXPECT_EQ(four.max_velocity.z, 3.0);
    EXPECT_EQ(four.max_acceleration.z, 0.0);
    EXPECT_FALSE(four.reference_config.has_value());
    const CartesianRegion all(low, high, low, high, low, high);
    EXPECT_EQ(all.max_acceleration.y, 2.0);
    EXPECT_EQ(all.min_acceleration.gamma, -0.5);
}

}  // namespace
