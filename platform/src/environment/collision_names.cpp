// How collision messages name obstacles and the pieces of robots. The names are taken when a
// snapshot is made, so a query names what it checked, whatever was renamed since.
#include <string>
#include <type_traits>
#include <variant>

#include "environment/collision_model.hpp"
#include "robots/describe.hpp"

namespace kestro::collision {

namespace {

// Builds the English phrases that collision messages use for obstacles and the pieces of robots.
// An obstacle is shown by its quoted name, or as unnamed when the name is empty, plus the kind of
// its geometry. Links and tools of a robot add " of " and an owner phrase passed in by the caller.
// For an arm, the owner phrase is the arm's name followed by the robot's description.
std::string shape_name(const ObstacleGeometry& geometry) {
    // std::visit calls the lambda with the alternative the variant holds. Each if constexpr branch
    // is compiled only for its own type, so one literal is returned.
    return std::visit(
        [](const auto& shape) -> std::string {
            using S = std::decay_t<decltype(shape)>;
            if constexpr (std::is_same_v<S, Box>) return "box";
            if constexpr (std::is_same_v<S, Capsule>) return "capsule";
            if constexpr (std::is_same_v<S, Convex>) return "convex";
            if constexpr (std::is_same_v<S, std::vector<Convex>>) return "convex pieces";
            if constexpr (std::is_same_v<S, Cylinder>) return "cylinder";
            if constexpr (std::is_same_v<S, DepthMap>) return "depth map";
            if constexpr (std::is_same_v<S, MeshFile>) return "mesh";
            if constexpr (std::is_same_v<S, PointCloud>) return "point cloud";
            if constexpr (std::is_same_v<S, Sphere>) return "sphere";
        },
        geometry);
}

}  // namespace

std::string obstacle_label(const Obstacle& obstacle) {
    // For example, the name "crate" gives "the obstacle 'crate'".
    return obstacle.name.empty() ? std::string("an unnamed obstacle") : "the obstacle '" + obstacle.name + "'";
}

std::string obstacle_name(const Obstacle& obstacle) {
    // For example, "the obstacle 'crate' (box)".
    return obstacle_label(obstacle) + " (" + shape_name(obstacle.collision) + ")";
}

std::string arm_owner_name(const Robot& robot, const Robot& arm) {
    // The check compares addresses: a robot passed as its own arm is named as the robot, with no
    // arm phrase.
    if (&arm == &robot) return describe(robot);
    return (arm.name.empty() ? std::string("an unnamed arm") : "the arm '" + arm.name + "'") + " of " + describe(robot);
}

std::string link_piece_name(std::size_t link, const Obstacle& obstacle, const std::string& owner) {
    // Link 3 named "elbow" with owner X gives "link 3 ('elbow') of X". An empty name leaves out
    // the parentheses.
    const std::string name = obstacle.name.empty() ? std::string() : " ('" + obstacle.name + "')";
    return "link " + std::to_string(link) + name + " of " + owner;
}

std::string tool_piece_name(const char* tool, const Obstacle& obstacle, const std::string& owner) {
    // A tool name is quoted without parentheses: tool "gripper", name "jaw" and owner X give "the
    // gripper 'jaw' of X".
    const std::string name = obstacle.name.empty() ? std::string() : " '" + obstacle.name + "'";
    return std::string("the ") + tool + name + " of " + owner;
}

}  // namespace kestro::collision
