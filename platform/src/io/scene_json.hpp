#pragma once

// The JSON the live link sends for scene elements. The shapes are ours; docs/lumeno-wire.md
// lists them. Each writer replaces `out` whatever it held.

#include <nlohmann/json.hpp>

#include "kestro/robots/camera.hpp"
#include "kestro/scene/obstacle.hpp"
#include "kestro/scene/path_command.hpp"
#include "kestro/scene/point.hpp"

namespace kestro {

// The element part: "name", "origin" (16 numbers, column by column) and "tags".
void write_element_json(nlohmann::json& out, const Element& element);

void to_json(nlohmann::json& out, const Obstacle& obstacle);
void to_json(nlohmann::json& out, const Point& point);
void to_json(nlohmann::json& out, const PathCommand& path_command);
void to_json(nlohmann::json& out, const Camera& camera);

}  // namespace kestro
