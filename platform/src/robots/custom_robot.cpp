// Custom robots: kinematics derived from plain fields at each use, and the URDF reader.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <sstream>

#include <nlohmann/json.hpp>
#include <urdf_parser/urdf_parser.h>

#include "kestro/core/error.hpp"
#include "io/read_file.hpp"
#include "io/xml_screen.hpp"
#include "kestro/robots/robots.hpp"

namespace kestro::robots {

namespace {

[[noreturn]] void fail(const std::string& message) { throw KestroError("robot", message); }
[[noreturn]] void fail_urdf(const std::string& message) { throw KestroError("urdf", message); }

// Limits of a joint whose maker gave none (see platform/README.md). Acceleration and jerk follow
// from the velocity as in the catalogue, where makers publish none either.
constexpr double default_range_rad = std::numbers::pi;               // revolute: [-pi, pi]
constexpr double default_continuous_range_rad = 2 * std::numbers::pi;  // one turn each way past zero
constexpr double default_range_m = 1.0;                               // prismatic: [-1, 1] m
constexpr double default_velocity_rad = 1.0;                          // rad/s
constexpr double default_velocity_m = 0.5;                            // m/s
constexpr double acceleration_per_velocity = 4.0;                     // 1/s
constexpr double jerk_per_velocity = 40.0;                            // 1/s^2

bool moves(JointType type) { return type != JointType::Fixed; }

// A robot as a message names it: by its name, or by its model when it has none.
std::string describe(const Robot& robot) {
    return robot.name.empty() ? "a " + robot.model + " robot" : "robot '" + robot.name + "'";
}

struct JointLimits {
    double min;
    double max;
    double velocity;
};

JointLimits default_limits(JointType type) {
    switch (type) {
        case JointType::Prismatic: return {-default_range_m, default_range_m, default_velocity_m};
        case JointType::Continuous:
            return {-default_continuous_range_rad, default_continuous_range_rad, default_velocity_rad};
        default: return {-default_range_rad, default_range_rad, default_velocity_rad};
    }
}

std::string count_text(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// A pose the way it reads in a URDF file's `origin`.
Frame frame_of(const urdf::Pose& pose) {
    const urdf::Rotation& r = pose.rotation;
    return Frame::from_quaternion(pose.position.x, pose.position.y, pose.position.z, r.w, r.x, r.y, r.z);
}

JointType joint_type_of(const urdf::Joint& joint, const std::filesystem::path& file) {
    switch (joint.type) {
        case urdf::Joint::REVOLUTE: return JointType::Revolute;
        case urdf::Joint::CONTINUOUS: return JointType::Continuous;
        case urdf::Joint::PRISMATIC: return JointType::Prismatic;
        case urdf::Joint::FIXED: return JointType::Fixed;
        default:
            fail_urdf("joint '" + joint.name + "' of URDF file '" + file.string() +
                      "' is neither revolute, continuous, prismatic nor fixed");
    }
}

std::string read_urdf_file(const std::filesystem::path& file) {
    auto text = detail::read_file(file, detail::max_urdf_bytes);
    if (!text) {
        fail_urdf("cannot read URDF file '" + file.string() + "': " + text.error());
    }
    // The XML parser below recurses per level and would overflow the stack.
    if (const auto fault = detail::xml_nesting_fault(*text, detail::max_urdf_depth)) {
        fail_urdf("URDF file '" + file.string() + "' is refused: " + *fault);
    }
    return std::move(*text);
}

// Limits that the planner could not compute with: not finite, or finite but making the range or
// the derived acceleration and jerk infinite.
void check_joint_limits(const urdf::JointLimits& given, JointType type, const std::string& joint,
                        const std::filesystem::path& file) {
    const auto refuse = [&](const std::string& what) {
        fail_urdf("joint '" + joint + "' of URDF file '" + file.string() + "' " + what);
    };
    const auto text = [](double value) {
        std::ostringstream out;
        out.imbue(std::locale::classic());
        out << value;
        return out.str();
    };
    if (type != JointType::Continuous) {
        if (!std::isfinite(given.lower) || !std::isfinite(given.upper)) {
            refuse("has a position limit that is not finite (lower " + text(given.lower) + ", upper " +
                   text(given.upper) + ")");
        }
        if (!std::isfinite(given.upper - given.lower)) {
            refuse("has a position range too wide to compute with (lower " + text(given.lower) + ", upper " +
                   text(given.upper) + ")");
        }
    }
    if (!std::isfinite(given.velocity)) refuse("has a velocity limit that is not finite (" + text(given.velocity) + ")");
    if (!std::isfinite(acceleration_per_velocity * given.velocity) || !std::isfinite(jerk_per_velocity * given.velocity)) {
        refuse("has a velocity limit of " + text(given.velocity) +
               ", which makes the acceleration and jerk limits derived from it infinite");
    }
}

}  // namespace

CustomRobot::CustomRobot(const std::vector<JointType>& types) : RobotArm("CustomRobot", types) {
    const std::size_t joints = joint_types.size();
    link_translations.assign(joints + 1, Frame::Identity());
    joint_axes.assign(joints, {0.0, 0.0, 1.0});
    for (std::size_t j = 0; j < joints; ++j) {
        joint_names.push_back("joint_" + std::to_string(j + 1));
        if (!moves(joint_types[j])) {
            map_joints_to_dofs.push_back(-1);
            continue;
        }
        map_joints_to_dofs.push_back(static_cast<std::int32_t>(map_dofs_to_joints.size()));
        map_dofs_to_joints.push_back(static_cast<std::int32_t>(j));
        config_joint_names.push_back(joint_names.back());
        const JointLimits limits = default_limits(joint_types[j]);
        min_position.push_back(limits.min);
        max_position.push_back(limits.max);
        max_velocity.push_back(limits.velocity);
        max_acceleration.push_back(acceleration_per_velocity * limits.velocity);
        max_jerk.push_back(jerk_per_velocity * limits.velocity);
        default_position.push_back(std::clamp(0.0, limits.min, limits.max));
    }
    link_frames = link_translations;
    model_max_velocity = scaled_velocity_ = max_velocity;
    model_max_acceleration = scaled_acceleration_ = max_acceleration;
    model_max_jerk = scaled_jerk_ = max_jerk;
}

// --- Children ------------------------------------------------------------------------------------

void CustomRobot::set_child(std::shared_ptr<RobotArm> new_child) {
    // Walk the new child's own children: meeting this arm, or any arm twice, is a loop of owners.
    std::vector<const RobotArm*> seen{this};
    for (std::shared_ptr<RobotArm> next = new_child; next;) {
        if (std::find(seen.begin(), seen.end(), next.get()) != seen.end()) {
            fail(describe(*this) + " cannot carry this child: the chain of children would loop back to " +
                 describe(*next) + ", and a robot that carries itself is never freed");
        }
        seen.push_back(next.get());
        const auto* custom = dynamic_cast<const CustomRobot*>(next.get());
        next = custom != nullptr ? custom->child : nullptr;
    }
    child = std::move(new_child);
}

std::vector<std::shared_ptr<RobotArm>> CustomRobot::children() const {
    std::vector<std::shared_ptr<RobotArm>> chain;
    for (std::shared_ptr<RobotArm> next = child; next;) {
        const bool again = next.get() == this || std::find(chain.begin(), chain.end(), next) != chain.end();
        if (again) {
            fail("the chain of children of " + describe(*this) + " loops back to " + describe(*next));
        }
        chain.push_back(next);
        const auto* custom = dynamic_cast<const CustomRobot*>(next.get());
        next = custom != nullptr ? custom->child : nullptr;
    }
    return chain;
}

void CustomRobot::to_json(nlohmann::json& description) const {
    children();  // a loop would recurse below without end
    RobotArm::to_json(description);
    if (child) {
        child->to_json(description["child"]);
    }
}

// --- Kinematics ----------------------------------------------------------------------------------

const KinematicChain& CustomRobot::kinematic_chain(KinematicChain& scratch) const {
    const std::size_t joints = joint_types.size();
    const std::size_t dof = static_cast<std::size_t>(std::count_if(joint_types.begin(), joint_types.end(), moves));
    if (number_joints != joints || degrees_of_freedom != dof) {
        fail("the custom robot counts " + count_text(number_joints, "joint", "joints") + " and " +
             count_text(degrees_of_freedom, "degree of freedom", "degrees of freedom") + ", its joint types " +
             std::to_string(joints) + " and " + std::to_string(dof));
    }
    if (link_translations.size() != joints + 1) {
        fail("link_translations has " + count_text(link_translations.size(), "frame", "frames") +
             "; a robot of " + count_text(joints, "joint", "joints") + " needs " + std::to_string(joints + 1) +
             " (one per joint, then the flange)");
    }
    if (joint_axes.size() != joints) {
        fail("joint_axes has " + count_text(joint_axes.size(), "axis", "axes") + "; the robot has " +
             count_text(joints, "joint", "joints"));
    }
    if (map_joints_to_dofs.size() != joints) {
        fail("map_joints_to_dofs has " + count_text(map_joints_to_dofs.size(), "entry", "entries") +
             "; the robot has " + count_text(joints, "joint", "joints"));
    }
    if (map_dofs_to_joints.size() != dof) {
        fail("map_dofs_to_joints has " + count_text(map_dofs_to_joints.size(), "entry", "entries") +
             "; the robot has " + count_text(dof, "degree of freedom", "degrees of freedom"));
    }
    scratch.joints.clear();
    scratch.joints.reserve(joints);
    std::int32_t next_dof = 0;
    for (std::size_t j = 0; j < joints; ++j) {
        const JointType type = joint_types[j];
        const std::int32_t expected = moves(type) ? next_dof : -1;
        if (map_joints_to_dofs[j] != expected) {
            fail("map_joints_to_dofs[" + std::to_string(j) + "] is " + std::to_string(map_joints_to_dofs[j]) +
                 ", expected " + std::to_string(expected) +
                 " (degrees of freedom follow the moving joints in chain order, -1 marks a fixed joint)");
        }
        ChainJoint joint;
        joint.origin = link_translations[j];
        joint.type = type;
        if (moves(type)) {
            if (map_dofs_to_joints[next_dof] != static_cast<std::int32_t>(j)) {
                fail("map_dofs_to_joints[" + std::to_string(next_dof) + "] is " +
                     std::to_string(map_dofs_to_joints[next_dof]) + ", expected " + std::to_string(j));
            }
            const auto& a = joint_axes[j];
            const Eigen::Vector3d axis(a[0], a[1], a[2]);
            if (!axis.allFinite() || axis.norm() == 0.0) {
                fail("joint_axes[" + std::to_string(j) + "] has no direction");
            }
            joint.axis = axis.normalized();
            ++next_dof;
        }
        scratch.joints.push_back(joint);
    }
    scratch.flange = link_translations[joints];
    return scratch;
}

void CustomRobot::set_speed(double speed) {
    if (!(speed > 0.0 && speed <= 1.0)) {
        RobotArm::set_speed(speed);  // refuses it
    }
    if (max_velocity != scaled_velocity_ || max_acceleration != scaled_acceleration_ || max_jerk != scaled_jerk_) {
        model_max_velocity = max_velocity;
        model_max_acceleration = max_acceleration;
        model_max_jerk = max_jerk;
    }
    RobotArm::set_speed(speed);
    scaled_velocity_ = max_velocity;
    scaled_acceleration_ = max_acceleration;
    scaled_jerk_ = max_jerk;
}

// --- URDF ----------------------------------------------------------------------------------------

std::shared_ptr<CustomRobot> CustomRobot::load_from_urdf_file(const std::filesystem::path& file,
                                                              const std::string& base_link,
                                                              const std::string& end_link) {
    const std::string text = read_urdf_file(file);
    urdf::ModelInterfaceSharedPtr model;
    try {
        // Only the XML is parsed: meshes and package:// references stay names.
        model = urdf::parseURDF(text);
    } catch (const std::exception& error) {
        fail_urdf("URDF file '" + file.string() + "' is not a valid robot description: " + error.what());
    }
    if (!model) {
        fail_urdf("URDF file '" + file.string() + "' is not a valid robot description");
    }
    for (const std::string* link : {&base_link, &end_link}) {
        if (!model->getLink(*link)) {
            fail_urdf("URDF file '" + file.string() + "' has no link '" + *link + "'");
        }
    }

    // From the end link up towards the root; the base link must lie on the way.
    std::vector<urdf::JointConstSharedPtr> path;
    for (urdf::LinkConstSharedPtr link = model->getLink(end_link); link->name != base_link;) {
        if (!link->parent_joint || path.size() > model->links_.size()) {
            fail_urdf("URDF file '" + file.string() + "' has no chain from link '" + base_link + "' to link '" +
                      end_link + "'");
        }
        path.push_back(link->parent_joint);
        link = model->getLink(link->parent_joint->parent_link_name);
        if (!link) {
            fail_urdf("URDF file '" + file.string() + "' names a missing link '" +
                      path.back()->parent_link_name + "'");
        }
    }
    std::reverse(path.begin(), path.end());

    std::vector<JointType> types;
    for (const auto& joint : path) {
        types.push_back(joint_type_of(*joint, file));
    }
    auto robot = std::make_shared<CustomRobot>(types);
    robot->model = model->getName();
    robot->joint_names.clear();
    robot->config_joint_names.clear();
    robot->min_position.clear();
    robot->max_position.clear();
    robot->max_velocity.clear();
    for (std::size_t j = 0; j < path.size(); ++j) {
        const urdf::Joint& joint = *path[j];
        robot->link_translations[j] = frame_of(joint.parent_to_joint_origin_transform);
        robot->joint_axes[j] = {joint.axis.x, joint.axis.y, joint.axis.z};
        robot->joint_names.push_back(joint.name);
        if (!moves(types[j])) {
            continue;
        }
        robot->config_joint_names.push_back(joint.name);
        JointLimits limits = default_limits(types[j]);
        if (joint.limits) {
            check_joint_limits(*joint.limits, types[j], joint.name, file);
            if (types[j] != JointType::Continuous) {
                limits.min = joint.limits->lower;
                limits.max = joint.limits->upper;
                if (!(limits.min <= limits.max) || !std::isfinite(limits.min) || !std::isfinite(limits.max)) {
                    fail_urdf("joint '" + joint.name + "' of URDF file '" + file.string() +
                              "' has a lower limit above its upper limit");
                }
            }
            if (joint.limits->velocity > 0.0 && std::isfinite(joint.limits->velocity)) {
                limits.velocity = joint.limits->velocity;
            }
        }
        robot->min_position.push_back(limits.min);
        robot->max_position.push_back(limits.max);
        robot->max_velocity.push_back(limits.velocity);
    }
    robot->link_frames = robot->link_translations;
    const std::size_t dof = robot->degrees_of_freedom;
    for (std::size_t i = 0; i < dof; ++i) {
        robot->max_acceleration[i] = acceleration_per_velocity * robot->max_velocity[i];
        robot->max_jerk[i] = jerk_per_velocity * robot->max_velocity[i];
        robot->default_position[i] = std::clamp(0.0, robot->min_position[i], robot->max_position[i]);
    }
    robot->model_max_velocity = robot->scaled_velocity_ = robot->max_velocity;
    robot->model_max_acceleration = robot->scaled_acceleration_ = robot->max_acceleration;
    robot->model_max_jerk = robot->scaled_jerk_ = robot->max_jerk;
    KinematicChain scratch;
    robot->kinematic_chain(scratch);  // checks what the file gave: a zero axis, for one
    return robot;
}

}  // namespace kestro::robots
