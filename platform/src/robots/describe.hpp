#pragma once

// How every failure text names a robot: "the robot 'arm'", or, for a robot without a name, by its
// model: "the unnamed robot (UniversalUR5e)" ("the unnamed robot" when it has no model either).
#include <string>

#include "kestro/robots/robot.hpp"

namespace kestro {

std::string describe(const Robot& robot);

}  // namespace kestro
