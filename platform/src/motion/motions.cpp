/*
 * Constructs the motion kinds, each keeping a name, a shared robot and its endpoints or path. A
 * path-following motion refuses a path holding a non-finite number both when built and in
 * set_path, and its feasible velocity starts equal to the requested one.
 */
#include "kestro/motion/motions.hpp"

#include <utility>

#include "kestro/robots/robots.hpp"

namespace kestro {

Motion::Motion(const std::string& name, std::shared_ptr<Robot> robot, const Point& start, const Point& goal)
    : name(name), start(start), goal(goal), robot(std::move(robot)) {}

LinearMotion::LinearMotion(const std::string& name, std::shared_ptr<Robot> robot, const ExactPoint& start,
                           const ExactPoint& goal)
    : name(name), start(start), goal(goal), robot(std::move(robot)) {}

LowLevelMotion::LowLevelMotion(const std::string& name, std::shared_ptr<Robot> robot)
    : name(name), robot(std::move(robot)) {}

// Delegates with a null robot, so robot_arm() then returns null.
PathFollowingMotion::PathFollowingMotion(const std::string& name, const Path& path, double velocity)
    : PathFollowingMotion(name, nullptr, path, velocity) {}

PathFollowingMotion::PathFollowingMotion(const std::string& name, std::shared_ptr<Robot> robot, const Path& path,
                                         double velocity)
    : name(name), robot(std::move(robot)), path(path), velocity(velocity), feasible_velocity(velocity) {
    path.require_finite("path_following_motion");
}

void PathFollowingMotion::set_path(const Path& path) {
    // Checked before assigning, so a refused path leaves the motion's earlier path in place.
    path.require_finite("path");
    this->path = path;
}

// Null when the robot is null or is not a RobotArm.
std::shared_ptr<RobotArm> PathFollowingMotion::robot_arm() const { return std::dynamic_pointer_cast<RobotArm>(robot); }

BimanualMotion::BimanualMotion(const std::string& name, std::shared_ptr<robots::DualArm> robot,
                               const MultiRobotPoint& start, const MultiRobotPoint& goal)
    : name(name), start(start), goal(goal), robot(std::move(robot)) {}

}  // namespace kestro
