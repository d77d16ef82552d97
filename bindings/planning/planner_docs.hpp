/*
 * Holds the doc texts that the planning bindings attach to Python classes, constructors,
 * properties and methods, with one namespace per bound class. planner.cpp passes the planner
 * entries as the last argument of def, def_property, def_field or def_static, and return_code.cpp
 * passes the two class texts to the ReturnCode and PlanningError class definitions. The texts
 * follow one docstring layout: a summary, then "Parameter ``name``:" and "Returns:" blocks whose
 * bodies are indented by four spaces. The pointers are constexpr and so const, which gives each
 * including file its own internal copy and no clash when linking.
 */
#pragma once

// Doc texts of the planner, its return codes and its errors. Members the tables leave out have an
// empty doc text.

namespace kestro::bindings::docs::planner {
// Attached to the constructor taking an environment and a time step. pybind11 joins the texts of
// all four constructor overloads into one __init__ docstring, each placed after its own signature.
constexpr const char* init_environment_delta_time =
    "Create a planner with an environment and a specific time step.\n"
    "\n"
    "Parameter ``environment``:\n"
    "    The environment to plan the robot motions in.\n"
    "\n"
    "Parameter ``delta_time``:\n"
    "    The time step for sampling the trajectories in [s].";
// The embedded \n breaks keep lines short. The indented lines continue one parameter entry rather
// than starting a new one.
constexpr const char* init_robot_delta_time =
    "Create a planner with the robot inside an empty environment and a\n"
    "specific time step.\n"
    "\n"
    "Parameter ``robot``:\n"
    "    The robot to plan the motions for.\n"
    "\n"
    "Parameter ``delta_time``:\n"
    "    The time step for sampling the trajectories in [s].";
// The one-argument constructors take no time step from Python, so their texts have no parameter
// block.
constexpr const char* init_environment = "Create a planner with an environment.";
constexpr const char* init_robot = "Create a planner with the robot inside an empty environment.";

// Covers the environment property as a whole. Its setter refuses None through the none(false)
// argument in planner.cpp.
constexpr const char* environment = "The current environment to plan robot motions in";
// delta_time is bound read-only, so from Python it can be given only to a constructor.
constexpr const char* delta_time =
    "The time step for sampling the trajectories in [s]. Usually, this\n"
    "should correspond to the control rate of the robot.";
// The result fields of the last plan are bound read-only. last_intermediate_positions has no entry
// here and gets an empty text in planner.cpp.
constexpr const char* last_calculation_duration = "The calculation duration of the last full trajectory computation";
// Units are given in square brackets: radians for both pre-planning epsilons, and seconds for the
// time step.
constexpr const char* pre_eps_steering = "Steering epsilon in the pre-planning stage [rad]";
constexpr const char* pre_eps_collision = "Resolution of the collision checking in the pre-planning stage [rad]";
// Every setting from here to dynamic_robot_trajectories is bound through def_field. Reads and
// writes therefore happen under the planner's mutex, and each text documents the property as a
// whole.
constexpr const char* pre_max_steps =
    "Maximum number of steps in the pre-planning stage before a solution is\n"
    "not found";
constexpr const char* pre_optimization_steps =
    "Number of samples for optimization after finding a solution in the\n"
    "pre-planning stage";
constexpr const char* initial_perturbation_scale = "Initial perturbation for the trajectory optimization";
constexpr const char* perturbation_change_steps =
    "Steps without improvement after which the perturbation scale is\n"
    "adapted";
constexpr const char* perturbation_scale_change =
    "Change of the perturbation if no improvement could be found recently";
constexpr const char* max_optimization_steps = "Maximum number of optimization steps";
constexpr const char* max_break_steps = "Max number of steps without improvement before early stopping";
constexpr const char* meaningful_loss_improvement = "A meaningful relative improvement to avoid stopping";
constexpr const char* min_calculation_duration = "The minimum compute budget (that the planner can use regardless)";
// Only this budget has a setter check, Planner::check_max_calculation_duration. It runs before the
// mutex is taken and the field is assigned, so a value the check throws on leaves the field
// unchanged.
constexpr const char* max_calculation_duration = "The maximum compute budget (that won't be exceeded)";
// The def_field getter returns a copy, so changing an element of the list read in Python does not
// reach the planner. To change it, the whole list must be assigned back.
constexpr const char* dynamic_robot_trajectories =
    "Pairs of robot and trajectory that are used for dynamic collision\n"
    "checking (e.g. of moving robots)";

// planner.cpp binds Planner::add_motion directly, so the replace-by-name behaviour this text
// states is decided by the library.
constexpr const char* add_motion =
    "Add (or update when a motion of that name already exists) a motion to\n"
    "the planner.\n"
    "\n"
    "Parameter ``motion``:\n"
    "    The motion to add; it can be of any kind: Motion, LinearMotion,\n"
    "    LowLevelMotion, PathFollowingMotion or BimanualMotion.";
// Bound directly, without releasing the interpreter lock, unlike the plan overloads.
constexpr const char* load_motion_plan =
    "Load a *.kestro-plan motion plan for accelerated planning calculation.\n"
    "\n"
    "Parameter ``file``:\n"
    "    The path to the *.kestro-plan file.";
// The loaders are static: they are called on the class and return a new Planner instead of
// changing an existing one.
constexpr const char* load_from_project_file =
    "Loads a planner from a project file.\n"
    "\n"
    "Parameter ``file``:\n"
    "    The path to the project file.\n"
    "\n"
    "Returns:\n"
    "    The loaded planner.";
// The library reads the token, not the binding. Only the project name crosses into the call.
constexpr const char* load_from_lumeno =
    "Loads a planner from a Lumeno project. The access token has to be set\n"
    "as an environment variable.\n"
    "\n"
    "Parameter ``name``:\n"
    "    The name of the Lumeno project.\n"
    "\n"
    "Returns:\n"
    "    The loaded planner.";
// The offset defaults to the identity frame through make_frame_default_arg, so leaving it out
// means no offset.
constexpr const char* transfer_trajectory =
    "Transfers a trajectory from one robot to another. Calculate a\n"
    "trajectory for another robot that follows the TCP of the original\n"
    "robot given the trajectory. This function does not check the\n"
    "constraints of the new robot.\n"
    "\n"
    "Parameter ``trajectory``:\n"
    "    The trajectory to transfer.\n"
    "\n"
    "Parameter ``robot_from``:\n"
    "    The original robot to transfer from.\n"
    "\n"
    "Parameter ``robot_to``:\n"
    "    The new robot to transfer to.\n"
    "\n"
    "Parameter ``offset``:\n"
    "    Optional offset between the from and to robot's TCP.\n"
    "\n"
    "Returns:\n"
    "    The transferred trajectory, or the PlanningError if planning\n"
    "    failed.";
// All plan overload texts are joined into one docstring. pybind11 picks the overload by the
// argument types, in the order planner.cpp registers them.
constexpr const char* plan_points =
    "Plans a time-optimized, collision-free, and jerk-limited motion from\n"
    "start to goal.\n"
    "\n"
    "Parameter ``start``:\n"
    "    The start point of the motion.\n"
    "\n"
    "Parameter ``goal``:\n"
    "    The goal point of the motion.\n"
    "\n"
    "Returns:\n"
    "    The computed trajectory, or the PlanningError if planning failed.";
// start and goal default to None here, which reaches the library as an empty optional.
constexpr const char* plan_name =
    "Plans a time-optimized, collision-free, and jerk-limited motion given\n"
    "the motion name. In case the motion was specified by a start or goal\n"
    "region, the respective exact start or goal positions needs to be\n"
    "passed.\n"
    "\n"
    "Parameter ``name``:\n"
    "    The name of the motion stored in the planner.\n"
    "\n"
    "Parameter ``start``:\n"
    "    The exact start position of the motion.\n"
    "\n"
    "Parameter ``goal``:\n"
    "    The exact goal position of the motion.\n"
    "\n"
    "Returns:\n"
    "    The computed trajectory, or the PlanningError if planning failed.";
// The motion is copied while the interpreter lock is held, and the copy is planned after the lock
// is released.
constexpr const char* plan_motion =
    "Plans a collision-free point-to-point motion.\n"
    "\n"
    "Parameter ``motion``:\n"
    "    The motion to plan.\n"
    "\n"
    "Parameter ``start``:\n"
    "    The exact start position of the motion.\n"
    "\n"
    "Parameter ``goal``:\n"
    "    The exact goal position of the motion.\n"
    "\n"
    "Returns:\n"
    "    The computed trajectory, or the PlanningError if planning failed.";
constexpr const char* plan_linear_motion =
    "Plans a linear motion.\n"
    "\n"
    "Parameter ``motion``:\n"
    "    The linear motion to plan.\n"
    "\n"
    "Returns:\n"
    "    The computed trajectory, or the PlanningError if planning failed.";
constexpr const char* plan_low_level_motion =
    "Plans a low-level motion.\n"
    "\n"
    "Parameter ``motion``:\n"
    "    The low-level motion to plan.\n"
    "\n"
    "Returns:\n"
    "    The computed trajectory, or the PlanningError if planning failed.";
// Besides what this text states, the caller's motion also gets feasible_velocity written back
// after planning.
constexpr const char* plan_path_following_motion =
    "Plans a path-following motion.\n"
    "\n"
    "Parameter ``motion``:\n"
    "    The path-following motion to plan.\n"
    "\n"
    "Returns:\n"
    "    The computed trajectory, or the PlanningError if planning failed.";
constexpr const char* plan_bimanual_motion =
    "Plans a bimanual motion.\n"
    "\n"
    "Parameter ``motion``:\n"
    "    The bimanual motion to plan.\n"
    "\n"
    "Returns:\n"
    "    The computed trajectory, or the PlanningError if planning failed.";
// The argument is a list of AnyMotion, planned in one call, and the result covers the whole
// sequence.
constexpr const char* plan_motions =
    "Plans a feasible sequence of motions.\n"
    "\n"
    "Parameter ``motions``:\n"
    "    The sequence of motions to plan.\n"
    "\n"
    "Returns:\n"
    "    The computed sequence of trajectories, or the PlanningError if\n"
    "    planning failed.";
}  // namespace kestro::bindings::docs::planner

namespace kestro::bindings::docs::return_code {
// Class doc of ReturnCode. Its bindings compare by code and treat only a code above zero as true,
// so a code of 0 tests false.
constexpr const char* cls = "A return code with a string description";
}  // namespace kestro::bindings::docs::return_code

namespace kestro::bindings::docs::planning_error {
// Class doc of PlanningError only. Each of its static members takes its doc from its own
// description() instead.
constexpr const char* cls = "Represents the possible outcomes of a trajectory calculation";
}  // namespace kestro::bindings::docs::planning_error
