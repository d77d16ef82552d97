/*
 * Holds the docstrings for the robot-family bindings, with one namespace for each bound class.
 * Plain texts are constexpr C strings that pybind11 receives directly. Environment texts that list
 * parameters or a return value are built once with doc_text as inline std::string objects, and the
 * bindings pass them through c_str(). Short fragments such as the margin, joint-position and
 * Cartesian-check texts are written once. They are reused by the composed texts and by the
 * add_obstacle helpers in environment.cpp.
 */
#pragma once

#include <string>

#include "bindings/common/doc_text.hpp"

// Doc texts of the robot family, one table per class. Members without documentation have none.
namespace kestro::bindings::docs {

namespace joint_type {
// Class text for the JointType enum; the four member texts below go to its values in the order
// they are registered.
constexpr const char* cls = "Types of joints that can be present in the robot.";
constexpr const char* revolute = "A revolute joint that allows rotation.";
constexpr const char* continuous = "A continuous joint that allows unlimited rotation.";
constexpr const char* prismatic = "A prismatic joint that allows linear motion.";
constexpr const char* fixed = "A fixed joint that does not allow any motion.";
}  // namespace joint_type

namespace robot {
// Used as the doc of the writable Robot.model property; Robot's read-only properties are bound
// without texts.
constexpr const char* model = "The model name of the robot";
}  // namespace robot

namespace robot_arm {
// RobotArm texts; a bracketed unit at the end, such as [Hz] or [rad/s], names the unit of the
// bound value.
constexpr const char* control_rate = "The (optional) default control rate. [Hz]";
constexpr const char* degrees_of_freedom = "The degrees of freedom (or number of axis) of the robot.";
constexpr const char* number_joints = "The number of joints with links in between.";
// Line breaks inside a text wrap the prose by hand, since the strings reach Python exactly as
// written here.
constexpr const char* default_position =
    "The default robot position, used for initialising the current robot\n"
    "position.";
// These five go to def_limit for the writable limit lists, each holding one entry per joint.
constexpr const char* min_position = "Minimum position for each joint. [rad]";
constexpr const char* max_position = "Maximum position for each joint. [rad]";
constexpr const char* max_velocity = "Maximum absolute velocity for each joint. [rad/s]";
constexpr const char* max_acceleration = "Maximum absolute acceleration for each joint. [rad/s^2]";
constexpr const char* max_jerk = "Maximum absolute jerk for each joint. [rad/s^3]";
// Doc of the link_obstacles property, whose setter replaces the whole vector at once.
constexpr const char* link_obstacles = "The obstacles for each robot link.";
// Shared by both the end_effector and end_effector_obstacle properties, just as item serves both
// item and item_obstacle.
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
// The escaped backslash puts a single literal backslash before the word internal in the docstring
// Python shows.
constexpr const char* flange_to_tcp =
    "\\internal The transformation from the robot's flange to the robot's\n"
    "TCP, e.g. for using inverse kinematics or an item obstacle.";
// Used for both tcp and tcp_position, which read the same get_tcp getter.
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
// Only RobotArm.set_speed carries this text; Robot.set_speed is bound without a docstring.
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
// The result is the norm of the Cartesian velocity, one double, unlike tcp_velocity, which returns
// a Twist.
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
// Doc of the waypoint overload of inverse_kinematics; the frame overload gets the longer text
// below.
constexpr const char* inverse_kinematics_waypoint =
    "Computes the inverse kinematics for a Cartesian waypoint.\n"
    "\n"
    "Parameter ``waypoint``:\n"
    "    The Cartesian waypoint to compute the inverse kinematics for.\n"
    "\n"
    "Returns:\n"
    "    std::optional<Config> The joint position, if there is one.";
// Describes the overload whose reference_config defaults to None; its text states that collisions
// are ignored, while the check_collision queries with a tcp ask for a collision-free solution.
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
// Texts for the robots submodule and for attributes holding the left and right arm.
constexpr const char* submodule = "Robots sub-module of the Kestro Library.";
constexpr const char* left = "The left arm of the robot";
constexpr const char* right = "The right arm of the robot";
}  // namespace robots

namespace custom_robot {
// CustomRobot texts; load_from_urdf_file lists file, base_link and end_link in argument order.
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

namespace camera {
// Camera and intrinsics texts; pixel quantities carry the [px] unit.
constexpr const char* intrinsics_class =
    "Intrinsics of a camera\n"
    "\n"
    "Represents the intrinsic parameters of a camera, which include the\n"
    "focal lengths, optical center coordinates, and image dimensions.";
constexpr const char* focal_length_x = "The focal length along the x-axis [px]";
constexpr const char* focal_length_y = "The focal length along the y-axis [px]";
constexpr const char* optical_center_x = "The x-coordinate of the optical center [px]";
constexpr const char* optical_center_y = "The y-coordinate of the optical center [px]";
constexpr const char* width = "The image width [px]";
constexpr const char* height = "The image height [px]";
constexpr const char* load_from_file = "Load an intrinsic calibration from a file";
constexpr const char* save = "Save an intrinsic calibration to a file";
constexpr const char* camera_class =
    "Camera element\n"
    "\n"
    "The Camera class extends the Element class and includes parameters for\n"
    "the camera model and its intrinsic properties. The class allows for\n"
    "specifying the camera's model name, its intrinsics, and its position\n"
    "in 3D space.";
constexpr const char* model = "The model name of the camera";
constexpr const char* intrinsics = "The camera intrinsics";
constexpr const char* init = "Default constructor.";
}  // namespace camera

namespace environment {
// A plain C string handed straight to def_property for Environment.safety_margin, so no c_str()
// call is needed.
constexpr const char* safety_margin = "Environment's global safety margin for collision checking [m]";
// Every fragment from here down to own_cartesian_check is reused, either by the composed texts
// further down or by environment.cpp.
constexpr const char* joint_position = "The joint position of the robot [rad]";
constexpr const char* margin = "The global safety margin for collision checking [m]";
// name_param through added are read by def_add_shape and def_add_named_shape for each of the
// fourteen shape overloads.
constexpr const char* name_param = "The name to assign to the obstacle.";
// Continuation lines start with four spaces, so they line up under the parameter entry like the
// hand-written Parameter blocks above.
constexpr const char* origin_param =
    "The initial pose of the obstacle in the environment (default:\n    Frame::Identity()).";
constexpr const char* color_param = "The color of the obstacle in hexadecimal format (default:\n    \"000000\").";
constexpr const char* margin_param = "The safety margin around the obstacle (default: 0.0).";
constexpr const char* added = "A shared pointer to the added obstacle.";
constexpr const char* waypoint_param = "The Cartesian waypoint to check the collision for.";
constexpr const char* tcp_param = "The TCP frame to check the collision for.";
constexpr const char* reference_config_param =
    "Optional reference configuration for the inverse kinematics\n    of the end-effector.";
// in_collision closes the joint-position checks and reachable the Cartesian ones, so each return
// text is written once.
constexpr const char* in_collision = "Whether the joint position is in collision.";
constexpr const char* reachable = "Whether a collision-free inverse kinematics solution exists.";
constexpr const char* robot_checked = "The robot to check the collision for.";
// cartesian_check heads the checks that name a robot, and own_cartesian_check the checks that use
// the environment's own robot.
constexpr const char* cartesian_check =
    "Check if there exists a collision-free inverse kinematics for the\nCartesian position.";
constexpr const char* own_cartesian_check =
    "Check if there exists a collision-free inverse kinematics for the\nCartesian "
    "position of the environment's robot.";
// One summary and one parameter text per shape type; add_X and the matching X_param are passed
// together to def_add_shape.
constexpr const char* add_box = "Add a box-shaped obstacle to the environment";
constexpr const char* box_param = "The box-shaped obstacle to add.";
constexpr const char* add_capsule = "Add a capsule-shaped obstacle to the environment";
constexpr const char* capsule_param = "The capsule-shaped obstacle to add.";
constexpr const char* add_cylinder = "Add a cylinder-shaped obstacle to the environment";
constexpr const char* cylinder_param = "The cylinder-shaped obstacle to add.";
constexpr const char* add_depth_map = "Add a depth map-shaped obstacle to the environment";
constexpr const char* depth_map_param = "The depth map-shaped obstacle to add.";
constexpr const char* add_mesh_file = "Add a file obstacle to the environment";
constexpr const char* mesh_file_param = "The file obstacle to add.";
constexpr const char* add_point_cloud = "Add a point cloud obstacle to the environment";
constexpr const char* point_cloud_param = "The point cloud obstacle to add.";
constexpr const char* add_sphere = "Add a sphere-shaped obstacle to the environment";
constexpr const char* sphere_param = "The sphere-shaped obstacle to add.";
// Named summaries go to def_add_named_shape together with the unnamed shape parameter texts above.
constexpr const char* add_named_box = "Add an obstacle with a name to the environment";
constexpr const char* add_named_capsule = "Overload for adding an obstacle with a name and various shapes";
constexpr const char* add_named_cylinder = "Add a cylinder-shaped obstacle with a name to the environment";
constexpr const char* add_named_depth_map = "Add a depth map-shaped obstacle with a name to the environment";
constexpr const char* add_named_mesh_file = "Add a file obstacle with a name to the environment";
constexpr const char* add_named_point_cloud = "Add a point cloud obstacle with a name to the environment";
constexpr const char* add_named_sphere = "Add a sphere-shaped obstacle with a name to the environment";

// Composed texts, which share the parameter texts above.
inline const std::string init =
    doc_text("Create an environment with a controllable robot",
             {{"robot", "The robot to add to the environment."}, {"safety_margin", margin}});
// doc_text takes a summary, a list of name and text pairs and an optional return text; init omits
// the return text. Declaring these inline gives every file that includes this header the same
// object.
inline const std::string init_robots =
    doc_text("Create an environment with multiple robots",
             {{"robots", "The robots to add to the environment."}, {"safety_margin", margin}});
// Explains the empty-name default that get_robot is bound with in environment.cpp.
inline const std::string get_robot = doc_text(
    "Get the robot with the given name from the environment.\n\n"
    "In case there is only a single robot in the environment, the default\n"
    "empty name argument will return this robot. Otherwise throws an error\n"
    "if no robot with the name exists.",
    {{"name", "The name of the robot to retrieve."}}, "The shared pointer to a robot object.");
inline const std::string get_robots =
    doc_text("Get all robots within the environment", {}, "A vector of shared pointers to the robots.");
inline const std::string get_waypoint = doc_text(
    "Get the waypoint with the given name from the environment. Throws an\nerror if no waypoint "
    "with the name exists.",
    {{"name", "The name of the waypoint to retrieve."}}, "The waypoint with the given name.");
inline const std::string get_waypoint_by_tag = doc_text(
    "Get a waypoint within the environment given a tag. If multiple\nwaypoints have the same "
    "tag, the first one to be found is returned.",
    {{"tag", "The tag of the waypoint to retrieve."}}, "An optional waypoint with the given tag.");
inline const std::string get_waypoints_by_tag =
    doc_text("Get all waypoints within the environment given a tag.",
             {{"tag", "The tag of the waypoints to retrieve."}}, "All waypoints with the given tag.");
inline const std::string get_waypoints =
    doc_text("Get all waypoints within the environment", {}, "All waypoints of the environment.");
inline const std::string get_obstacle = doc_text(
    "Get the obstacle with the given name from the environment. Throws an\nerror if no obstacle "
    "with the name exists.",
    {{"name", "The name of the obstacle to retrieve."}}, "The shared pointer to the obstacle.");
inline const std::string get_obstacles_by_tag =
    doc_text("Get all obstacles within the environment that carry the given tag.",
             {{"tag", "The tag of the obstacles to retrieve."}}, "A vector of shared pointers to the obstacles.");
inline const std::string get_obstacles =
    doc_text("Get all obstacles within the environment", {}, "A vector of shared pointers to the obstacles.");
// Text of the add_obstacle overload taking an existing Obstacle handle, the first overload
// registered under that name.
inline const std::string add_obstacle =
    doc_text("Add an obstacle to the environment (and returns the pointer to it)",
             {{"obstacle", "The obstacle to add."}}, "A shared pointer to the added obstacle.");
// By its wording, removal by handle drops one object while removal by name, below, drops every
// obstacle sharing that name.
inline const std::string remove_obstacle =
    doc_text("Removes the given obstacle from the environment and from all\ncollision checking.",
             {{"obstacle", "The obstacle to remove."}});
inline const std::string remove_obstacle_name = doc_text(
    "Removes all obstacles with the given name from the environment and\nfrom all collision "
    "checking.",
    {{"name", "The name of the obstacle to remove."}});
// Tells the reader which robot the None default of update_robot selects.
inline const std::string update_robot =
    doc_text("Updates the robot's collision model, e.g. after the end effector\nchanged.",
             {{"robot",
               "The robot to update the collision model for (the default robot\n    when none is "
               "given)."}});
inline const std::string update_depth_map = doc_text(
    "Updates the depth map obstacle for the internal collision checking,\nafter its depths "
    "matrix changed.",
    {{"obstacle", "The depth map obstacle to update."}});
inline const std::string update_point_cloud = doc_text(
    "Updates the point cloud obstacle for the internal collision checking,\nafter its points "
    "changed.",
    {{"obstacle", "The point cloud obstacle to update."}});
// Tells callers to run update_point_cloud after carving, since the carve alone leaves collision
// checking unchanged.
inline const std::string carve_point_cloud = doc_text(
    "Removes all points of the point cloud that are in collision with the\ngiven obstacle. The "
    "collision model is not updated; call\nupdate_point_cloud afterwards.",
    {{"point_cloud", "The point cloud obstacle to carve."},
     {"obstacle", "The obstacle whose geometry (and safety margin) is carved out."}});
inline const std::string update_joint_position =
    doc_text("Updates the joint position of the given robot for the internal\ncollision checking.",
             {{"robot", "The robot to update the joint position for."}, {"joint_position", joint_position}});
// The six check_collision texts follow the six overloads in def_queries and are built from the
// shared fragments above.
inline const std::string check_collision =
    doc_text("Check if a joint position is in collision.",
             {{"robot", "The robot to check the joint position for."}, {"joint_position", joint_position}},
             in_collision);
inline const std::string check_collision_joint_position =
    doc_text("Check if a joint position of the environment's robot is in collision.",
             {{"joint_position", joint_position}}, in_collision);
inline const std::string check_collision_robot_waypoint =
    doc_text(cartesian_check, {{"robot", robot_checked}, {"waypoint", waypoint_param}}, reachable);
inline const std::string check_collision_robot_tcp_reference_config =
    doc_text(cartesian_check,
             {{"robot", robot_checked}, {"tcp", tcp_param}, {"reference_config", reference_config_param}}, reachable);
inline const std::string check_collision_waypoint =
    doc_text(own_cartesian_check, {{"waypoint", waypoint_param}}, reachable);
inline const std::string check_collision_tcp_reference_config =
    doc_text(own_cartesian_check, {{"tcp", tcp_param}, {"reference_config", reference_config_param}}, reachable);
// States that None is returned when no collision-free position is found near the reference.
inline const std::string get_collision_free_joint_position_nearby =
    doc_text("Calculate a collision free joint position close to the reference\nposition.",
             {{"joint_position", "The reference joint position [rad]"},
              {"robot",
               "The robot to calculate the position for (the default robot when\n    none is "
               "given)."}},
             "A collision-free joint position, or None when none is found.");
// By its wording, the empty-name default returns the camera that has no name.
inline const std::string get_camera = doc_text("Get a camera from the environment",
                                               {{"name",
                                                 "Optional parameter to retrieve the camera with "
                                                 "the given name; the\n    default (empty) name "
                                                 "retrieves the camera without a name."}},
                                               "The camera.");
}  // namespace environment

}  // namespace kestro::bindings::docs
