#pragma once

// The poses that enter the collision model, checked where they enter and made rigid. A NaN
// places geometry nowhere, where it collides with nothing, and a scale or a shear makes verdicts
// follow neither the shape nor the scaled one; either would let plans through obstacles. A
// rotation within `rigid_tolerance` of one (a rounded one) is replaced by the nearest rotation,
// so that FCL, which takes every pose for an isometry, gets one. Each check throws KestroError
// naming the operation, the element and the values at fault.
#include <string>
#include <vector>

#include "kestro/robots/robot.hpp"
#include "kestro/scene/obstacle.hpp"

namespace kestro::collision {

// The origin of an obstacle of the scene, or of one that a robot carries, `carrier` then saying
// where (e.g. "link 3 of the robot 'ur5e'"), made rigid.
[[nodiscard]] Frame rigid_origin(const Obstacle& obstacle, const char* operation, const std::string& carrier = {});

// The frames that place an arm's geometry, made rigid: its base, its chain's joints (their
// origins) and flange, and its TCP offset. `robot` is the robot the arm belongs to (itself, for
// a single arm).
struct RigidArm {
    Frame base;
    std::vector<ChainJoint> joints;
    Frame flange;
    Frame flange_to_tcp;
};
[[nodiscard]] RigidArm rigid_arm(const RobotArm& arm, const Robot& robot, const KinematicChain& chain,
                                 const char* operation);

}  // namespace kestro::collision
