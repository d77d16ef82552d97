#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "kestro/scene/element.hpp"
#include "kestro/scene/frame.hpp"
#include "kestro/scene/obstacle.hpp"

namespace kestro {

struct CartesianWaypoint;

// Robots are plain data, shared with their users, that planning calls on threads of their own
// read. A call copies what it reads when it starts, holding this shared; code that writes a
// robot's fields (names, bases, limits, tools, geometry) while calls may run holds it
// exclusively. The robots' own members never take it.
std::shared_mutex& robot_fields_mutex();

enum class JointType : std::int32_t { Revolute = 0, Continuous = 1, Prismatic = 2, Fixed = 3 };

// One joint of a serial chain: where it sits in its parent link's frame, the axis it turns about
// (or slides along) in its own frame, and its kind. Fixed joints take no degree of freedom.
struct ChainJoint {
    Frame origin;
    Eigen::Vector3d axis = Eigen::Vector3d::UnitZ();
    JointType type = JointType::Revolute;
};

// A serial chain from the robot's base to its flange. Link 0 is the base link; link i (i >= 1)
// moves with joint i - 1.
struct KinematicChain {
    std::vector<ChainJoint> joints;
    Frame flange;  // the flange in the frame of the last link

    std::size_t degrees_of_freedom() const;
};

// Base of every robot. Robots are shared between the scene and its users, so one that is
// handed out through a plain link can still give out a shared owner of itself.
class Robot : public Element, public std::enable_shared_from_this<Robot> {
public:
    // Unique among the robots of this process, never reused.
    std::size_t id;
    std::string model;

    explicit Robot(std::string model = {});
    Robot(const Robot&) = delete;
    Robot& operator=(const Robot&) = delete;
    virtual ~Robot() = default;

    // Walks the arms a robot is made of: an empty `previous` starts the walk, an empty result
    // ends it. An arm yields itself; a dual arm its left, then its right arm.
    virtual std::shared_ptr<Robot> next_sub_robot(const std::shared_ptr<Robot>& previous);

    virtual std::optional<double> get_control_rate() const = 0;  // Hz
    virtual std::size_t get_degrees_of_freedom() const = 0;
    virtual std::vector<JointType> get_joint_types() const = 0;
    virtual std::vector<double> get_min_position() const = 0;      // rad (m for prismatic joints)
    virtual std::vector<double> get_max_position() const = 0;      // rad
    virtual std::vector<double> get_max_velocity() const = 0;      // rad/s
    virtual std::vector<double> get_max_acceleration() const = 0;  // rad/s^2
    virtual std::vector<double> get_max_jerk() const = 0;          // rad/s^3

    // Places the robot: its base becomes `base * mount` in world coordinates.
    virtual void set_base(const Frame& base, const Frame& mount);
    // Velocity, acceleration and jerk limits become `speed` times the model's own; speed in (0, 1].
    virtual void set_speed(double speed) = 0;
    // Model, name, degrees of freedom, base, joint types and limits, for the live link.
    virtual void to_json(nlohmann::json& description) const;

    // The base frame in world coordinates (the element's origin).
    Frame base() const;

    // A new robot of a catalogue model, as its own class; an unknown name throws.
    static std::shared_ptr<Robot> from_model(const std::string& model);
};

// A single serial arm: a chain of joints from its base to its flange, with a tool centre point
// (TCP) at `flange_to_tcp` from the flange.
class RobotArm : public Robot {
public:
    Frame flange_to_tcp;
    std::optional<double> control_rate;
    std::size_t degrees_of_freedom = 0;
    std::size_t number_joints = 0;
    std::vector<JointType> joint_types;    // one per joint
    std::vector<double> default_position;  // one per degree of freedom
    std::vector<Obstacle> link_obstacles;  // one per link, posed in that link's frame
    std::vector<double> min_position;
    std::vector<double> max_position;
    std::vector<double> max_velocity;
    std::vector<double> max_acceleration;
    std::vector<double> max_jerk;
    std::vector<Frame> link_frames;  // each joint's origin in its parent link, then the flange

    std::optional<double> get_control_rate() const override { return control_rate; }
    std::size_t get_degrees_of_freedom() const override { return degrees_of_freedom; }
    std::vector<JointType> get_joint_types() const override { return joint_types; }
    std::vector<double> get_min_position() const override { return min_position; }
    std::vector<double> get_max_position() const override { return max_position; }
    std::vector<double> get_max_velocity() const override { return max_velocity; }
    std::vector<double> get_max_acceleration() const override { return max_acceleration; }
    std::vector<double> get_max_jerk() const override { return max_jerk; }
    void set_speed(double speed) override;

    // The obstacles the arm carries are handed out as copies whose `robot` is this arm (when a
    // shared owner holds it): attached to the flange, attached to the TCP, one per link.
    virtual std::optional<Obstacle> get_end_effector() const;
    virtual void set_end_effector(const std::optional<Obstacle>& end_effector);
    virtual std::optional<Obstacle> get_item() const;
    virtual void set_item(const std::optional<Obstacle>& item);
    std::vector<Obstacle> get_link_obstacles() const;
    // The TCP in the arm's current state, which starts at the default position, at rest.
    virtual Frame get_tcp() const;
    virtual Twist get_tcp_velocity() const;
    virtual Twist get_tcp_acceleration() const;

    void set_flange_to_tcp(const Frame& flange_to_tcp);

    // Forward kinematics in world coordinates. Every joint list must hold one value per degree of
    // freedom, or KestroError is thrown.
    Frame calculate_tcp(const std::vector<double>& joint_position) const;
    // The norm of the TCP's translational velocity. [m/s]
    double calculate_tcp_speed(const std::vector<double>& joint_position,
                               const std::vector<double>& joint_velocity) const;
    // World poses of every link: the base link, then the link after each joint.
    std::vector<Frame> calculate_link_poses(const std::vector<double>& joint_position) const;
    // The 6 x dof geometric Jacobian of the TCP in world coordinates: linear rows, then angular.
    Eigen::Matrix<double, 6, Eigen::Dynamic> calculate_jacobian(const std::vector<double>& joint_position) const;

    // A joint position within the limits whose TCP reproduces the pose (1e-6 m, 1e-6 rad), the
    // one nearest the reference of those found; none when there is no such position.
    std::optional<std::vector<double>> inverse_kinematics(const CartesianWaypoint& waypoint) const;
    std::optional<std::vector<double>> inverse_kinematics(
        const Frame& tcp, const std::optional<std::vector<double>>& reference_config) const;
    // Every distinct such position found, at most `limit`: the one above first, then the others
    // nearest the reference first (each closed-form branch, else further numeric starts). For
    // callers that must pass over solutions that collide.
    std::vector<std::vector<double>> inverse_kinematics_solutions(
        const Frame& tcp, const std::optional<std::vector<double>>& reference_config, std::size_t limit) const;

    // The chain that kinematics walk. A catalogue arm hands out its own; a custom robot derives
    // one from its fields into `scratch` at each use, so that fields changed meanwhile count.
    virtual const KinematicChain& kinematic_chain(KinematicChain& scratch) const;

protected:
    // An arm of a catalogue model, with every field from the catalogue's data.
    explicit RobotArm(const std::string& model);
    // An arm whose fields the caller fills.
    RobotArm(std::string model, std::vector<JointType> joint_types);

    KinematicChain chain_;
    // The model's own dynamic limits, which `set_speed` scales.
    std::vector<double> model_max_velocity;
    std::vector<double> model_max_acceleration;
    std::vector<double> model_max_jerk;

private:
    // A copy of an obstacle the arm carries, naming the arm as its robot.
    Obstacle carried(Obstacle obstacle) const;
    std::optional<Obstacle> carried(const std::optional<Obstacle>& obstacle) const;

    std::optional<Obstacle> end_effector_;
    std::optional<Obstacle> item_;
};

}  // namespace kestro
