/*
 * Checks the plain data of a scene element and how a robot relates to its base parts. The element
 * tests read each tag either as a flag or as a key=value parameter, with case ignored. The robot
 * tests use a UR5e model as a concrete Robot and compare the shared owners and addresses reached
 * through its bases.
 */
#include <gtest/gtest.h>

#include "kestro/robots/robot.hpp"
#include "kestro/robots/robots.hpp"
#include "kestro/scene/element.hpp"

namespace {

TEST(Element, DefaultIsUnnamedAtTheIdentity) {
    const kestro::Element element;
    EXPECT_TRUE(element.name.empty());
    EXPECT_TRUE(element.tags.empty());
    EXPECT_TRUE(element.origin.isApprox(kestro::Frame::Transform::Identity(), 0.0));
    EXPECT_EQ(element.origin.matrix(), Eigen::Matrix4d::Identity());
}

TEST(Element, TagsAndParametersIgnoreCase) {
    kestro::Element element;
    element.tags = {"Fixed", "Color=Red", "color=blue", "=empty", "weight="};
    EXPECT_TRUE(element.has_tag("fixed"));
    EXPECT_TRUE(element.has_tag("FIXED"));
    EXPECT_FALSE(element.has_tag("fix"));
    // A tag that holds '=' counts only as a parameter, so its key alone is not found as a tag.
    EXPECT_FALSE(element.has_tag("color"));
    // Two tags share the key "color" in different case, and the first one in the list supplies the
    // value.
    EXPECT_EQ(element.get_parameter("COLOR"), "Red");
    EXPECT_EQ(element.get_parameter("weight"), "");
    EXPECT_EQ(element.get_parameter(""), "empty");
    EXPECT_EQ(element.get_parameter("fixed"), std::nullopt);
}

TEST(Robot, HandsOutSharedOwnersOfItself) {
    std::shared_ptr<kestro::Robot> robot = std::make_shared<kestro::robots::UniversalUR5e>();
    kestro::Robot* link = robot.get();
    EXPECT_EQ(link->shared_from_this(), robot);
    // The pointer that shared_from_this returned was a temporary, so robot is again the only
    // owner.
    EXPECT_EQ(robot.use_count(), 1);
}

// The binding layer reaches a robot's element part without adjusting the pointer.
TEST(Robot, ElementPartStartsAtTheRobotsAddress) {
    kestro::robots::UniversalUR5e arm;
    EXPECT_EQ(static_cast<const void*>(static_cast<kestro::Element*>(&arm)), static_cast<const void*>(&arm));
    EXPECT_EQ(static_cast<const void*>(static_cast<kestro::Robot*>(&arm)), static_cast<const void*>(&arm));
}

}  // namespace
