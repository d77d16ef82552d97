#pragma once

// The poses that enter the collision model, checked where they enter. A NaN places geometry
// nowhere, where it collides with nothing, and a scale or a shear makes verdicts follow neither
// the shape nor the scaled one; either would let plans through obstacles. Each check throws
// KestroError naming the operation, the element and the values at fault.
#include <string>

#include "kestro/robots/robot.hpp"
#include "kestro/scene/obstacle.hpp"

namespace kestro::collision {

// The origin of an obstacle of the scene, or of one that a robot carries, `carrier` then saying
// where (e.g. "link 3 of the robot 'ur5e'").
void require_rigid_origin(const Obstacle& obstacle, const char* operation, const std::string& carrier = {});

// The frames that place an arm's geometry: its base, its chain's joint origins and flange, and
// its TCP offset when it carries an item. `robot` is the robot the arm belongs to (itself, for
// a single arm).
void require_rigid_arm(const RobotArm& arm, const Robot& robot, const KinematicChain& chain, const char* operation);

}  // namespace kestro::collision
