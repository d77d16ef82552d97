/*
 * Makes the obstacle origins and arm frames rigid through rigid_or_refused under the "environment"
 * failures. Each call passes a lambda that builds the element's name for the message, rather than
 * a finished string.
 */
#include "environment/pose_checks.hpp"

#include "core/fail.hpp"
#include "environment/collision_model.hpp"
#include "robots/describe.hpp"
#include "scene/rigid_pose.hpp"

namespace kestro::collision {

namespace {

constexpr Failures fail{"environment"};

template <typename What>
Frame rigid(const char* operation, const Frame& pose, What&& what) {
    return rigid_or_refused(fail, operation, pose, what);
}

}  // namespace

Frame rigid_origin(const Obstacle& obstacle, const char* operation, const std::string& carrier) {
    return rigid(operation, obstacle.origin, [&] {
        // The carrier is added in parentheses only when given, so an obstacle of the scene is
        // named by its label alone.
        return "the origin of " + obstacle_label(obstacle) + (carrier.empty() ? "" : " (" + carrier + ")");
    });
}

RigidArm rigid_arm(const RobotArm& arm, const Robot& robot, const KinematicChain& chain, const char* operation) {
    const auto of = [&] {
        // A single arm is its own robot (same address), so it is described once; otherwise the
        // owning robot is added.
        return &arm == &robot ? describe(robot) : describe(arm) + " (an arm of " + describe(robot) + ")";
    };
    RigidArm result;
    result.base = rigid(operation, arm.base(), [&] { return "the base of " + of(); });
    // Copies each joint whole so its other fields carry over; the loop then replaces only the
    // origins.
    result.joints = chain.joints;
    for (std::size_t j = 0; j < chain.joints.size(); ++j) {
        result.joints[j].origin = rigid(operation, chain.joints[j].origin,
                                        [&] { return "the origin of joint " + std::to_string(j) + " of " + of(); });
    }
    result.flange = rigid(operation, chain.flange, [&] { return "the flange of " + of(); });
    // The setter refuses a tool frame that is not rigid; the field itself is open to C++ code.
    result.flange_to_tcp = rigid(operation, arm.flange_to_tcp, [&] {
        return "the flange_to_tcp of " + of() + (arm.get_item() ? ", which carries an item" : "");
    });
    return result;
}

}  // namespace kestro::collision
