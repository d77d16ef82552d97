#pragma once

#include <memory>

#include "kestro/robots/robot.hpp"
#include "kestro/scene/trajectory.hpp"

namespace kestro {

// A trajectory bound to the robot that executes it, for dynamic collision checking.
struct DynamicRobotTrajectory {
    Trajectory trajectory;
    std::shared_ptr<Robot> robot;  // may be empty
    double time_offset = 0.0;      // s, when the robot starts, relative to the planning time
};

}  // namespace kestro
