#pragma once
// The robots a motion moves, as one joint vector.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/joint_space.hpp"
#include "engine/time_parameterisation.hpp"
#include "kestro/robots/robot.hpp"
#include "planner/call.hpp"

namespace kestro::planning {

// One robot (a motion's robot) or all robots of the environment in `get_robots` order, their
// joint vectors concatenated in that order; a dual arm contributes its left, then its right arm.
struct RobotGroup {
    std::vector<std::shared_ptr<Robot>> robots;  // the originals: keys for collision queries only
    std::vector<std::shared_ptr<Robot>> copies;  // what the call reads of them
    std::vector<std::size_t> offsets;            // where each robot's values start in the joint vector
    struct Arm {
        std::shared_ptr<RobotArm> arm;  // a copy, as `copies`
        std::size_t offset;             // where its values start in the joint vector
    };
    std::vector<Arm> arms;  // the arms the robots are made of, in joint-vector order
    std::size_t dof = 0;
    engine::JointBounds joint_limits;
    engine::KinematicLimits limits;
    const char* operation = "plan";  // of the call, for messages

    // The one arm the group consists of, or empty (several robots, or a dual arm).
    std::shared_ptr<RobotArm> single_arm() const;
    // The robot's part of a joint vector of the group.
    Config part(const Config& q, std::size_t robot_index) const;
    // The arm's part of a joint vector of the group.
    Config arm_part(const Config& q, std::size_t arm_index) const;
    // The index of the arm of that name; KestroError when the group has none.
    std::size_t arm_named(const std::string& name) const;
};

// `robot` empty: every robot of the environment. A robot the environment does not hold is
// misuse and throws KestroError (category "planner"); so does an environment without robots, and
// a robot that is not made of arms.
RobotGroup make_group(const Snapshot& snapshot, const std::shared_ptr<Robot>& robot);

}  // namespace kestro::planning
