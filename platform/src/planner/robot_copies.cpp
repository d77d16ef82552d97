#include "planner/robot_copies.hpp"

#include <exception>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "core/fail.hpp"
#include "kestro/robots/robots.hpp"
#include "robots/describe.hpp"
#include "scene/rigid_pose.hpp"

namespace kestro::planning {

namespace {

// An arm's fields and chain, frozen. Same id, name and base as the original, so that texts and
// lookups read alike; its chain is the one the original had when copied.
class ArmCopy final : public RobotArm {
public:
    ArmCopy(const RobotArm& arm, const char* operation) : RobotArm(arm.model, arm.joint_types) {
        id = arm.id;
        name = arm.name;
        origin = arm.origin;
        tags = arm.tags;
        // The setter refuses a tool frame that is not rigid; the field itself is open to C++ code.
        flange_to_tcp = rigid_or_refused(Failures{"planner"}, operation, arm.flange_to_tcp,
                                         [&arm] { return "the flange_to_tcp of " + describe(arm); });
        control_rate = arm.control_rate;
        degrees_of_freedom = arm.degrees_of_freedom;
        number_joints = arm.number_joints;
        default_position = arm.default_position;
        link_obstacles = arm.link_obstacles;
        min_position = arm.min_position;
        max_position = arm.max_position;
        max_velocity = arm.max_velocity;
        max_acceleration = arm.max_acceleration;
        max_jerk = arm.max_jerk;
        link_frames = arm.link_frames;
        RobotArm::set_end_effector(arm.get_end_effector());
        RobotArm::set_item(arm.get_item());
        // A custom arm whose fields do not make a chain throws when its kinematics are used, not
        // when a call that may not need them starts.
        try {
            KinematicChain scratch;
            chain_ = arm.kinematic_chain(scratch);
        } catch (...) {
            broken_ = std::current_exception();
        }
    }

    const KinematicChain& kinematic_chain(KinematicChain&) const override {
        if (broken_) std::rethrow_exception(broken_);
        return chain_;
    }

private:
    std::exception_ptr broken_;
};

}  // namespace

RobotCopies::RobotCopies(const std::vector<std::shared_ptr<Robot>>& robots, const char* operation) {
    std::shared_lock lock(robot_fields_mutex());
    for (const auto& robot : robots) {
        if (!robot) continue;
        if (const auto* arm = dynamic_cast<const RobotArm*>(robot.get())) {
            copies_.emplace(robot.get(), std::make_shared<ArmCopy>(*arm, operation));
        } else if (const auto* dual = dynamic_cast<const robots::DualArm*>(robot.get())) {
            auto left = std::make_shared<ArmCopy>(*dual->left, operation);
            auto right = std::make_shared<ArmCopy>(*dual->right, operation);
            copies_.emplace(dual->left.get(), left);
            copies_.emplace(dual->right.get(), right);
            auto copy = std::make_shared<robots::DualArm>(left, right);
            copy->id = dual->id;
            copy->model = dual->model;
            copy->name = dual->name;
            copy->origin = dual->origin;
            copy->tags = dual->tags;
            copies_.emplace(robot.get(), std::move(copy));
        }
    }
}

std::shared_ptr<Robot> RobotCopies::of(const std::shared_ptr<Robot>& original) const {
    const auto found = copies_.find(original.get());
    return found != copies_.end() ? found->second : original;
}

}  // namespace kestro::planning
