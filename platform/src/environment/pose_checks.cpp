#include "environment/pose_checks.hpp"

#include "core/fail.hpp"
#include "environment/collision_model.hpp"
#include "robots/describe.hpp"
#include "scene/rigid_pose.hpp"

namespace kestro::collision {

namespace {

constexpr Failures fail{"environment"};

// `what()` names the pose; it is only called for a message, so that checking costs no text.
template <typename What>
void require_rigid(const char* operation, const Frame& pose, What&& what) {
    if (const std::string fault = rigid_fault(pose); !fault.empty()) {
        fail(operation, what() + " is not a rigid pose: " + fault);
    }
}

}  // namespace

void require_rigid_origin(const Obstacle& obstacle, const char* operation, const std::string& carrier) {
    require_rigid(operation, obstacle.origin, [&] {
        return "the origin of " + obstacle_label(obstacle) + (carrier.empty() ? "" : " (" + carrier + ")");
    });
}

void require_rigid_arm(const RobotArm& arm, const Robot& robot, const KinematicChain& chain, const char* operation) {
    const auto of = [&] {
        return &arm == &robot ? describe(robot) : describe(arm) + " (an arm of " + describe(robot) + ")";
    };
    require_rigid(operation, arm.base(), [&] { return "the base of " + of(); });
    for (std::size_t j = 0; j < chain.joints.size(); ++j) {
        require_rigid(operation, chain.joints[j].origin,
                      [&] { return "the origin of joint " + std::to_string(j) + " of " + of(); });
    }
    require_rigid(operation, chain.flange, [&] { return "the flange of " + of(); });
    if (arm.get_item()) {
        require_rigid(operation, arm.flange_to_tcp,
                      [&] { return "the flange_to_tcp of " + of() + ", which carries an item"; });
    }
}

}  // namespace kestro::collision
