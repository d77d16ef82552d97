#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "kestro/scene/element.hpp"
#include "kestro/scene/frame.hpp"
#include "kestro/scene/mesh.hpp"
#include "kestro/scene/sampled_shapes.hpp"
#include "kestro/scene/shapes.hpp"

namespace kestro {

class Robot;

// Exactly one collision geometry. The order of the alternatives is part of the interface.
using ObstacleGeometry =
    std::variant<Box, Capsule, Convex, std::vector<Convex>, Cylinder, DepthMap, MeshFile, PointCloud, Sphere>;

namespace detail {
template <typename T, typename Variant>
struct is_alternative;
template <typename T, typename... Ts>
struct is_alternative<T, std::variant<Ts...>> : std::bool_constant<(std::is_same_v<T, Ts> || ...)> {};
}  // namespace detail

template <typename Shape>
concept ObstacleShape = detail::is_alternative<Shape, ObstacleGeometry>::value;

// Something a robot must not hit: a scene element with one collision geometry.
class Obstacle : public Element {
public:
    std::string color;  // hex RGB without the leading '#', for display only
    ObstacleGeometry collision{Box{0.0f, 0.0f, 0.0f}};
    bool for_visual = true;
    bool for_collision = true;
    float safety_margin = 0.0f;  // metres, on top of the environment's margin
    // The robot that carries this obstacle, if any. It does not own the robot, and it empties
    // itself when the robot goes, so it can never lead to a robot that no longer exists. An
    // environment empties it when the obstacle is added: obstacles of the scene stand alone.
    std::weak_ptr<Robot> robot;

    Obstacle() = default;

    template <ObstacleShape Shape>
    explicit Obstacle(const Shape& collision, const Frame& origin = Frame::Identity(),
                      const std::string& color = "000000", float safety_margin = 0.0f,
                      const std::vector<std::string>& tags = {})
        : Obstacle(std::string(), collision, origin, color, safety_margin, tags) {}

    template <ObstacleShape Shape>
    Obstacle(const std::string& name, const Shape& collision, const Frame& origin = Frame::Identity(),
             const std::string& color = "000000", float safety_margin = 0.0f, const std::vector<std::string>& tags = {})
        : color(color), collision(collision), safety_margin(safety_margin) {
        this->name = name;
        this->origin = origin;
        this->tags = tags;
    }

    // Copies with one field replaced; this obstacle stays as it is.
    Obstacle with_origin(const Frame& origin) const;
    Obstacle with_name(const std::string& name) const;
};

}  // namespace kestro
