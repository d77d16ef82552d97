#pragma once

// Doc texts of the robot family, one table per class. Members without documentation have none.
namespace kestro::bindings::docs {

namespace joint_type {
constexpr const char* cls = "Types of joints that can be present in the robot.";
constexpr const char* revolute = "A revolute joint that allows rotation.";
constexpr const char* continuous = "A continuous joint that allows unlimited rotation.";
constexpr const char* prismatic = "A prismatic joint that allows linear motion.";
constexpr const char* fixed = "A fixed joint that does not allow any motion.";
}  // namespace joint_type

namespace robot {
constexpr const char* model = "The model name of the robot";
}  // namespace robot

namespace robot_arm {
constexpr const char* control_rate = "The (optional) default control rate. [Hz]";
constexpr const char* degrees_of_freedom = "The degrees of freedom (or number of axis) of the robot.";
constexpr const char* number_joints = "The number of joints with links in between.";
constexpr const char* default_position =
    "The default robot position, used for initialising the current robot\n"
    "position.";
constexpr const char* min_position = "Minimum position for each joint. [rad]";
constexpr const char* max_position = "Maximum position for each joint. [rad]";
constexpr const char* max_velocity = "Maximum absolute velocity for each joint. [rad/s]";
constexpr const char* max_acceleration = "Maximum absolute acceleration for each joint. [rad/s^2]";
constexpr const char* max_jerk = "Maximum absolute jerk for each joint. [rad/s^3]";
constexpr const char* link_obstacles = "The obstacles for each robot link.";
constexpr const char* end_effector =
    "Get the (optional) end effector attached to the robot's flange\n"
    "\n"
    "Returns:\n"
    "    An (optional) end effector attached to the robot's flange.";
constexpr const char* item =
    "Get the (optional) obstacle attached to the robot's TCP\n"
    "\n"
    "Returns:\n"
    "    An (optional) obstacle attached to the robot's TCP.";
constexpr const char* flange_to_tcp =
    "\\internal The transformation from the robot's flange to the robot's\n"
    "TCP, e.g. for using inverse kinematics or an item obstacle.";
constexpr const char* tcp =
    "Retrieves the frame of the robot's TCP\n"
    "\n"
    "Returns:\n"
    "    Frame The TCP frame.";
constexpr const char* tcp_velocity =
    "Retrieves the Cartesian velocity of the robot's TCP\n"
    "\n"
    "Returns:\n"
    "    Twist The Cartesian velocity of the TCP.";
constexpr const char* tcp_acceleration =
    "Retrieves the Cartesian acceleration of the robot's TCP\n"
    "\n"
    "Returns:\n"
    "    Twist The Cartesian acceleration of the TCP.";
constexpr const char* set_speed =
    "Sets the velocity, acceleration, and jerk limits to a factor [0, 1] of\n"
    "their respective default (maximum) values.\n"
    "\n"
    "Parameter ``speed``:\n"
    "    A double representing the speed factor.";
constexpr const char* calculate_tcp =
    "Calculates the forward kinematics and returns the frame of the\n"
    "robot's TCP.\n"
    "\n"
    "Parameter ``joint_position``:\n"
    "    The joint position of the robot.\n"
    "\n"
    "Returns:\n"
    "    Frame The frame of the robot's TCP.";
constexpr const char* calculate_tcp_speed =
    "Calculates the forward kinematics and returns the norm of the\n"
    "Cartesian velocity of the robot's TCP.\n"
    "\n"
    "Parameter ``joint_position``:\n"
    "    The joint position of the robot.\n"
    "\n"
    "Parameter ``joint_velocity``:\n"
    "    The joint velocity of the robot.\n"
    "\n"
    "Returns:\n"
    "    double The Cartesian speed of the TCP.";
constexpr const char* inverse_kinematics_waypoint =
    "Computes the inverse kinematics for a Cartesian waypoint.\n"
    "\n"
    "Parameter ``waypoint``:\n"
    "    The Cartesian waypoint to compute the inverse kinematics for.\n"
    "\n"
    "Returns:\n"
    "    std::optional<Config> The joint position, if there is one.";
constexpr const char* inverse_kinematics_frame =
    "Computes the inverse kinematics for a Cartesian position and a\n"
    "reference configuration.\n"
    "\n"
    "Finds a joint position so that the robot's TCP is at the given\n"
    "Cartesian position (in the world coordinate system). The solution\n"
    "tries to stay close to the reference configuration. Robots with more\n"
    "than 6 degrees of freedom use a numerical optimisation that starts\n"
    "from the reference configuration. The environment's collision model\n"
    "is not taken into account.\n"
    "\n"
    "Parameter ``tcp``:\n"
    "    The Cartesian position of the TCP in the world coordinate system.\n"
    "\n"
    "Parameter ``reference_config``:\n"
    "    The configuration the solution tries to stay close to.\n"
    "\n"
    "Returns:\n"
    "    std::optional<Config> The joint position, if there is one.";
}  // namespace robot_arm

namespace robots {
constexpr const char* submodule = "Robots sub-module of the Kestro Library.";
constexpr const char* left = "The left arm of the robot";
constexpr const char* right = "The right arm of the robot";
}  // namespace robots

namespace custom_robot {
constexpr const char* cls =
    "A custom robot arm that can be loaded from a URDF file.\n"
    "\n"
    "The CustomRobot class extends the RobotArm class and provides the\n"
    "functionality to load a robot's configuration from a URDF (Unified\n"
    "Robot Description Format) file. It also includes methods for handling\n"
    "inverse kinematics and filtering relevant configurations.";
constexpr const char* child = "Possible child robot.";
constexpr const char* joint_axes = "Axes of the joints in the robot.";
constexpr const char* joint_names = "Names of the joints in the robot.";
constexpr const char* config_joint_names = "Names of the joints corresponding to a specific joint configuration.";
constexpr const char* load_from_urdf_file =
    "Load the robot from a URDF file\n"
    "\n"
    "Loads a custom robot from a *.urdf file, and sets the robot arm to the\n"
    "kinematic chain between the given base_link and the end_link.\n"
    "\n"
    "Parameter ``file``:\n"
    "    The path to the URDF file.\n"
    "\n"
    "Parameter ``base_link``:\n"
    "    The name of the base link in the URDF.\n"
    "\n"
    "Parameter ``end_link``:\n"
    "    The name of the end link in the URDF.\n"
    "\n"
    "Returns:\n"
    "    std::shared_ptr<CustomRobot> A shared pointer to the loaded robot.";
}  // namespace custom_robot

}  // namespace kestro::bindings::docs
