#include <gtest/gtest.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "kestro/core/error.hpp"
#include "kestro/robots/robots.hpp"

namespace {

using kestro::JointType;
using kestro::robots::CustomRobot;

std::shared_ptr<CustomRobot> make_custom(const std::string& name) {
    auto robot = std::make_shared<CustomRobot>(std::vector<JointType>{JointType::Revolute});
    robot->name = name;
    return robot;
}

// Python can only assign a child through set_child, which refuses loops; C++ can write the field
// itself. A loop made so must still be found wherever the chain is walked, never followed forever.
TEST(CustomRobot, ChildLoopWrittenDirectlyIsFoundWhereverTheChainIsWalked) {
    auto a = make_custom("a");
    auto b = make_custom("b");
    auto c = make_custom("c");
    a->set_child(b);
    b->child = a;
    EXPECT_THROW(a->children(), kestro::KestroError);
    EXPECT_THROW(b->children(), kestro::KestroError);
    nlohmann::json description;
    EXPECT_THROW(a->to_json(description), kestro::KestroError);
    EXPECT_THROW(c->set_child(a), kestro::KestroError);  // a child whose own chain loops
    EXPECT_EQ(c->child, nullptr);
    b->child.reset();  // break the loop, or both robots leak
    c->set_child(a);
    ASSERT_EQ(c->children().size(), 2u);
    EXPECT_EQ(c->children()[1], b);
}

TEST(CustomRobot, LoadsTheSharedFixtureWithEveryJointKind) {
    const auto robot = CustomRobot::load_from_urdf_file(KESTRO_TEST_DATA "/every_joint.urdf", "base_link", "flange");
    EXPECT_EQ(robot->joint_types, (std::vector<JointType>{JointType::Revolute, JointType::Continuous,
                                                          JointType::Prismatic, JointType::Fixed}));
    EXPECT_EQ(robot->degrees_of_freedom, 3u);
    EXPECT_EQ(robot->link_translations.size(), 5u);
    // The floating joint above base_link is outside the chain; from the world it is not.
    EXPECT_THROW(CustomRobot::load_from_urdf_file(KESTRO_TEST_DATA "/every_joint.urdf", "world", "flange"),
                 kestro::KestroError);
}

}  // namespace
