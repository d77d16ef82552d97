/*
 * Implements the base Robot and the catalogue-driven RobotArm. Each Robot takes an id from a
 * process-wide counter, holds an origin set through set_base, writes its limits to JSON and can be
 * built from a model name. A RobotArm either takes its joint types directly or fills its chain,
 * limits, default position and link obstacles from a catalogue row. Link poses, TCP and Jacobian
 * each walk the chain from base() and consume one joint value for every non-fixed joint. set_speed
 * rescales velocity, acceleration and jerk from the model limits kept at construction.
 */
#include "kestro/robots/robot.hpp"

#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>

#include <nlohmann/json.hpp>

#include "core/fail.hpp"
#include "kestro/core/error.hpp"
#include "kestro/lumeno/lumeno_sync.hpp"
#include "kestro/robots/robots.hpp"
#include "kestro/scene/waypoint.hpp"
#include "kinematics/chain_motion.hpp"
#include "robots/catalogue/catalogue.hpp"
#include "robots/catalogue_arm.hpp"
#include "robots/describe.hpp"
#include "scene/rigid_pose.hpp"

namespace kestro {

namespace {

// Ids start at 1. fetch_add keeps them distinct across threads.
std::atomic<std::size_t> next_robot_id{1};

// Catalogue angles are in degrees: 90 * deg is pi / 2.
constexpr double deg = std::numbers::pi / 180.0;

constexpr Failures fail{"robot"};

Frame frame_from_row(const double xyz[3], const double rpy[3]) {
    return Frame::from_euler(xyz[0], xyz[1], xyz[2], rpy[0], rpy[1], rpy[2]);
}

// These are the names written by to_json. "unknown" covers a value outside the listed enumerators.
const char* joint_type_name(JointType type) {
    switch (type) {
        case JointType::Revolute: return "revolute";
        case JointType::Continuous: return "continuous";
        case JointType::Prismatic: return "prismatic";
        case JointType::Fixed: return "fixed";
    }
    return "unknown";
}

// The message reads, e.g., "joint position has 5 values, the robot has 6 degrees of freedom".
void require_length(const char* operation, const std::vector<double>& values, std::size_t length, const char* what) {
    if (values.size() != length) {
        fail(operation, std::string(what) + " has " + std::to_string(values.size()) + " values, the robot has " +
                            std::to_string(length) + " degrees of freedom");
    }
}

using detail::apply_joint;

}  // namespace

// Each non-fixed joint adds one through the bool: revolute, fixed, prismatic give 2.
std::size_t KinematicChain::degrees_of_freedom() const {
    std::size_t dof = 0;
    for (const ChainJoint& joint : joints) {
        dof += joint.type != JointType::Fixed;
    }
    return dof;
}

// The piece's z axis runs from `from` to `to`, its centre sits at the midpoint and its length is
// their distance. From (0,0,0) to (0,0,0.4) gives no rotation, centre (0,0,0.2) and length 0.4.
// The rotation is built only for distinct points, because from_two_vectors refuses a zero vector.
// Any shape other than Cylinder becomes a Capsule.
Obstacle link_piece(const catalogue::LinkPieceRow& row, const std::string& name) {
    const Eigen::Vector3d from(row.from[0], row.from[1], row.from[2]);
    const Eigen::Vector3d to(row.to[0], row.to[1], row.to[2]);
    const Eigen::Vector3d along = to - from;
    Frame origin;
    if (along.norm() > 0.0) {
        origin = Frame::from_two_vectors({0.0, 0.0, 1.0}, {along.x(), along.y(), along.z()});
    }
    origin.translation() = 0.5 * (from + to);
    const auto radius = static_cast<float>(row.radius), length = static_cast<float>(along.norm());
    if (row.shape == catalogue::PieceShape::Cylinder) return Obstacle(name, Cylinder{radius, length}, origin);
    return Obstacle(name, Capsule{radius, length}, origin);
}

// --- Robot -----------------------------------------------------------------------------------

std::shared_mutex& robot_fields_mutex() {
    // A function-local static is built on first use, and that first build is thread-safe.
    static std::shared_mutex mutex;
    return mutex;
}

Robot::Robot(std::string model) : id(next_robot_id.fetch_add(1)), model(std::move(model)) {}

std::string describe(const Robot& robot) {
    if (!robot.name.empty()) return "the robot '" + robot.name + "'";
    return robot.model.empty() ? std::string("the unnamed robot") : "the unnamed robot (" + robot.model + ")";
}

// A plain robot is its own only sub-robot: null gives itself and any other argument gives null.
std::shared_ptr<Robot> Robot::next_sub_robot(const std::shared_ptr<Robot>& previous) {
    if (previous) {
        return nullptr;
    }
    return shared_from_this();
}

void Robot::set_base(const Frame& base, const Frame& mount) { origin = Frame(base * mount); }

Frame Robot::base() const { return origin; }

// Assigning an empty object drops every key already in `description`. The limits come through the
// virtual getters, so a DualArm writes its joined values.
void Robot::to_json(nlohmann::json& description) const {
    description = nlohmann::json::object();
    description["model"] = model;
    description["name"] = name;
    description["degrees_of_freedom"] = get_degrees_of_freedom();
    description["base"] = base().to_matrix();
    auto types = nlohmann::json::array();
    for (JointType type : get_joint_types()) {
        types.push_back(joint_type_name(type));
    }
    description["joint_types"] = std::move(types);
    description["min_position"] = get_min_position();
    description["max_position"] = get_max_position();
    description["max_velocity"] = get_max_velocity();
    description["max_acceleration"] = get_max_acceleration();
    description["max_jerk"] = get_max_jerk();
}

// The map is built once, with one entry per model in KESTRO_ARM_MODELS plus the YuMi dual arm.
// std::less<> lets find take other string types. Every call builds a new robot, and an unknown
// name throws.
std::shared_ptr<Robot> Robot::from_model(const std::string& model) {
    using Maker = std::function<std::shared_ptr<Robot>()>;
    static const std::map<std::string, Maker, std::less<>> makers = {
#define KESTRO_MODEL_MAKER(Name) {#Name, [] { return std::make_shared<robots::Name>(); }},
        KESTRO_ARM_MODELS(KESTRO_MODEL_MAKER)
#undef KESTRO_MODEL_MAKER
            {"ABBYuMiIRB14000", [] { return std::make_shared<robots::ABBYuMiIRB14000>(); }},
    };
    const auto found = makers.find(model);
    if (found == makers.end()) {
        fail("from_model", "unknown robot model '" + model + "'");
    }
    return found->second();
}

// --- RobotArm --------------------------------------------------------------------------------

RobotArm::RobotArm(std::string model, std::vector<JointType> joint_types)
    : Robot(std::move(model)), joint_types(std::move(joint_types)) {
    // number_joints counts every joint, while degrees_of_freedom skips the fixed ones.
    number_joints = this->joint_types.size();
    for (JointType type : this->joint_types) {
        degrees_of_freedom += type != JointType::Fixed;
    }
}

// Every catalogue joint is revolute, and its limits are turned from degrees to radians.
// link_frames ends with dof joint origins plus the flange. Acceleration and jerk are catalogue
// factors times the velocity: a factor of 2 on pi rad/s gives 2 pi. `links` holds dof + 1 pieces,
// one more than the joints. The model limits are copied last, so they hold the unscaled values.
RobotArm::RobotArm(const std::string& model) : Robot(model) {
    const catalogue::ArmModelRow* row = catalogue::find_row(model);
    if (row == nullptr) {
        fail("robot_arm", "no catalogue data for robot model '" + model + "'");
    }
    degrees_of_freedom = row->dof;
    number_joints = row->dof;
    control_rate = row->control_rate_hz;
    for (std::size_t i = 0; i < row->dof; ++i) {
        const catalogue::JointRow& j = row->joints[i];
        ChainJoint joint;
        joint.origin = frame_from_row(j.xyz, j.rpy);
        joint.axis = Eigen::Vector3d(j.axis[0], j.axis[1], j.axis[2]).normalized();
        joint.type = JointType::Revolute;
        chain_.joints.push_back(joint);
        link_frames.push_back(joint.origin);
        joint_types.push_back(joint.type);
        min_position.push_back(j.min_deg * deg);
        max_position.push_back(j.max_deg * deg);
        max_velocity.push_back(j.max_velocity_deg * deg);
        default_position.push_back(row->default_deg[i] * deg);
    }
    chain_.flange = frame_from_row(row->flange_xyz, row->flange_rpy);
    link_frames.push_back(chain_.flange);
    for (double v : max_velocity) {
        max_acceleration.push_back(row->acceleration_factor * v);
        max_jerk.push_back(row->jerk_factor * v);
    }
    for (std::size_t link = 0; link <= row->dof; ++link) {
        link_obstacles.push_back(link_piece(row->links[link], model + " link " + std::to_string(link)));
    }
    model_max_velocity = max_velocity;
    model_max_acceleration = max_acceleration;
    model_max_jerk = max_jerk;
}

void RobotArm::set_speed(double speed) {
    // Written as a negation so that NaN, for which both comparisons are false, is refused too.
    if (!(speed > 0.0 && speed <= 1.0)) {
        fail("set_speed", "the speed factor " + text::number_beside(speed, speed > 0.0 ? 1.0 : 0.0) + " lies outside (0, 1]");
    }
    const auto scaled = [speed](const std::vector<double>& values) {
        std::vector<double> result(values);
        for (double& v : result) {
            v *= speed;
        }
        return result;
    };
    // Arms built field by field have no model limits of their own: their current ones serve.
    if (model_max_velocity.empty()) {
        model_max_velocity = max_velocity;
        model_max_acceleration = max_acceleration;
        model_max_jerk = max_jerk;
    }
    // Scaling always starts from the model limits, so calls do not compound: 0.5 followed by 0.5
    // leaves half speed, not a quarter.
    max_velocity = scaled(model_max_velocity);
    max_acceleration = scaled(model_max_acceleration);
    max_jerk = scaled(model_max_jerk);
}

Obstacle RobotArm::carried(Obstacle obstacle) const {
    // An arm not owned by a shared_ptr gives an empty weak_ptr, and the obstacle then carries a
    // null robot.
    obstacle.robot = std::const_pointer_cast<Robot>(weak_from_this().lock());
    return obstacle;
}

std::optional<Obstacle> RobotArm::carried(const std::optional<Obstacle>& obstacle) const {
    if (!obstacle) return std::nullopt;
    return carried(*obstacle);
}

// Copies of the stored pieces, each tagged with this arm. The stored ones stay untagged.
std::vector<Obstacle> RobotArm::get_link_obstacles() const {
    std::vector<Obstacle> obstacles;
    obstacles.reserve(link_obstacles.size());
    for (const Obstacle& obstacle : link_obstacles) obstacles.push_back(carried(obstacle));
    return obstacles;
}

std::optional<Obstacle> RobotArm::get_end_effector() const { return carried(end_effector_); }
void RobotArm::set_end_effector(const std::optional<Obstacle>& end_effector) {
    // The new value is stored before lumeno_sync is told of the change.
    end_effector_ = end_effector;
    lumeno_sync::end_effector_changed(*this);
}
std::optional<Obstacle> RobotArm::get_item() const { return carried(item_); }
void RobotArm::set_item(const std::optional<Obstacle>& item) {
    item_ = item;
    lumeno_sync::item_changed(*this);
}

// The TCP at the default position, not at a live state. Velocity and acceleration are always zero
// twists here.
Frame RobotArm::get_tcp() const { return calculate_tcp(default_position); }
Twist RobotArm::get_tcp_velocity() const { return Twist(); }
Twist RobotArm::get_tcp_acceleration() const { return Twist(); }

// Refused here, where it is given, rather than by each environment, planner and solver that uses
// it later: the TCP places carried items and every Cartesian goal.
void RobotArm::set_flange_to_tcp(const Frame& flange_to_tcp) {
    this->flange_to_tcp = rigid_or_refused(fail, "flange_to_tcp", flange_to_tcp,
                                           [this] { return "the tool frame of " + describe(*this); });
}

// This arm's chain is the stored one, and the scratch argument is left untouched.
const KinematicChain& RobotArm::kinematic_chain(KinematicChain&) const { return chain_; }

// The result starts with the base, then holds the pose after each joint, so six joints give seven
// poses. Fixed joints take 0 and consume no value. The flange and tool offset are not included.
std::vector<Frame> RobotArm::calculate_link_poses(const std::vector<double>& joint_position) const {
    KinematicChain scratch;
    const KinematicChain& chain = kinematic_chain(scratch);
    require_length("calculate_link_poses", joint_position, chain.degrees_of_freedom(), "joint position");
    std::vector<Frame> poses;
    poses.reserve(chain.joints.size() + 1);
    Frame pose = base();
    poses.push_back(pose);
    std::size_t dof = 0;
    for (const ChainJoint& joint : chain.joints) {
        apply_joint(pose, joint, joint.type == JointType::Fixed ? 0.0 : joint_position[dof++]);
        poses.push_back(pose);
    }
    return poses;
}

// Base, then every joint, then the flange, then flange_to_tcp.
Frame RobotArm::calculate_tcp(const std::vector<double>& joint_position) const {
    KinematicChain scratch;
    const KinematicChain& chain = kinematic_chain(scratch);
    require_length("calculate_tcp", joint_position, chain.degrees_of_freedom(), "joint position");
    Frame pose = base();
    std::size_t dof = 0;
    for (const ChainJoint& joint : chain.joints) {
        apply_joint(pose, joint, joint.type == JointType::Fixed ? 0.0 : joint_position[dof++]);
    }
    return Frame(pose * chain.flange * flange_to_tcp);
}

// One column for each non-fixed joint. Rows 0 to 2 are linear and rows 3 to 5 are angular.
Eigen::Matrix<double, 6, Eigen::Dynamic> RobotArm::calculate_jacobian(const std::vector<double>& joint_position) const {
    KinematicChain scratch;
    const KinematicChain& chain = kinematic_chain(scratch);
    require_length("calculate_jacobian", joint_position, chain.degrees_of_freedom(), "joint position");
    Eigen::Matrix<double, 6, Eigen::Dynamic> jacobian(6, joint_position.size());
    // Joint axes and origins in world coordinates, then each column against the TCP.
    std::vector<Eigen::Vector3d> axes;
    std::vector<Eigen::Vector3d> points;
    std::vector<JointType> types;
    Frame pose = base();
    std::size_t dof = 0;
    for (const ChainJoint& joint : chain.joints) {
        if (joint.type != JointType::Fixed) {
            // The axis and origin are taken before the joint's own motion is applied, since a
            // joint turns about or slides along its axis in its parent frame.
            const Frame at = Frame(pose * joint.origin);
            axes.push_back(at.linear() * joint.axis);
            points.push_back(at.translation());
            types.push_back(joint.type);
        }
        apply_joint(pose, joint, joint.type == JointType::Fixed ? 0.0 : joint_position[dof++]);
    }
    const Eigen::Vector3d tcp = (pose * chain.flange * flange_to_tcp).translation();
    for (std::size_t i = 0; i < axes.size(); ++i) {
        if (types[i] == JointType::Prismatic) {
            jacobian.col(i) << axes[i], Eigen::Vector3d::Zero();
        } else {
            // For a revolute joint about z at the origin with the TCP at (0.5, 0, 0), the linear
            // part is (0, 0.5, 0).
            jacobian.col(i) << axes[i].cross(tcp - points[i]), axes[i];
        }
    }
    return jacobian;
}

double RobotArm::calculate_tcp_speed(const std::vector<double>& joint_position,
                                     const std::vector<double>& joint_velocity) const {
    // The velocity length is checked against the position length, and calculate_jacobian then
    // checks the position against the degrees of freedom. In the example of the Jacobian, a
    // velocity of 2 gives a TCP speed of 0.5 * 2 = 1.
    require_length("calculate_tcp_speed", joint_velocity, joint_position.size(), "joint velocity");
    const auto jacobian = calculate_jacobian(joint_position);
    const Eigen::Map<const Eigen::VectorXd> velocity(joint_velocity.data(), joint_velocity.size());
    return (jacobian.topRows<3>() * velocity).norm();
}

}  // namespace kestro
