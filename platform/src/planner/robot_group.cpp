/*
 * Builds one joint vector out of the robots a motion moves, and cuts such a vector back into each
 * robot's or arm's values. make_group walks the chosen originals, reads each one's copy from the
 * snapshot and appends that copy's limits, so every robot fills one contiguous block from its
 * recorded offset, with its arms laid out inside that block in sub-robot order. part and arm_part
 * slice a group vector at those offsets, and arm_named turns an arm name into its index in arms.
 */
#include "planner/robot_group.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/fail.hpp"
#include "kestro/core/error.hpp"
#include "kestro/robots/robots.hpp"
#include "robots/describe.hpp"

namespace kestro::planning {

namespace {

constexpr Failures fail{"planner"};

std::string count_text(std::size_t n) { return std::to_string(n); }

}  // namespace

// Empty when the group has more than one robot, or when its one copy does not cast to RobotArm.
std::shared_ptr<RobotArm> RobotGroup::single_arm() const {
    if (copies.size() != 1) return nullptr;
    return std::dynamic_pointer_cast<RobotArm>(copies.front());
}

// With robots of 6 and 7 degrees of freedom the offsets are {0, 6}, so robot 1 of a 13-value
// vector is values 6 to 12; a vector longer than needed is accepted, and only one too short
// throws.
Config RobotGroup::part(const Config& q, std::size_t robot_index) const {
    const std::size_t begin = offsets.at(robot_index);
    const std::size_t end = begin + copies.at(robot_index)->get_degrees_of_freedom();
    if (end > q.size())
        fail(operation, "a joint vector of " + count_text(q.size()) + " values is too short for the robots");
    return Config(q.begin() + static_cast<std::ptrdiff_t>(begin), q.begin() + static_cast<std::ptrdiff_t>(end));
}

Config RobotGroup::arm_part(const Config& q, std::size_t arm_index) const {
    const Arm& a = arms.at(arm_index);
    if (a.offset + a.arm->degrees_of_freedom > q.size())
        fail(operation, "a joint vector of " + count_text(q.size()) + " values is too short for the robots");
    return Config(q.begin() + static_cast<std::ptrdiff_t>(a.offset),
                  q.begin() + static_cast<std::ptrdiff_t>(a.offset + a.arm->degrees_of_freedom));
}

// A linear search, so when two arms share a name the first in joint-vector order wins.
std::size_t RobotGroup::arm_named(const std::string& name) const {
    for (std::size_t i = 0; i < arms.size(); ++i) {
        if (arms[i].arm->name == name) return i;
    }
    fail(operation, "the motion moves no arm named '" + name + "'");
}

RobotGroup make_group(const Snapshot& snapshot, const std::shared_ptr<Robot>& robot) {
    RobotGroup group;
    group.operation = snapshot.operation;
    const auto& all = snapshot.robots;
    if (robot) {
        // Membership is checked by pointer identity against the snapshot's originals, while the
        // message describes the copy.
        if (std::find(all.begin(), all.end(), robot) == all.end()) {
            fail(snapshot.operation,
                 describe(*snapshot.copies.of(robot)) + " of the motion is not in the planner's environment");
        }
        group.robots = {robot};
    } else {
        if (all.empty()) fail(snapshot.operation, "the planner's environment has no robot");
        group.robots = all;
    }
    for (const auto& original : group.robots) {
        const std::shared_ptr<Robot> r = snapshot.copies.of(original);
        group.copies.push_back(r);
        // Recorded before dof grows, so each offset is the running total of the robots before it.
        group.offsets.push_back(group.dof);
        const std::size_t dof = r->get_degrees_of_freedom();
        const auto append_values = [&](Config& to, const Config& from, const char* what) {
            if (from.size() != dof) {
                fail(snapshot.operation, describe(*r) + " has " + count_text(from.size()) + " " + what +
                                             " for " + count_text(dof) + " degrees of freedom");
            }
            to.insert(to.end(), from.begin(), from.end());
        };
        append_values(group.joint_limits.lower, r->get_min_position(), "lower joint limits");
        append_values(group.joint_limits.upper, r->get_max_position(), "upper joint limits");
        append_values(group.limits.max_velocity, r->get_max_velocity(), "velocity limits");
        append_values(group.limits.max_acceleration, r->get_max_acceleration(), "acceleration limits");
        append_values(group.limits.max_jerk, r->get_max_jerk(), "jerk limits");
        // The robot's arms start at its own offset and each one advances it by that arm's degrees
        // of freedom.
        std::size_t arm_offset = group.dof;
        for (auto sub = r->next_sub_robot(nullptr); sub; sub = r->next_sub_robot(sub)) {
            auto arm = std::dynamic_pointer_cast<RobotArm>(sub);
            if (!arm) fail(snapshot.operation, describe(*r) + " is made of parts that are not arms");
            group.arms.push_back({arm, arm_offset});
            arm_offset += arm->degrees_of_freedom;
        }
        group.dof += dof;
        // Checked after the robot's dof is added: a robot reporting 14 whose arms have 7 and 6
        // ends at offset + 13 and throws.
        if (arm_offset != group.dof)
            fail(snapshot.operation, "the arms of " + describe(*r) + " do not add up to its degrees of freedom");
    }
    return group;
}

}  // namespace kestro::planning
