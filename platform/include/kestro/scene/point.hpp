#pragma once

#include <variant>
#include <vector>

#include "kestro/scene/points.hpp"
#include "kestro/scene/region.hpp"
#include "kestro/scene/waypoint.hpp"

namespace kestro {

// One point per robot of a multi-robot motion, keyed by robot name.
using MultiRobotPoint = points::RobotMap<std::vector<double>, Waypoint, CartesianWaypoint>;
// A point a robot can be at exactly. The order of the alternatives is part of the interface.
using ExactPoint = std::variant<std::vector<double>, Waypoint, CartesianWaypoint, MultiRobotPoint>;
// An exact point or a region to end in.
using Point = std::variant<std::vector<double>, Waypoint, CartesianWaypoint, MultiRobotPoint, Region, CartesianRegion>;

}  // namespace kestro
