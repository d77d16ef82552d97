/*
 * Checks the Obstacle scene object. It covers the defaults, how constructors store a shape in the
 * collision variant, how the with_ methods make changed copies, and that the robot link does not
 * own the robot. A UR5e model serves as the linked robot.
 */
#include <gtest/gtest.h>

#include "kestro/robots/robots.hpp"
#include "kestro/scene/obstacle.hpp"

namespace {

TEST(Obstacle, DefaultIsAnEmptyBoxThatIsDrawnAndChecked) {
    const kestro::Obstacle obstacle;
    EXPECT_TRUE(obstacle.name.empty());
    EXPECT_TRUE(obstacle.color.empty());
    ASSERT_TRUE(std::holds_alternative<kestro::Box>(obstacle.collision));
    const auto& box = std::get<kestro::Box>(obstacle.collision);
    EXPECT_EQ(box.x, 0.0f);
    EXPECT_EQ(box.y, 0.0f);
    EXPECT_EQ(box.z, 0.0f);
    EXPECT_TRUE(obstacle.for_visual);
    EXPECT_TRUE(obstacle.for_collision);
    EXPECT_EQ(obstacle.safety_margin, 0.0f);
    EXPECT_EQ(obstacle.robot.lock(), nullptr);
    EXPECT_EQ(obstacle.origin.matrix(), Eigen::Matrix4d::Identity());
}

TEST(Obstacle, ConstructorsCopyTheShapeIntoItsAlternative) {
    kestro::DepthMap depths{{{1.0, 2.0}, {3.0}}, 1.0f, 2.0f};
    const kestro::Obstacle named("table", depths, kestro::Frame::Identity(), "FF5733", 0.25f, {"fixed"});
    // Clearing depths after construction leaves the obstacle with its two rows, so the constructor
    // copies the DepthMap.
    depths.depths.clear();
    EXPECT_EQ(named.name, "table");
    EXPECT_EQ(named.color, "FF5733");
    EXPECT_EQ(named.safety_margin, 0.25f);
    EXPECT_EQ(named.tags, std::vector<std::string>{"fixed"});
    // DepthMap sits at index 5 of the collision variant and Sphere at index 8. Reordering the
    // variant's alternatives changes these numbers.
    ASSERT_EQ(named.collision.index(), 5u);
    EXPECT_EQ(std::get<kestro::DepthMap>(named.collision).depths.size(), 2u);

    const kestro::Obstacle unnamed(kestro::Sphere{0.5f});
    EXPECT_TRUE(unnamed.name.empty());
    // Without a color argument the constructor stores "000000", unlike the empty color of the
    // default constructor.
    EXPECT_EQ(unnamed.color, "000000");
    EXPECT_EQ(unnamed.collision.index(), 8u);
}

TEST(Obstacle, ClonesReplaceOneFieldAndLeaveTheOriginal) {
    kestro::Obstacle original("a", kestro::Box{1.0f, 2.0f, 3.0f});
    original.color = "00FF00";
    auto robot = std::make_shared<kestro::robots::UniversalUR5e>();
    original.robot = robot;

    // Each with_ call returns a copy that keeps the color, the shape and the robot link, and
    // leaves the original unchanged.
    const kestro::Obstacle renamed = original.with_name("b");
    const kestro::Obstacle moved =
        original.with_origin(kestro::Frame(kestro::Frame::Transform(Eigen::Translation3d(1.0, 2.0, 3.0))));
    EXPECT_EQ(original.name, "a");
    EXPECT_EQ(original.origin.matrix(), Eigen::Matrix4d::Identity());
    EXPECT_EQ(renamed.name, "b");
    EXPECT_EQ(renamed.color, "00FF00");
    EXPECT_EQ(renamed.robot.lock(), robot);
    EXPECT_EQ(moved.name, "a");
    EXPECT_EQ(moved.origin.translation(), Eigen::Vector3d(1.0, 2.0, 3.0));
    EXPECT_EQ(std::get<kestro::Box>(moved.collision).z, 3.0f);
}

TEST(Obstacle, RobotLinkEmptiesWhenTheRobotGoes) {
    kestro::Obstacle obstacle(kestro::Box{1.0f, 1.0f, 1.0f});
    auto robot = std::make_shared<kestro::robots::UniversalUR5e>();
    obstacle.robot = robot;
    EXPECT_EQ(obstacle.robot.lock(), robot);
    EXPECT_EQ(robot.use_count(), 1);  // the link does not own the robot
    robot.reset();
    EXPECT_EQ(obstacle.robot.lock(), nullptr);
}

}  // namespace
