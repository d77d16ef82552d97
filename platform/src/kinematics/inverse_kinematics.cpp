// Inverse kinematics of an arm: the closed form where the chain's geometry has one, polished to
// the tolerance; the numeric solver for every other chain, and wherever the closed form leaves
// no answer within the limits (at singularities it picks only one of infinitely many).
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "core/fail.hpp"
#include "core/text.hpp"
#include "kestro/core/error.hpp"
#include "kestro/robots/robot.hpp"
#include "kestro/scene/waypoint.hpp"
#include "kinematics/ik_solvers.hpp"
#include "scene/finite_pose.hpp"
#include "scene/rigid_pose.hpp"

namespace kestro {

namespace {

constexpr Failures fail{"robot"};

// Names the first joint of `reference` that is not finite; called only when there is one.
[[noreturn, gnu::cold]] void refuse_reference(const std::vector<double>& reference, bool given) {
    std::size_t i = 0;
    while (std::isfinite(reference[i])) ++i;
    fail("inverse_kinematics", "joint " + std::to_string(i) + " of " +
                                   (given ? "the reference configuration" : "the default position") + " is " +
                                   text::number(reference[i]));
}

Eigen::VectorXd to_vector(const std::vector<double>& values) {
    return Eigen::Map<const Eigen::VectorXd>(values.data(), static_cast<Eigen::Index>(values.size()));
}

}  // namespace

std::optional<std::vector<double>> RobotArm::inverse_kinematics(const CartesianWaypoint& waypoint) const {
    return inverse_kinematics(waypoint.position, waypoint.reference_config);
}

std::optional<std::vector<double>> RobotArm::inverse_kinematics(
    const Frame& tcp, const std::optional<std::vector<double>>& reference_config) const {
    auto found = inverse_kinematics_solutions(tcp, reference_config, 1);
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

std::vector<std::vector<double>> RobotArm::inverse_kinematics_solutions(
    const Frame& tcp, const std::optional<std::vector<double>>& reference_config, std::size_t limit) const {
    // A pose that is not finite has no solution to find: saying None would hide where it came from.
    require_finite_pose(fail, "inverse_kinematics", "the TCP pose", tcp);
    KinematicChain scratch;
    const KinematicChain& chain = kinematic_chain(scratch);
    const std::size_t dof = chain.degrees_of_freedom();
    if (min_position.size() != dof || max_position.size() != dof) {
        fail("inverse_kinematics",
             "the joint limits do not have one value per degree of freedom (" + std::to_string(dof) + ")");
    }
    for (std::size_t i = 0; i < dof; ++i) {
        if (!(min_position[i] <= max_position[i])) {
            fail("inverse_kinematics",
                 "joint " + std::to_string(i) + " has a minimum position above its maximum (or NaN)");
        }
    }
    const std::vector<double>& reference = reference_config ? *reference_config : default_position;
    if (reference.size() != dof) {
        fail("inverse_kinematics",
             std::string(reference_config ? "the reference configuration" : "the default position") + " has " +
                 std::to_string(reference.size()) + " values, the robot has " + std::to_string(dof) +
                 " degrees of freedom");
    }
    if (!std::all_of(reference.begin(), reference.end(), [](double v) { return std::isfinite(v); })) [[unlikely]] {
        refuse_reference(reference, reference_config.has_value());
    }
    const Frame base_pose = base();
    require_finite_pose(fail, "inverse_kinematics", "the base of the robot", base_pose);
    require_rigid(fail, "inverse_kinematics", flange_to_tcp, [] { return std::string("the flange_to_tcp of the robot"); });

    ik::Problem problem{
        .joints = chain.joints,
        .end = Frame(chain.flange * flange_to_tcp),
        .target = Frame(base_pose.inverse(Eigen::Isometry) * tcp),
        .lower = to_vector(min_position),
        .upper = to_vector(max_position),
        .turns = {},
        .reference = to_vector(reference),
    };
    for (const ChainJoint& joint : chain.joints) {
        if (joint.type != JointType::Fixed) {
            problem.turns.push_back(joint.type == JointType::Revolute || joint.type == JointType::Continuous);
        }
    }

    // Checked again as users will check it: in world coordinates, through the public kinematics.
    const auto reaches = [&](const Eigen::VectorXd& q) {
        const Frame reached = calculate_tcp(std::vector<double>(q.begin(), q.end()));
        return reached.translational_distance(tcp) <= ik::accepted_position_error &&
               reached.angular_distance(tcp) <= ik::accepted_angle_error;
    };

    std::vector<std::vector<double>> found;
    for (const Eigen::VectorXd& q : ik::solutions(problem, reaches, limit)) found.emplace_back(q.begin(), q.end());
    return found;
}

}  // namespace kestro
