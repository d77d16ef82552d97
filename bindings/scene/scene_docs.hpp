/*
 * Gathers the help texts that the scene bindings hand to pybind11 as the last argument of class
 * and member registrations, where they become the docstrings shown by help(). Constants are
 * grouped by namespace per bound class and named after the attribute or constructor variant they
 * document, so init_position_velocity goes with the constructor that takes position and velocity.
 * Each is a namespace-scope constexpr pointer to a string literal, which gives it internal
 * linkage, so every file that includes this header gets its own copies. Multi-line texts are
 * adjacent literals that the compiler joins into one, with explicit newlines where help() breaks
 * lines.
 */
#pragma once

// Doc texts of the scene family, one table per class. Members the tables leave out have an empty
// doc text.
namespace kestro::bindings::docs {

namespace dynamic_robot_trajectory {
// Adjacent literals join into one string; the newline after dynamic is part of the text, so help()
// shows the sentence broken over two lines instead of wrapping it again.
constexpr const char* cls =
    "A trajectory executed by a robot, in particular used for dynamic\n"
    "collision checking.";
// Single-line texts like this carry no newline, so they print as one line.
constexpr const char* trajectory = "The execute trajectory";
constexpr const char* robot = "The robot that executes the trajectory";
// The text measures the offset from the planning time, not from the trajectory's own first step.
constexpr const char* time_offset =
    "A time offset when the robot starts executing the trajectory relative\n"
    "to the planning time";
}  // namespace dynamic_robot_trajectory

namespace element {
// The blank line made by the doubled newline separates the one-line summary from the body, which
// is the split help() and documentation tools use to find the short description.
constexpr const char* cls =
    "The base element of a scene\n"
    "\n"
    "The Element struct represents the base element of a scene, such as a\n"
    "robot, camera, or obstacle. It contains a name, pose, and tags that\n"
    "can be used to identify and categorize the element.";
constexpr const char* name = "The unique name of the element, for display and identification.";
// The escaped quotes are part of the literal; Python sees them as plain double quotes around base.
constexpr const char* origin =
    "Pose of the element, relative to the parent. Is called \"base\" for\n"
    "robots in Lumeno.";
// The backticks around param=value are kept as written and appear as ordinary characters in
// help().
constexpr const char* tags = "Given tags of the element, might be with a parameter `param=value`.";
// Follows the layout of the longer texts: a summary, a blank line, then a Parameter block whose
// name in double backticks is a reStructuredText inline literal and whose description is indented
// four spaces, then a Returns block.
constexpr const char* has_tag =
    "Checks whether a tag is present on the element. Tags are case-\n"
    "insensitive.\n"
    "\n"
    "Parameter ``tag``:\n"
    "    The tag to check for.\n"
    "\n"
    "Returns:\n"
    "    bool True if the tag is present, false otherwise.";
// The Returns block names the C++ type std::optional<std::string> as written, so Python readers
// see that type name in help() and not a Python type.
constexpr const char* get_parameter =
    "Reads the value of a tag parameter `param=value`. Tags are case-\n"
    "insensitive.\n"
    "\n"
    "Parameter ``tag``:\n"
    "    The tag to read the parameter from.\n"
    "\n"
    "Returns:\n"
    "    std::optional<std::string> The value of the parameter if it\n"
    "    exists, std::nullopt otherwise.";
}  // namespace element

namespace frame {
// Places the blank line and the wrap as newlines inside longer literals rather than one literal
// per line; the joined text has the same shape as the other class texts.
constexpr const char* cls =
    "Represents a transformation or pose in 3D Cartesian space.\n\nEncapsulates translation and rotation in a "
    "unified manner for 3D\nposes.";
// The Parameter name in these blocks is the keyword a reader will try, so a text like this stays
// correct only while the bound argument is named other.
constexpr const char* translational_distance =
    "Calculate the Euclidean distance between two Frames' positions.\n"
    "\n"
    "Parameter ``other``:\n"
    "    The other Frame to compare against.\n"
    "\n"
    "Returns:\n"
    "    double The Euclidean distance.";
constexpr const char* angular_distance =
    "Calculate the angular distance between two Frames' orientations.\n"
    "\n"
    "Parameter ``other``:\n"
    "    The other Frame to compare against.\n"
    "\n"
    "Returns:\n"
    "    double The angular distance.";
// The 0.0 to 1.0 range for t is stated only in prose; nothing in this header enforces it.
constexpr const char* interpolate =
    "Interpolate between this Frame and another Frame.\n"
    "\n"
    "Parameter ``t``:\n"
    "    The interpolation parameter (0.0 to 1.0).\n"
    "\n"
    "Parameter ``other``:\n"
    "    The other Frame to interpolate towards.\n"
    "\n"
    "Returns:\n"
    "    Frame The interpolated Frame.";
constexpr const char* identity =
    "Get the identity transformation.\n"
    "\n"
    "Returns:\n"
    "    Frame The identity Frame.";
constexpr const char* from_matrix =
    "Create a Frame from a matrix.\n"
    "\n"
    "Parameter ``data``:\n"
    "    A 16-element array representing a 4x4 matrix.\n"
    "\n"
    "Returns:\n"
    "    Frame The Frame constructed from the matrix.";
constexpr const char* from_translation =
    "Create a Frame from translation values.\n"
    "\n"
    "Parameter ``x``:\n"
    "    The x translation.\n"
    "\n"
    "Parameter ``y``:\n"
    "    The y translation.\n"
    "\n"
    "Parameter ``z``:\n"
    "    The z translation.\n"
    "\n"
    "Returns:\n"
    "    Frame The Frame with the specified translation.";
// Lists seven parameters in the order x, y, z, qw, qx, qy, qz, with the scalar part of the
// quaternion before its vector part.
constexpr const char* from_quaternion =
    "Create a Frame from quaternion values.\n"
    "\n"
    "Parameter ``x``:\n"
    "    The x translation.\n"
    "\n"
    "Parameter ``y``:\n"
    "    The y translation.\n"
    "\n"
    "Parameter ``z``:\n"
    "    The z translation.\n"
    "\n"
    "Parameter ``qw``:\n"
    "    The scalar component of the quaternion.\n"
    "\n"
    "Parameter ``qx``:\n"
    "    The x component of the quaternion.\n"
    "\n"
    "Parameter ``qy``:\n"
    "    The y component of the quaternion.\n"
    "\n"
    "Parameter ``qz``:\n"
    "    The z component of the quaternion.\n"
    "\n"
    "Returns:\n"
    "    Frame The Frame with the specified quaternion.";
// Links the angles a, b and c to rotations about the x, y and z axes, in that order.
constexpr const char* from_euler =
    "Create a Frame from Euler angles.\n"
    "\n"
    "Parameter ``x``:\n"
    "    The x translation.\n"
    "\n"
    "Parameter ``y``:\n"
    "    The y translation.\n"
    "\n"
    "Parameter ``z``:\n"
    "    The z translation.\n"
    "\n"
    "Parameter ``a``:\n"
    "    The rotation angle around the x-axis.\n"
    "\n"
    "Parameter ``b``:\n"
    "    The rotation angle around the y-axis.\n"
    "\n"
    "Parameter ``c``:\n"
    "    The rotation angle around the z-axis.\n"
    "\n"
    "Returns:\n"
    "    Frame The Frame with the specified translation and Euler angles.";
constexpr const char* from_two_vectors =
    "Create a Frame representing a rotation that brings two vectors into\n"
    "alignment.\n"
    "\n"
    "Parameter ``v1``:\n"
    "    The first vector.\n"
    "\n"
    "Parameter ``v2``:\n"
    "    The second vector.\n"
    "\n"
    "Returns:\n"
    "    Frame The Frame with the rotation between the two vectors.";
// This and euler give C++ return types, std::array<double, 16> and std::array<double, 6>, in their
// Returns lines.
constexpr const char* matrix =
    "Convert the Frame to a 4x4 matrix.\n"
    "\n"
    "Returns:\n"
    "    std::array<double, 16> The Frame as a 4x4 matrix.";
constexpr const char* euler =
    "Convert the Frame to Euler angles and translation.\n"
    "\n"
    "Returns:\n"
    "    std::array<double, 6> The Frame as Euler angles and translation.";
}  // namespace frame

namespace file_reference {
constexpr const char* cls = "A reference to a file used in the application.";
constexpr const char* path = "Path of the object (if loaded from file).";
// The doubled backslash stores one backslash, so the text begins with the characters \deprecated
// as a Doxygen-style marker and not as an escape sequence.
constexpr const char* scale = "\\deprecated Scale for loading from file.";
}  // namespace file_reference

namespace convex {
// Body lines are wrapped in advance with newlines at about the same width, the layout the longer
// class texts here share.
constexpr const char* cls =
    "A convex mesh collision object.\n"
    "\n"
    "The Convex struct represents a 3D convex mesh, often used for\n"
    "collision detection. It supports loading from files, direct vertex and\n"
    "triangle specification, and provides utility functions like bounding\n"
    "box computation.";
constexpr const char* bounding_box_minimum =
    "Get the minimum bounding box corner.\n"
    "\n"
    "Returns:\n"
    "    A 3D vector representing the minimum corner of the bounding box.";
constexpr const char* bounding_box_maximum =
    "Get the maximum bounding box corner.\n"
    "\n"
    "Returns:\n"
    "    A 3D vector representing the maximum corner of the bounding box.";
// Starts with the reStructuredText deprecated directive; the indented line under it becomes that
// directive's content when a reST tool renders the docstring.
constexpr const char* load_from_file =
    ".. deprecated::\n"
    "    Load convex objects from a file.\n"
    "\n"
    "Parameter ``path``:\n"
    "    The path to the file (*.obj).\n"
    "\n"
    "Parameter ``scale``:\n"
    "    Optional scale to apply when loading the object.\n"
    "\n"
    "Returns:\n"
    "    A vector of Convex objects loaded from the file.";
}  // namespace convex

namespace mesh_file {
constexpr const char* cls = "A collision object loaded from a file.";
// This text and the next share the summary Load a file obstacle. and differ only in their
// Parameter blocks, one per constructor form.
constexpr const char* init =
    "Load a file obstacle.\n"
    "\n"
    "Parameter ``path``:\n"
    "    The path to the collision file (*.obj).\n"
    "\n"
    "Parameter ``scale``:\n"
    "    Optional scale to apply when loading the object.";
constexpr const char* init_visual_path_collision_path_scale =
    "Load a file obstacle.\n"
    "\n"
    "Parameter ``visual_path``:\n"
    "    The path to the visual file.\n"
    "\n"
    "Parameter ``collision_path``:\n"
    "    The path to the collision file (*.obj).\n"
    "\n"
    "Parameter ``scale``:\n"
    "    Optional scale to apply when loading the object.";
constexpr const char* original_reference = "The reference to the original file";
constexpr const char* visual_reference = "The reference to a visual file";
constexpr const char* collision_reference = "The reference to the collision file";
constexpr const char* inside_project =
    "Indicates if the file is part of a Kestro Lumeno project. Then, the\n"
    "file content is not uploaded when referencing the file in Lumeno live.";
}  // namespace mesh_file

namespace obstacle {
constexpr const char* color =
    "The hex-string representation of the obstacle\u2019s color, without the\n"
    "leading #.\n"
    "\n"
    "This string defines the color of the obstacle for visualization\n"
    "purposes, formatted as a hex code (e.g., \"FF5733\" for orange).";
// Lists eight shape names as plain prose that is not derived from any type, so a change to the set
// of shapes does not update this text.
constexpr const char* collision =
    "The object for collision checking (and/or visualization).\n"
    "\n"
    "This variant holds the geometric representation of the obstacle. It\n"
    "can be any of the supported shapes, including Box, Capsule, Convex,\n"
    "ConvexVector, Cylinder, DepthMap, PointCloud or Sphere.";
// A default written into prose has to be edited by hand if the default itself changes; the same
// holds for for_collision below.
constexpr const char* for_visual =
    "Whether this obstacle is used for visualization.\n"
    "\n"
    "If true, the obstacle will be rendered in the environment's\n"
    "visualization in Lumeno. By default, this is set to true.";
constexpr const char* for_collision =
    "Whether this obstacle is used for collision checking.\n"
    "\n"
    "If true, the obstacle will be considered in collision detection\n"
    "calculations. By default, this is set to true.";
constexpr const char* safety_margin =
    "An additional obstacle-specific safety margin for collision checking\n"
    "(on top of the environment's global safety margin).\n"
    "\n"
    "This margin adds an extra buffer around the obstacle during collision\n"
    "detection. It is specific to this obstacle and is added on top of any\n"
    "global safety margins.";
// This text and with_name follow one pattern: summary, body, one Parameter block, and a Returns
// line naming the Python-visible class Obstacle.
constexpr const char* with_origin =
    "Clone the current obstacle and set the new origin.\n"
    "\n"
    "Creates a copy of the current obstacle and updates its origin to the\n"
    "provided frame. This function is useful for creating modified versions\n"
    "of an obstacle without altering the original object.\n"
    "\n"
    "Parameter ``origin``:\n"
    "    The new pose (origin) for the cloned obstacle.\n"
    "\n"
    "Returns:\n"
    "    Obstacle A new Obstacle instance with the updated origin.";
constexpr const char* with_name =
    "Clone the current obstacle and update some parameters.\n"
    "\n"
    "Creates a copy of the current obstacle and updates its name. This\n"
    "function is useful for creating modified versions of an obstacle\n"
    "without altering the original object.\n"
    "\n"
    "Parameter ``name``:\n"
    "    The new name for the cloned obstacle.\n"
    "\n"
    "Returns:\n"
    "    Obstacle A new Obstacle instance with the updated name.";
}  // namespace obstacle

namespace path_command {
constexpr const char* cls = "Represents a robot path that can be followed by a robot controller";
constexpr const char* start = "The start joint position of this path";
constexpr const char* segments = "Segments of this path";
constexpr const char* length = "Get total length of the path";
constexpr const char* cumulative_lengths =
    "Get list of cumulative lengths (Euclidian distance) between the start\n"
    "and segment goal";
constexpr const char* from_trajectory = "Convert a trajectory to a path command";
}  // namespace path_command

namespace segment_command {
constexpr const char* cls = "Represents a single segment of a robot path command";
constexpr const char* goal = "The goal joint position of this segment [rad]";
// Units are given in square brackets at the end of short texts, here [m], as goal uses [rad].
constexpr const char* blending = "Distance around waypoints for blending [m]";
constexpr const char* max_speed = "Relative max. Cartesian speed";
constexpr const char* is_cartesian_linear = "Whether this segment is linear in Cartesian space";
}  // namespace segment_command

namespace waypoint {
// Passed as the Waypoint class doc; the summary is split across two literals, and the blank line
// after acceleration values. separates it from the body.
constexpr const char* cls =
    "A joint-space waypoint with possible position, velocity, and/or\n"
    "acceleration values.\n"
    "\n"
    "The Waypoint class represents a point in the joint space of a robot\n"
    "with associated position, velocity, and acceleration values.";
// Passed with the one-argument Waypoint constructor, whose only keyword, position, is the only
// name its Parameter block lists.
constexpr const char* init =
    "Construct a waypoint with given position and zero velocity and\n"
    "acceleration.\n"
    "\n"
    "Parameter ``position``:\n"
    "    The joint position to initialize the waypoint.";
// Passed with the two-argument constructor; its Parameter names, position and velocity, are the
// py::arg names of that overload.
constexpr const char* init_position_velocity =
    "Construct a waypoint with given position and velocity and zero\n"
    "acceleration.\n"
    "\n"
    "Parameter ``position``:\n"
    "    The joint position to initialize the waypoint.\n"
    "\n"
    "Parameter ``velocity``:\n"
    "    The joint velocity to initialize the waypoint.";
// Passed with the construct_waypoint overload, whose three keywords position, velocity and
// acceleration match these blocks in order.
constexpr const char* init_position_velocity_acceleration =
    "Construct a waypoint with given position, velocity, and\n"
    "acceleration.\n"
    "\n"
    "Parameter ``position``:\n"
    "    The joint position to initialize the waypoint.\n"
    "\n"
    "Parameter ``velocity``:\n"
    "    The joint velocity to initialize the waypoint.\n"
    "\n"
    "Parameter ``acceleration``:\n"
    "    The joint acceleration to initialize the waypoint.";
// These three single-line texts document the position, velocity and acceleration properties, which
// return a new list on each read.
constexpr const char* position = "The joint position at the waypoint.";
constexpr const char* velocity = "The joint velocity at the waypoint.";
constexpr const char* acceleration = "The joint acceleration at the waypoint.";
}  // namespace waypoint

namespace cartesian_waypoint {
// The CartesianWaypoint class doc; its last sentence covers reference_config, the optional joint
// position each constructor accepts.
constexpr const char* cls =
    "A Cartesian-space waypoint with possible position, velocity, and/or\n"
    "acceleration values.\n"
    "\n"
    "The CartesianWaypoint class represents a point in Cartesian space with\n"
    "associated position, velocity, and acceleration frames. It is used to\n"
    "define the robot state in Cartesian space at a specific instance, with\n"
    "optional reference joint positions for inverse kinematics.";
// Each of the three constructor texts ends with the reference_config block, matching the trailing
// argument that defaults to None in every overload.
constexpr const char* init =
    "Construct a Cartesian waypoint with given position and zero velocity\n"
    "and acceleration.\n"
    "\n"
    "Parameter ``position``:\n"
    "    The position frame to initialize the waypoint.\n"
    "\n"
    "Parameter ``reference_config``:\n"
    "    An optional joint configuration for inverse kinematics.";
constexpr const char* init_position_velocity_reference_config =
    "Construct a Cartesian waypoint with given position and velocity and\n"
    "zero acceleration.\n"
    "\n"
    "Parameter ``position``:\n"
    "    The position frame to initialize the waypoint.\n"
    "\n"
    "Parameter ``velocity``:\n"
    "    The velocity frame to initialize the waypoint.\n"
    "\n"
    "Parameter ``reference_config``:\n"
    "    An optional joint configuration for inverse kinematics.";
constexpr const char* init_position_velocity_acceleration_reference_config =
    "Construct a Cartesian waypoint with given position, velocity, and\n"
    "acceleration.\n"
    "\n"
    "Parameter ``position``:\n"
    "    The position frame to initialize the waypoint.\n"
    "\n"
    "Parameter ``velocity``:\n"
    "    The velocity frame to initialize the waypoint.\n"
    "\n"
    "Parameter ``acceleration``:\n"
    "    The acceleration frame to initialize the waypoint.\n"
    "\n"
    "Parameter ``reference_config``:\n"
    "    An optional joint configuration for inverse kinematics.";
constexpr const char* position = "Frame of the position.";
constexpr const char* velocity = "Frame of the velocity.";
constexpr const char* acceleration = "Frame of the acceleration.";
// Documents the reference_config property, which returns a copy of the optional and reads as None
// when no configuration is set.
constexpr const char* reference_config =
    "An optional joint position that is used as a reference for inverse\n"
    "kinematics.";
}  // namespace cartesian_waypoint

// The boundary texts serve CartesianRegion too.
namespace region {
// These six are also the texts of Region's list properties, one per field, listed in the same
// min/max order as the Region pickle state.
constexpr const char* min_position = "Minimum position boundary of the region.";
constexpr const char* max_position = "Maximum position boundary of the region.";
constexpr const char* min_velocity = "Minimum velocity boundary of the region.";
constexpr const char* max_velocity = "Maximum velocity boundary of the region.";
constexpr const char* min_acceleration = "Minimum acceleration boundary of the region.";
constexpr const char* max_acceleration = "Maximum acceleration boundary of the region.";
// Region class doc; the namespace holds no init text, and the two-argument constructor is
// registered without a doc text.
constexpr const char* cls =
    "A joint-space region with possible position, velocity, and/or\n"
    "acceleration values.\n"
    "\n"
    "The Region class defines a region in joint space with boundaries on\n"
    "position, velocity, and acceleration. It is used to specify an area\n"
    "within which a the robot end-effector operates. The class provides\n"
    "methods to construct the region with varying levels of detail and to\n"
    "check if a given waypoint falls within the region's boundaries.";
// Passed to Region.is_within; the text has two Returns blocks, one for each boolean outcome.
constexpr const char* is_within =
    "Check if a given waypoint is within the region.\n"
    "\n"
    "Parameter ``other``:\n"
    "    The waypoint to check.\n"
    "\n"
    "Returns:\n"
    "    true If the waypoint is within the region's boundaries.\n"
    "\n"
    "Returns:\n"
    "    false If the waypoint is not within the region's boundaries.\n"
    "\n"
    "This method checks if the given waypoint's position, velocity, and\n"
    "acceleration fall within the respective boundaries defined by the\n"
    "region.";
}  // namespace region

namespace cartesian_region_bound {
// Class doc for CartesianRegionBound; the five field texts below go to its x, y, z, gamma and
// alpha attributes, while its constructor and __reduce__ are registered without doc texts.
constexpr const char* cls =
    "The min or max boundary of a Cartesian region.\n"
    "\n"
    "The CartesianRegionBound struct represents the boundaries of a region\n"
    "in Cartesian space. It defines both positional (x, y, z) and\n"
    "orientational (gamma, alpha) limits. These boundaries are used to\n"
    "constrain the movement or state of an object within a specified\n"
    "region.";
constexpr const char* x = "The x-coordinate of the boundary.";
constexpr const char* y = "The y-coordinate of the boundary.";
constexpr const char* z = "The z-coordinate of the boundary.";
// gamma and alpha are described as rotations about z and x; both default to 0.0 in the constructor
// binding.
constexpr const char* gamma = "The rotational component around the z-axis (yaw).";
constexpr const char* alpha = "The rotational component around the x-axis (roll).";
}  // namespace cartesian_region_bound

namespace cartesian_region {
// Class text of CartesianRegion; its three constructors are registered without doc texts, so
// help() on them shows only their signatures.
constexpr const char* cls =
    "A Cartesian-space region with possible minimum and maximum position,\n"
    "velocity, and/or acceleration values.\n"
    "\n"
    "The CartesianRegion class defines a region in Cartesian space with\n"
    "optional boundaries for position, velocity, and acceleration. It is\n"
    "used to describe constraints on a Cartesian region within which the\n"
    "robot end-effector operates. The region can also have an associated\n"
    "reference configuration.";
// Attached to the reference_config property, which pickles as the seventh state item.
constexpr const char* reference_config = "Reference configuration for the region, if any.";
}  // namespace cartesian_region

namespace depth_map {
// Class doc for DepthMap; of its fields, x, y and max_depth are read-only from Python and depths
// is writable.
constexpr const char* cls =
    "A depth map collision object.\n"
    "\n"
    "The DepthMap struct represents a 3D collision object based on a depth\n"
    "map, which is essentially a grid of depth values.";
// Its Parameter blocks name depths, x and y, the three keywords of the DepthMap constructor;
// max_depth is not a parameter there.
constexpr const char* init =
    "Construct a depth map with the given data.\n"
    "\n"
    "Parameter ``depths``:\n"
    "    The matrix of depth values.\n"
    "\n"
    "Parameter ``x``:\n"
    "    The size of the depth map along the x-axis.\n"
    "\n"
    "Parameter ``y``:\n"
    "    The size of the depth map along the y-axis.";
// Attached to the writable depths attribute, which Python reads and writes as a list of lists of
// floats.
constexpr const char* depths = "Matrix containing the depth values at evenly spaced grid points.";
constexpr const char* x = "Size along the x-axis [m].";
constexpr const char* y = "Size along the y-axis [m].";
// The 100 meter default stated here matches the 100.0f that the DepthMap constructor binding sets;
// if that constant changes, this text has to change with it.
constexpr const char* max_depth =
    "Maximum depth to check for collisions [m].\n"
    "\n"
    "This value sets the maximum depth that will be considered during\n"
    "collision checking. Any depth greater than this value will be ignored.\n"
    "The default value is 100 meters.";
}  // namespace depth_map

namespace box {
constexpr const char* cls =
    "A box collision object.\n"
    "\n"
    "The Box struct represents a simple 3D rectangular collision object. It\n"
    "is defined by its dimensions along the x, y, and z axes, which\n"
    "correspond to the width, depth, and height of the box, respectively.";
// Three Parameter blocks in x, y, z order, each paired with width, depth or height, the same names
// the class text gives.
constexpr const char* init =
    "Construct a box of size x, y, z along the respective axes.\n"
    "\n"
    "Parameter ``x``:\n"
    "    The width of the box along the x-axis.\n"
    "\n"
    "Parameter ``y``:\n"
    "    The depth of the box along the y-axis.\n"
    "\n"
    "Parameter ``z``:\n"
    "    The height of the box along the z-axis.";
}  // namespace box

namespace capsule {
constexpr const char* cls =
    "A capsule collision object.\n"
    "\n"
    "The Capsule struct represents a simple 3D collision object shaped like\n"
    "a capsule (a cylinder with hemispherical ends). It is defined by its\n"
    "radius and length along the z-axis. Capsules are commonly used in\n"
    "collision detection due to their computational efficiency.";
// The capsule and cylinder texts share one structure, radius first and then length along z, with
// each field text giving its unit in square brackets.
constexpr const char* init =
    "Construct a capsule with the given radius and length.\n"
    "\n"
    "Parameter ``radius``:\n"
    "    The radius of the capsule.\n"
    "\n"
    "Parameter ``length``:\n"
    "    The length of the capsule along the z-axis.";
constexpr const char* radius = "Radius of the capsule [m]";
constexpr const char* length = "Length of the capsule along the z-axis [m]";
}  // namespace capsule

namespace cylinder {
constexpr const char* cls =
    "A cylinder collision object.\n"
    "\n"
    "The Cylinder struct represents a 3D cylindrical collision object. It\n"
    "is defined by its radius and length along the z-axis.";
constexpr const char* init =
    "Construct a cylinder with the given radius and length.\n"
    "\n"
    "Parameter ``radius``:\n"
    "    The radius of the cylinder.\n"
    "\n"
    "Parameter ``length``:\n"
    "    The length of the cylinder along the z-axis.";
constexpr const char* radius = "Radius of the cylinder [m].";
constexpr const char* length = "Length of the cylinder along the z-axis [m].";
}  // namespace cylinder

namespace sphere {
constexpr const char* cls =
    "A sphere collision object.\n"
    "\n"
    "The Sphere struct represents a 3D spherical collision object, defined\n"
    "by its radius, which determines its size in all directions.";
constexpr const char* init =
    "Construct a sphere with the given radius.\n"
    "\n"
    "Parameter ``radius``:\n"
    "    The radius of the sphere.\n"
    "\n"
    "Initializes the sphere with the specified radius.";
constexpr const char* radius = "Radius of the sphere [m]";
}  // namespace sphere

namespace state {
// Places the blank line after the summary as a doubled newline at the end of the first literal, as
// frame::cls does.
constexpr const char* cls =
    "The complete kinematic state of a robot along a trajectory\n\n"
    "The State struct contains the kinematic information of a robot at a\n"
    "given time along a trajectory. It includes the joint positions,\n"
    "velocities, and accelerations.";
// Equates the length with the joint-space degrees of freedom; trajectory::len below uses the same
// name for a step count.
constexpr const char* len =
    "Get the degrees of freedom of the joint space\n\n"
    "Returns:\n"
    "    The degrees of freedom of the joint space.";
constexpr const char* time = "The unscaled time";
// Units: rad, rad/s and rad/s^2 for position, velocity and acceleration, while time is noted as
// unscaled.
constexpr const char* position = "Joint position [rad]";
constexpr const char* velocity = "Joint velocity [rad/s]";
constexpr const char* acceleration = "Joint acceleration [rad/s^2]";
}  // namespace state

namespace trajectory {
constexpr const char* cls =
    "A robot's trajectory as a list of positions, velocities and\n"
    "accelerations at specific times.\n"
    "\n"
    "The Trajectory class represents a sequence of kinematic states of a\n"
    "robot over a specified duration. It maintains lists of positions,\n"
    "velocities, and accelerations at particular time stamps.";
constexpr const char* init =
    "Create an empty trajectory with the given degrees of freedom\n"
    "\n"
    "Parameter ``dofs``:\n"
    "    The degrees of freedom of the joint space.";
// Refers to delta_time of the Planner class by name; that reference is plain text and the compiler
// does not check it.
constexpr const char* times =
    "The exact time stamps for the position, velocity, and acceleration\n"
    "values. The times will usually be sampled at the delta_time distance\n"
    "of the Planner class, but might deviate at the final step.";
constexpr const char* from_json_file =
    "Loads a trajectory from a *.json file.\n"
    "\n"
    "Parameter ``file``:\n"
    "    The path to the *.json file.\n"
    "\n"
    "Returns:\n"
    "    Trajectory The loaded trajectory.";
// front and back link the first state to t=0 and the last to t=duration.
constexpr const char* front =
    "Access the first state at t=0 of the trajectory\n"
    "\n"
    "Returns:\n"
    "    The first state at t=0 of the trajectory.";
constexpr const char* back =
    "Access the last state at t=duration of the trajectory\n"
    "\n"
    "Returns:\n"
    "    The last state at t=duration of the trajectory.";
constexpr const char* get_step_closest_to =
    "Get step at which the trajectory is closest (in terms of the L2 norm\n"
    "in joint space) to the reference position\n"
    "\n"
    "Returns:\n"
    "    size_t The step index of the closest position.";
constexpr const char* update_first_position =
    "Update the first position of the trajectory\n"
    "\n"
    "Parameter ``joint_position``:\n"
    "    The new position to set at the start of the trajectory.";
constexpr const char* reverse =
    "Reverse the trajectory's start and goal\n"
    "\n"
    "Returns:\n"
    "    Trajectory A new trajectory with the start and end points\n"
    "    reversed.";
// The description of other holds the rule that the first step of an appended trajectory starting
// at zero is skipped when the trajectory being appended to already has steps.
constexpr const char* append =
    "Append another trajectory to the current one.\n"
    "\n"
    "Parameter ``other``:\n"
    "    The trajectory to append. Ignores the first time step if the\n"
    "    trajectory starts at zero and the trajectory to append to is\n"
    "    already non-empty.";
constexpr const char* slice =
    "Slice a trajectory starting from step start for a length of steps.\n"
    "\n"
    "Parameter ``start``:\n"
    "    The starting index of the slice.\n"
    "\n"
    "Parameter ``steps``:\n"
    "    The number of steps to include in the slice.\n"
    "\n"
    "Returns:\n"
    "    Trajectory A new trajectory containing the specified slice of the\n"
    "    original.";
// Reads speed as a factor, above 1 faster and below 1 slower, and gives keep_delta_time a default
// of true.
constexpr const char* scale =
    "Temporally scale the trajectory by a given speed factor.\n"
    "\n"
    "Parameter ``speed``:\n"
    "    Factor to scale the trajectory speed (greater than 1 speeds up,\n"
    "    less than 1 slows down).\n"
    "\n"
    "Parameter ``keep_delta_time``:\n"
    "    If true (default), maintains the original time intervals between\n"
    "    trajectory points.\n"
    "\n"
    "Returns:\n"
    "    Trajectory A new scaled Trajectory object.";
// The Returns line names std::vector<Config>, a C++ type, as the result.
constexpr const char* filter_path =
    "Filter a path of sparse waypoints from the trajectory\n"
    "\n"
    "The path has a maximum distance per degree of freedom between the\n"
    "linear interpolation of the sparse waypoints and the original\n"
    "trajectory.\n"
    "\n"
    "Parameter ``max_distance``:\n"
    "    The maximum allowable distance between joint positions.\n"
    "\n"
    "Returns:\n"
    "    std::vector<Config> A list of sparse waypoints filtered from the\n"
    "    trajectory.";
constexpr const char* to_json_file =
    "Saves a trajectory to a *.json file.\n"
    "\n"
    "Parameter ``file``:\n"
    "    The path to the *.json file.";
// Counts time steps, unlike state::len, which counts degrees of freedom.
constexpr const char* len =
    "The number of time steps within the trajectory.\n"
    "\n"
    "Returns:\n"
    "    The number of time steps within the trajectory.";
// The six min/max texts share one template and differ only in the quantity; each result is taken
// per degree of freedom across all steps.
constexpr const char* min_position =
    "Get the minimum position along the trajectory for each degree of\n"
    "freedom individually\n"
    "\n"
    "Returns:\n"
    "    Config The minimum position value for each degree of freedom\n"
    "    across the trajectory.";
constexpr const char* max_position =
    "Get the maximum position along the trajectory for each degree of\n"
    "freedom individually\n"
    "\n"
    "Returns:\n"
    "    Config The maximum position value for each degree of freedom\n"
    "    across the trajectory.";
constexpr const char* min_velocity =
    "Get the minimum velocity along the trajectory for each degree of\n"
    "freedom individually\n"
    "\n"
    "Returns:\n"
    "    Config The minimum velocity value for each degree of freedom\n"
    "    across the trajectory.";
constexpr const char* max_velocity =
    "Get the maximum velocity along the trajectory for each degree of\n"
    "freedom individually\n"
    "\n"
    "Returns:\n"
    "    Config The maximum velocity value for each degree of freedom\n"
    "    across the trajectory.";
constexpr const char* min_acceleration =
    "Get the minimum acceleration along the trajectory for each degree of\n"
    "freedom individually\n"
    "\n"
    "Returns:\n"
    "    Config The minimum acceleration value for each degree of freedom\n"
    "    across the trajectory.";
constexpr const char* max_acceleration =
    "Get the maximum acceleration along the trajectory for each degree of\n"
    "freedom individually\n"
    "\n"
    "Returns:\n"
    "    Config The maximum acceleration value for each degree of freedom\n"
    "    across the trajectory.";
// The texts that follow are single lines; duration gives its unit as [s].
constexpr const char* id = "Field for identifying trajectories (for the user)";
constexpr const char* motion = "Name of the motion this trajectory was planned for";
constexpr const char* duration = "The total duration in [s]";
constexpr const char* positions = "The joint positions along the trajectory.";
constexpr const char* velocities = "The joint velocities along the trajectory.";
constexpr const char* accelerations = "The joint accelerations along the trajectory.";
constexpr const char* from_json = "Loads a trajectory from a json string.";
constexpr const char* to_json = "Serializes a trajectory to a json string.";
constexpr const char* as_table = "To pretty print the trajectory as a table of positions";
}  // namespace trajectory

namespace twist {
// Describes the velocity as six components, three linear and three angular.
constexpr const char* cls =
    "Represents a velocity in 3D Cartesian space.\n"
    "\n"
    "The Twist struct represents a 6-dimensional vector used to describe\n"
    "velocity in 3D Cartesian space. It consists of linear velocities in\n"
    "the x, y, and z directions, and angular velocities around these axes.";
// The only member text under twist, for the default constructor.
constexpr const char* init = "Default constructor.";
}  // namespace twist

}  // namespace kestro::bindings::docs
