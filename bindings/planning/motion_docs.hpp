/*
 * Holds the Python docstrings for the motion-request classes as constexpr string constants, with
 * one namespace per bound class. Binding code aliases one namespace, for example doc =
 * docs::path_following_motion, and passes doc::cls, doc::init_* and field texts to the pybind11
 * class, def and def_readwrite calls. Identical texts live once in motion_common, and
 * using-declarations pull them into each class namespace so that doc::name resolves the same way
 * everywhere. Namespace-scope constexpr pointers are const, so they have internal linkage, and
 * including this header in several .cpp files causes no duplicate-symbol link errors.
 */
#pragma once

// Doc texts of the motion-request family, one namespace per class.

// Texts that several kinds of motion share to the letter.
namespace kestro::bindings::docs::motion_common {
// Imported by motion, linear_motion, low_level_motion and path_following_motion, so editing it
// changes all four docstrings; bimanual_motion declares its own name instead.
constexpr const char* name = "The unique name of the motion.";
// Imported by the same four namespaces as name; bimanual_motion has its own robot text that speaks
// of a dual-arm robot.
constexpr const char* robot =
    "The robot for the motion (e.g. defines the kinematics and the joint\n"
    "limits).";
// Only motion and linear_motion import this text; low_level_motion and path_following_motion have
// no ignore_collisions entry.
constexpr const char* ignore_collisions = "Whether to ignore collisions";
// Imported by motion and bimanual_motion; a text that differs for one of them would have to move
// into that namespace.
constexpr const char* path_length_loss_weight = "Weight of the loss minimizing the path length of the trajectory.";
}  // namespace kestro::bindings::docs::motion_common

namespace kestro::bindings::docs::motion {
// Becomes the class docstring, passed as doc::cls by the code that registers the Motion class.
constexpr const char* cls =
    "Represents a request for a collision-free point-to-point motion.\n"
    "\n"
    "The Motion class provides an interface for general point-to-point\n"
    "motion planning with arbitrary waypoints, linear approach and\n"
    "retraction, and task constraints. It includes parameters for the\n"
    "motion name, robot, start and goal points, and additional settings for\n"
    "motion planning, such as collision checking and handling soft\n"
    "failures.";
// Each init_* text documents one constructor overload, and its suffix names the arguments that
// come before start and goal: init_start_goal has none, and init_name_robot has name then robot.
constexpr const char* init_start_goal =
    "Construct a Motion with a given start and goal point.\n"
    "\n"
    "Parameter ``start``:\n"
    "    The start point of the motion.\n"
    "\n"
    "Parameter ``goal``:\n"
    "    The goal point of the motion.";
// The robot-only overload, whose Parameter blocks list robot, start and goal in that order.
constexpr const char* init_robot =
    "Construct a Motion with a robot, start and goal point.\n"
    "\n"
    "Parameter ``robot``:\n"
    "    The robot for the motion.\n"
    "\n"
    "Parameter ``start``:\n"
    "    The start point of the motion.\n"
    "\n"
    "Parameter ``goal``:\n"
    "    The goal point of the motion.";
// The name-only overload; its name parameter wording matches motion_common::name apart from the
// final period.
constexpr const char* init_name =
    "Construct a Motion with a name, start and goal point.\n"
    "\n"
    "Parameter ``name``:\n"
    "    The unique name of the motion.\n"
    "\n"
    "Parameter ``start``:\n"
    "    The start point of the motion.\n"
    "\n"
    "Parameter ``goal``:\n"
    "    The goal point of the motion.";
// The overload that takes all four arguments, in the order name, robot, start, goal.
constexpr const char* init_name_robot =
    "Construct a Motion with a name, robot, start and goal point.\n"
    "\n"
    "Parameter ``name``:\n"
    "    The unique name of the motion.\n"
    "\n"
    "Parameter ``robot``:\n"
    "    The robot for the motion.\n"
    "\n"
    "Parameter ``start``:\n"
    "    The start point of the motion.\n"
    "\n"
    "Parameter ``goal``:\n"
    "    The goal point of the motion.";
using motion_common::ignore_collisions;
using motion_common::name;
using motion_common::robot;
// Declared per namespace rather than in motion_common, because the start and goal texts differ
// between classes in punctuation or wording (low_level_motion says "waypoint").
constexpr const char* start = "Start point of the motion";
// Carries no final period, while linear_motion::goal ends with one, so the two texts are not
// identical and are not shared.
constexpr const char* goal = "Goal point of the motion";
// Sets the limit that steers callers with four or more waypoints toward the LowLevelMotion class,
// whose intermediate_positions text covers longer lists.
constexpr const char* waypoints =
    "Intermediate waypoints that the motion passes through exactly. The\n"
    "list of waypoints is limited to less than four, otherwise please take\n"
    "a look at LowLevelMotion.";
// Documents an optional field whose value is a relative linear section; linear_section below
// describes its offset, speed and smooth_transition.
constexpr const char* linear_retraction =
    "Optional relative linear cartesian motion for retracting from the\n"
    "start pose.";
// Mirrors linear_retraction, but applies at the goal end of the motion instead of the start.
constexpr const char* linear_approach =
    "Optional relative linear cartesian motion for approaching the goal\n"
    "pose.";
using motion_common::path_length_loss_weight;
// Works together with orientation_target: this weight scales the loss on deviation from that
// target vector.
constexpr const char* orientation_loss_weight =
    "Weight of the loss minimizing the maximum deviation of the\n"
    "end-effector orientation from the target value.";
// Gives the reference direction that orientation_loss_weight measures deviation against, expressed
// in the global frame.
constexpr const char* orientation_target =
    "Target vector pointing in the direction of the end-effector (TCP)\n"
    "orientation in the global coordinate system.";
// The text marks this cutoff as post-processing, applied after planning rather than as a planner
// constraint.
constexpr const char* cartesian_tcp_speed_cutoff =
    "Optional Cartesian TCP speed (translation-only) cutoff. This is a\n"
    "post-processing step.";
// The text tells callers not to combine these with waypoints, because both shape the optimisation
// start.
constexpr const char* initial_waypoints =
    "Optional initial waypoints to start the optimization with (don’t use\n"
    "with intermediate waypoints).";
}  // namespace kestro::bindings::docs::motion

namespace kestro::bindings::docs::linear_motion {
// Docstring for LinearMotion; unlike Motion it mentions no waypoints or loss weights, and this
// namespace declares no such entries.
constexpr const char* cls =
    "Represents a request for a linear Cartesian-space motion.\n"
    "\n"
    "The LinearMotion struct represents a request for a linear motion in\n"
    "Cartesian space. It consists of a start and goal point, as well as a\n"
    "robot to perform the motion. It provides an interface for planning\n"
    "singularity-free linear motion in Cartesian space between any two\n"
    "waypoints.";
// The linear_motion init_* texts follow the same suffix scheme as motion's, naming the arguments
// that come before start and goal.
constexpr const char* init_start_goal =
    "Construct a linear motion with a given start, and goal.\n"
    "\n"
    "Parameter ``start``:\n"
    "    The start point of the motion.\n"
    "\n"
    "Parameter ``goal``:\n"
    "    The goal point of the motion.";
// Lists the arguments in the order robot, start, goal.
constexpr const char* init_robot =
    "Construct a linear motion with a given robot, start, and goal.\n"
    "\n"
    "Parameter ``robot``:\n"
    "    The robot for the motion.\n"
    "\n"
    "Parameter ``start``:\n"
    "    The start point of the motion.\n"
    "\n"
    "Parameter ``goal``:\n"
    "    The goal point of the motion.";
// Lists the arguments in the order name, start, goal.
constexpr const char* init_name =
    "Construct a linear motion with a given name, start, and goal.\n"
    "\n"
    "Parameter ``name``:\n"
    "    The unique name of the motion.\n"
    "\n"
    "Parameter ``start``:\n"
    "    The start point of the motion.\n"
    "\n"
    "Parameter ``goal``:\n"
    "    The goal point of the motion.";
// Lists the arguments in the order name, robot, start, goal.
constexpr const char* init_name_robot =
    "Construct a linear motion with a given name, robot, start, and goal.\n"
    "\n"
    "Parameter ``name``:\n"
    "    The unique name of the motion.\n"
    "\n"
    "Parameter ``robot``:\n"
    "    The robot for the motion.\n"
    "\n"
    "Parameter ``start``:\n"
    "    The start point of the motion.\n"
    "\n"
    "Parameter ``goal``:\n"
    "    The goal point of the motion.";
using motion_common::ignore_collisions;
using motion_common::name;
using motion_common::robot;
// Has the same wording as motion::start but is declared separately, like goal below.
constexpr const char* start = "Start point of the motion";
// Differs from motion::goal only by its final period.
constexpr const char* goal = "Goal point of the motion.";
}  // namespace kestro::bindings::docs::linear_motion

namespace kestro::bindings::docs::low_level_motion {
// Docstring for LowLevelMotion; the namespace imports name and robot but not ignore_collisions, in
// line with the text saying these motions are not collision checked.
constexpr const char* cls =
    "Represents a request for a low-level motion.\n"
    "\n"
    "The LowLevelMotion class provides an interface for very efficient\n"
    "planning of motion between joint-space waypoints. While low level\n"
    "motions are not checked for collisions, they are much faster to\n"
    "compute and allow for more flexible constraints such as a minimum\n"
    "duration parameter. This motion type is suitable for visual servoing\n"
    "task or other real-time control.";
// The *_enum texts document an enum type, the bare names after them document its values, and the
// unsuffixed field names further down document the member that holds the enum.
constexpr const char* control_interface_enum =
    "The control interface for the motion, specifying either position or\n"
    "velocity control.";
// The value text for position control, marked as the default choice.
constexpr const char* position =
    "Position-control: Full control over the entire kinematic state\n"
    "(Default)";
// The value text for velocity control, which ignores position targets and velocity limits.
constexpr const char* velocity =
    "Velocity-control: Ignores the current position, target position, and\n"
    "velocity limits";
// Its four value texts follow: phase, time, time_if_necessary and none.
constexpr const char* synchronization_enum =
    "The synchronization strategy for the motion, specifying either phase,\n"
    "time, time if necessary, or no synchronization.";
// The phase value, which falls back to the time strategy when phase synchronisation is not
// possible.
constexpr const char* phase =
    "Phase synchronize the DoFs when possible, else fallback to \"Time\"\n"
    "strategy (Default)";
// Inside this namespace, or under an alias to it, the unqualified name time refers to this string,
// so name lookup finds it before any function called time.
constexpr const char* time = "Always synchronize the DoFs to reach the target at the same time";
// Synchronises the DoFs only when needed, for example when the target velocity or acceleration is
// non-zero.
constexpr const char* time_if_necessary =
    "Synchronize only when necessary (e.g. for non-zero target velocity or\n"
    "acceleration)";
// Computes every DoF on its own, with no synchronisation between them.
constexpr const char* none = "Calculate every DoF independently";
// Its two value texts follow: continuous and discrete.
constexpr const char* duration_discretization_enum =
    "The duration discretization strategy for the motion, specifying either\n"
    "continuous or discrete durations.";
// The continuous value, the default, under which any synchronisation duration is allowed.
constexpr const char* continuous = "Every trajectory synchronization duration is allowed (Default)";
// With discrete, a duration must be a whole multiple of the control cycle, so the synchronised
// duration is rounded to that grid.
constexpr const char* discrete =
    "The trajectory synchronization duration must be a multiple of the\n"
    "control cycle";
// LowLevelMotion's overloads take no start or goal arguments, so these texts document only name
// and robot, and init_default covers the constructor with no arguments.
constexpr const char* init_robot =
    "Construct a low-level motion with a given robot.\n"
    "\n"
    "Parameter ``robot``:\n"
    "    The robot for the motion.";
// Documents the overload that takes only a name.
constexpr const char* init_name =
    "Construct a low-level motion with a given name.\n"
    "\n"
    "Parameter ``name``:\n"
    "    The unique name of the motion.";
// Documents the overload that takes a name and then a robot.
constexpr const char* init_name_robot =
    "Construct a low-level motion with a given name and robot.\n"
    "\n"
    "Parameter ``name``:\n"
    "    The unique name of the motion.\n"
    "\n"
    "Parameter ``robot``:\n"
    "    The robot for the motion.";
// Documents the constructor that takes no arguments.
constexpr const char* init_default = "Default constructor.";
using motion_common::name;
using motion_common::robot;
// Uses "waypoint" rather than "point", which is why this start text is not shared with the other
// classes.
constexpr const char* start = "Start waypoint of the motion.";
// Matches start in wording, but for the end of the motion.
constexpr const char* goal = "Goal waypoint of the motion.";
// Sets the threshold at 16: for example, 10 waypoints are passed through exactly, while 40 are
// filtered first and only followed closely.
constexpr const char* intermediate_positions =
    "List of intermediate positions. For a small number of waypoints (less\n"
    "than 16), the trajectory goes exactly through the intermediate\n"
    "waypoints. For a larger number of waypoints, first a filtering\n"
    "algorithm is used to keep the resulting trajectory close to the\n"
    "original waypoints.";
// Documents the field behind the minimum-duration constraint that cls mentions.
constexpr const char* minimum_duration = "A minimum duration of the motion.";
// The field text, whereas control_interface_enum above documents the type of this field.
constexpr const char* control_interface = "The control interface for the motion.";
// The field text for the member whose type is documented by synchronization_enum.
constexpr const char* synchronization = "The synchronization strategy for the motion.";
// The field text for the member whose type is documented by duration_discretization_enum.
constexpr const char* duration_discretization = "The duration discretization strategy for the motion.";
}  // namespace kestro::bindings::docs::low_level_motion

namespace kestro::bindings::docs::linear_section {
// Documents the section type that motion and bimanual_motion refer to in linear_approach and
// linear_retraction.
constexpr const char* cls =
    "Represents a linear Cartesian section for either the approach to the\n"
    "goal or the retraction from the start.";
// Documents the enum that chooses whether the linear section is approximated in joint space.
constexpr const char* approximation_enum =
    "Whether to approximate the Cartesian linear motion in joint space for\n"
    "singularity-free calculation.";
// The offset is relative to the reference pose, which is the start pose for a retraction and the
// goal pose for an approach.
constexpr const char* offset = "Relative linear cartesian offset from the reference pose.";
// The speed is a ratio of the overall motion's speed, not an absolute velocity.
constexpr const char* speed = "Speed of the sub-motion, relative to the overall motion’s speed.";
// If false, the robot stops at the transition point between this section and the neighbouring one.
constexpr const char* smooth_transition =
    "Whether to use a smooth transition between this and the next or\n"
    "previous section. If false, the robot will come to a complete stop at\n"
    "the transition point.";
}  // namespace kestro::bindings::docs::linear_section

namespace kestro::bindings::docs::path {
// paths.cpp passes this text as the docstring of the Python Path class.
constexpr const char* cls =
    "Abstract base class representing a type of path.\n"
    "\n"
    "The PathType class provides an abstract interface for different types\n"
    "of paths.";
// Used by the LinearPath constructor in paths.cpp, which registers that class itself with an empty
// docstring.
constexpr const char* linear_init =
    "Construct a LinearPath with a given start and goal pose.\n"
    "\n"
    "Parameter ``start``:\n"
    "    The starting pose of the linear path.\n"
    "\n"
    "Parameter ``goal``:\n"
    "    The ending pose of the linear path.";
// linear_start and linear_goal document the readwrite start and goal members of LinearPath.
constexpr const char* linear_start = "The start pose of the linear path.";
constexpr const char* linear_goal = "The goal pose of the linear path.";
// The circular_* texts document CircularPath's readwrite members; its two constructors are
// registered without a docstring.
constexpr const char* circular_start = "The start pose of the circular path.";
// The angle is in radians, so a quarter circle is 1.5708.
constexpr const char* circular_theta = "The rotation angle of the circular path [rad].";
constexpr const char* circular_center = "The center of the circle.";
constexpr const char* circular_normal = "The normal of the plane in which to create a circular path.";
// Documents keep_tool_to_surface_orientation, which defaults to true in both CircularPath
// constructors and in from_waypoints.
constexpr const char* circular_keep = "Whether to maintain the tool-to-surface orientation.";
// Documents the Path constructor that takes no arguments.
constexpr const char* init_default = "Default constructor";
// Documents the static from_waypoints, whose blend_radius defaults to None and whose
// keep_tool_to_surface_orientation defaults to true.
constexpr const char* from_waypoints =
    "Construct a path from a list of waypoints and a blend radius\n"
    "\n"
    "Parameter ``waypoints``:\n"
    "    The Cartesian waypoints defining the path.\n"
    "\n"
    "Parameter ``blend_radius``:\n"
    "    The radius for the circular blend between waypoints.\n"
    "\n"
    "Parameter ``keep_tool_to_surface_orientation``:\n"
    "    Whether to maintain the tool-to-surface orientation.";
// Documents the read-only segments property, which returns each segment as an object of its own
// Python class.
constexpr const char* segments = "Get the individual segments of the path";
// Documents the read-only length member, which also bounds the s parameter of position.
constexpr const char* length = "Get the overall length of the path";
// The valid range of s runs from 0 to length; for a path of length 0.5, s = 0.25 gives its
// midpoint.
constexpr const char* position =
    "Calculate the position at the path parameter s\n"
    "\n"
    "Parameter ``s``:\n"
    "    The path parameter (0.0 to length).";
// The velocity is in m/s and delta_time in s, so each step advances velocity * delta_time along
// the path; for example, 0.1 m/s with 0.01 s gives 1 mm per sample.
constexpr const char* sample_positions =
    "Sample positions along the path with a given constant velocity and\n"
    "time step\n"
    "\n"
    "Parameter ``velocity``:\n"
    "    The constant velocity of the end-effector [m/s].\n"
    "\n"
    "Parameter ``delta_time``:\n"
    "    The time step for sampling the positions [s].\n"
    "\n"
    "Returns:\n"
    "    The sampled positions along the path.";
}  // namespace kestro::bindings::docs::path

namespace kestro::bindings::docs::path_following_motion {
// path_following_motion.cpp passes this text as the PathFollowingMotion class docstring.
constexpr const char* cls =
    "Represents a request for a Cartesian-space motion to be followed by\n"
    "the end-effector.\n"
    "\n"
    "The PathFollowingMotion class provides an interface for\n"
    "Cartesian-space paths to be accurately followed by the robot\n"
    "end-effector with a constant velocity. There are currently three\n"
    "different path types that are supported: linear, circular and blended.\n"
    "This type of motion is useful for applications such as welding,\n"
    "painting, dispensing and deburring, where constant end-effector\n"
    "velocity is required. The class includes parameters for the motion\n"
    "name, robot, path type, velocity, and additional settings for motion\n"
    "planning, such as collision checking and handling soft failures.";
// The four init_* texts map onto the four py::init overloads in path_following_motion.cpp:
// init_path, init_name, init_robot and init_name_robot.
constexpr const char* init_path =
    "Construct a PathFollowingMotion with a given path type and optional\n"
    "velocity.\n"
    "\n"
    "Parameter ``path``:\n"
    "    The Cartesian path type to follow.\n"
    "\n"
    "Parameter ``velocity``:\n"
    "    The desired velocity of the end-effector [m/s]. If not provided,\n"
    "    the robot will move as fast as possible while respecting velocity\n"
    "    limits.";
// Documents the overload that takes name, path and velocity.
constexpr const char* init_name =
    "Construct a PathFollowingMotion with a name, path type, and optional\n"
    "velocity.\n"
    "\n"
    "Parameter ``name``:\n"
    "    The unique name of the motion.\n"
    "\n"
    "Parameter ``path``:\n"
    "    The Cartesian path type to follow.\n"
    "\n"
    "Parameter ``velocity``:\n"
    "    The desired velocity of the end-effector [m/s]. If not provided,\n"
    "    the robot will move as fast as possible while respecting velocity\n"
    "    limits.";
// Documents the overload that takes robot, path and velocity.
constexpr const char* init_robot =
    "Construct a PathFollowingMotion with a robot, path type, and optional\n"
    "velocity.\n"
    "\n"
    "Parameter ``robot``:\n"
    "    The robot for the motion.\n"
    "\n"
    "Parameter ``path``:\n"
    "    The Cartesian path type to follow.\n"
    "\n"
    "Parameter ``velocity``:\n"
    "    The desired velocity of the end-effector [m/s]. If not provided,\n"
    "    the robot will move as fast as possible while respecting velocity\n"
    "    limits.";
// Documents the overload that takes all four arguments: name, robot, path and velocity.
constexpr const char* init_name_robot =
    "Construct a PathFollowingMotion with a name, robot, path type, and\n"
    "optional velocity.\n"
    "\n"
    "Parameter ``name``:\n"
    "    The unique name of the motion.\n"
    "\n"
    "Parameter ``robot``:\n"
    "    The robot for the motion.\n"
    "\n"
    "Parameter ``path``:\n"
    "    The Cartesian path type to follow.\n"
    "\n"
    "Parameter ``velocity``:\n"
    "    The desired velocity of the end-effector [m/s]. If not provided,\n"
    "    the robot will move as fast as possible while respecting velocity\n"
    "    limits.";
using motion_common::name;
using motion_common::robot;
// Documents the path property, whose setter goes through set_path.
constexpr const char* path = "The Cartesian path to follow.";
// Documents the readwrite velocity member that every constructor overload sets.
constexpr const char* velocity = "The desired velocity of the end-effector [m/s].";
// Holds the velocity the planner actually reached; the text ties it to soft_failure being true.
constexpr const char* feasible_velocity =
    "The feasible velocity of the end-effector achieved after planning\n"
    "[m/s] (only used if soft_failure is true).";
// Works together with feasible_velocity: when true, the planner lowers the velocity rather than
// failing, and reports the lower value there.
constexpr const char* soft_failure =
    "If true, the planner will adjust the path velocity until the velocity\n"
    "limits are satisfied.";
// Documents the readwrite check_collision flag.
constexpr const char* check_collision = "If true, the planner will check for collisions during the motion.";
// Documents the reference_config property, where None clears the configuration.
constexpr const char* reference_config = "Optional reference configuration for the start state of the motion.";
}  // namespace kestro::bindings::docs::path_following_motion

namespace kestro::bindings::docs::bimanual_motion {
// Documents the arm-to-section mapping that the linear_retraction and linear_approach texts below
// describe as set for one or both arms.
constexpr const char* multi_cls =
    "Represents a mapping of robot arms and Cartesian section for either\n"
    "the approach to the goal or the retraction from the start.";
// Docstring for BimanualMotion; this namespace declares its own name and robot texts instead of
// importing the shared ones.
constexpr const char* cls =
    "Represents a request for a collision-free point-to-point bimanual\n"
    "motion for dual-arm robots.\n"
    "\n"
    "The BimanualMotion class provides an interface for general\n"
    "point-to-point motion planning for dual-arm robots with arbitrary\n"
    "waypoints, linear approach and retraction, and task constraints. It\n"
    "includes parameters for the motion name, robot, start and goal points,\n"
    "and additional settings for motion planning, such as intermediate\n"
    "waypoints, whether the motion is coordinated, and handling soft\n"
    "failures.";
// The init_*arms overloads take two separate arms, while the init_*robot overloads take one
// dual-arm robot.
constexpr const char* init_arms =
    "Construct a BimanualMotion with left and right robot arms, start and\n"
    "goal point.\n"
    "\n"
    "Parameter ``arm_left``:\n"
    "    The left robot arm for the motion.\n"
    "\n"
    "Parameter ``arm_right``:\n"
    "    The right robot arm for the motion.\n"
    "\n"
    "Parameter ``start``:\n"
    "    The start point of the motion.\n"
    "\n"
    "Parameter ``goal``:\n"
    "    The goal point of the motion.";
// Lists the arguments in the order name, arm_left, arm_right, start, goal.
constexpr const char* init_name_arms =
    "Construct a BimanualMotion with a name, left and right robot arms,\n"
    "start and goal point.\n"
    "\n"
    "Parameter ``name``:\n"
    "    The unique name of the motion.\n"
    "\n"
    "Parameter ``arm_left``:\n"
    "    The left robot arm for the motion.\n"
    "\n"
    "Parameter ``arm_right``:\n"
    "    The right robot arm for the motion.\n"
    "\n"
    "Parameter ``start``:\n"
    "    The start point of the motion.\n"
    "\n"
    "Parameter ``goal``:\n"
    "    The goal point of the motion.";
// Here robot means the dual-arm robot as a whole.
constexpr const char* init_robot =
    "Construct a BimanualMotion with a robot, start and goal point.\n"
    "\n"
    "Parameter ``robot``:\n"
    "    The dual-arm robot for the motion.\n"
    "\n"
    "Parameter ``start``:\n"
    "    The start point of the motion.\n"
    "\n"
    "Parameter ``goal``:\n"
    "    The goal point of the motion.";
// Lists the arguments in the order name, robot, start, goal.
constexpr const char* init_name_robot =
    "Construct a BimanualMotion with a name, robot, start and goal point.\n"
    "\n"
    "Parameter ``name``:\n"
    "    The unique name of the motion.\n"
    "\n"
    "Parameter ``robot``:\n"
    "    The dual-arm robot for the motion.\n"
    "\n"
    "Parameter ``start``:\n"
    "    The start point of the motion.\n"
    "\n"
    "Parameter ``goal``:\n"
    "    The goal point of the motion.";
// Declared here instead of imported, so edits to motion_common::name do not reach BimanualMotion.
constexpr const char* name = "The unique name of the bimanual motion.";
// Declared here instead of imported, because it describes a dual-arm robot.
constexpr const char* robot =
    "The dual-arm robot for the bimanual motion (e.g. defines the\n"
    "kinematics and the joint limits).";
// Start and goal each cover both arms in one point.
constexpr const char* start = "Start point of the motion for both arms.";
constexpr const char* goal = "Goal point of the motion for both arms.";
// When true, the follower arm keeps a constant offset to the leader arm named by leader_arm.
constexpr const char* is_coordinated =
    "Flag to indicate if the motion is coordinated, in which case the\n"
    "follower arm moves with a constant offset to the leader arm.";
// If leader_arm is not set, the left arm leads.
constexpr const char* leader_arm =
    "The leader arm for the coordinated motion. Left arm is used by default\n"
    "if this variable is not set.";
// The retraction may be given for one arm or for both.
constexpr const char* linear_retraction =
    "Optional relative linear cartesian motion for retracting from the\n"
    "start pose, specified for one or both arms.";
// The approach may be given for one arm or for both.
constexpr const char* linear_approach =
    "Optional relative linear cartesian motion for approaching the goal\n"
    "pose, specified for one or both arms.";
using motion_common::path_length_loss_weight;
// Has the same limit as motion::waypoints, but each waypoint covers both arms.
constexpr const char* waypoints =
    "Intermediate waypoints for both arms that the motion passes through\n"
    "exactly. The list of waypoints is limited to less than four.";
}  // namespace kestro::bindings::docs::bimanual_motion
