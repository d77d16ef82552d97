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

namespace kestro::planning {

namespace {

constexpr Failures fail{"planner"};

std::string count_text(std::size_t n) { return std::to_string(n); }

}  // namespace

std::shared_ptr<RobotArm> RobotGroup::single_arm() const {
    if (copies.size() != 1) return nullptr;
    return std::dynamic_pointer_cast<RobotArm>(copies.front());
}

Config RobotGroup::part(const Config& q, std::size_t robot_index) const {
    const std::size_t begin = offsets.at(robot_index);
    const std::size_t end = begin + copies.at(robot_index)->get_degrees_of_freedom();
    if (end > q.size())
        fail(operation, "a joint vector of " + count_text(q.size()) + " values is too short for the robots");
    return Config(q.begin() + static_cast<std::ptrdiff_t>(begin), q.begin() + static_cast<std::ptrdiff_t>(end));
}

RobotGroup make_group(const Snapshot& snapshot, const std::shared_ptr<Robot>& robot) {
    RobotGroup group;
    group.operation = snapshot.operation;
    const auto& all = snapshot.robots;
    if (robot) {
        if (std::find(all.begin(), all.end(), robot) == all.end()) {
            fail(snapshot.operation, "the robot '" + snapshot.copies.of(robot)->name +
                                         "' of the motion is not in the planner's environment");
        }
        group.robots = {robot};
    } else {
        if (all.empty()) fail(snapshot.operation, "the planner's environment has no robot");
        group.robots = all;
    }
    for (const auto& original : group.robots) {
        const std::shared_ptr<Robot> r = snapshot.copies.of(original);
        group.copies.push_back(r);
        group.offsets.push_back(group.dof);
        const std::size_t dof = r->get_degrees_of_freedom();
        const auto append_values = [&](Config& to, const Config& from, const char* what) {
            if (from.size() != dof) {
                fail(snapshot.operation, "the robot '" + r->name + "' has " + count_text(from.size()) + " " + what +
                                             " for " + count_text(dof) + " degrees of freedom");
            }
            to.insert(to.end(), from.begin(), from.end());
        };
        append_values(group.joint_limits.lower, r->get_min_position(), "lower joint limits");
        append_values(group.joint_limits.upper, r->get_max_position(), "upper joint limits");
        append_values(group.limits.max_velocity, r->get_max_velocity(), "velocity limits");
        append_values(group.limits.max_acceleration, r->get_max_acceleration(), "acceleration limits");
        append_values(group.limits.max_jerk, r->get_max_jerk(), "jerk limits");
        group.dof += dof;
    }
    return group;
}

}  // namespace kestro::planning
