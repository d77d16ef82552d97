#pragma once

// Catalogue arms as the robot classes build them. Internal to the platform.
#include <string>

#include "kestro/robots/robot.hpp"
#include "robots/catalogue/catalogue.hpp"

namespace kestro {

// A capsule row as a link obstacle posed in its link's frame.
Obstacle link_capsule(const catalogue::CapsuleRow& row, const std::string& name);

// The catalogue row whose chain and link capsules the arm still has, with limits no wider than
// the row's; nullptr for custom arms and for catalogue arms whose geometry was changed.
const catalogue::ArmModelRow* unchanged_catalogue_row(const RobotArm& arm);

}  // namespace kestro
