#pragma once

// Catalogue arms as the robot classes build them. Internal to the platform.
#include <string>

#include "kestro/robots/robot.hpp"
#include "robots/catalogue/catalogue.hpp"

namespace kestro {

// A capsule row as a link obstacle posed in its link's frame.
Obstacle link_capsule(const catalogue::CapsuleRow& row, const std::string& name);

}  // namespace kestro
