/*
 * Holds the doc texts of the Lumeno bindings as compile-time strings, which lumeno.cpp hands to
 * pybind11 as class, method and property docs. Plain texts serve the enum, the two nested classes,
 * the constructor and the run and query methods, each written out whole with its own Parameter and
 * Returns blocks. Visual commands use a Command record instead, whose pieces the binding code
 * joins: summary and parameters for the Lumeno method, and events_summary, parameters and returns
 * for the Lumeno.Events static method. Each Parameter and Returns block follows a blank line and
 * indents its text by four spaces.
 */
#pragma once

// Doc texts of the Lumeno family. A visual command and its Lumeno.Events twin share their
// parameter blocks; the twin adds the action it returns.

namespace kestro::bindings::docs::lumeno {

// Doc of the CameraStream enum; its two values, Color and Depth, are registered with empty docs of
// their own, so this text is the only description they get.
constexpr const char* camera_stream =
    "Stream types of a camera.\n"
    "\n"
    "The enumeration defines the types of data stream a camera can provide:\n"
    "whether a stream captures color images or depth information.";

// Doc of the nested Lumeno.Action class; the binding registers no constructor or methods on
// Action, so this is all Python shows of it.
constexpr const char* action =
    "An action that can be performed in Kestro Lumeno.\n"
    "\n"
    "An action stands for something done in Lumeno, such as setting the\n"
    "joint position of a robot, adding an obstacle, or changing the\n"
    "environment in another way. An action may hold several commands.";

// Used twice: as the doc of the nested Lumeno.Events class and as the doc of its no-argument
// constructor.
constexpr const char* events =
    "A container that maps a specific timing to one or multiple actions.\n"
    "\n"
    "The static methods of this class do not change the visualization in\n"
    "Kestro Lumeno immediately, but only return an action that can be\n"
    "executed later, for example alongside a trajectory. This class allows\n"
    "scheduling actions in Kestro Lumeno at specific times.";

// Doc of the Lumeno constructor, not of the class, whose own doc is empty; the blocks follow the
// registered order auto_sync, auto_connect, timeout, which default to true, true and 3.0.
constexpr const char* init =
    "Interface Kestro Lumeno via code.\n"
    "\n"
    "The client connects to Lumeno by itself, for which the \"Lumeno Live\"\n"
    "feature must be switched on in Lumeno's settings.\n"
    "\n"
    "Parameter ``auto_sync``:\n"
    "    Whether to synchronize changes of the environment to Lumeno Live\n"
    "    automatically. Only a subset of operations is synchronized: the\n"
    "    environment's add_obstacle, remove_obstacle and\n"
    "    update_joint_position, and the robot arm's set_end_effector and\n"
    "    set_item.\n"
    "\n"
    "Parameter ``auto_connect``:\n"
    "    Whether to connect to Lumeno automatically.\n"
    "\n"
    "Parameter ``timeout``:\n"
    "    The timeout for connecting to Lumeno.";

// Doc of reconnect, whose timeout also defaults to 3.0; a block heading must spell the py::arg
// name exactly to describe the right argument.
constexpr const char* reconnect =
    "Reconnects to Lumeno Live.\n"
    "\n"
    "Parameter ``timeout``:\n"
    "    The timeout for the reconnection.\n"
    "\n"
    "Returns:\n"
    "    Whether the reconnection was successful.";

// One-line docs for the writable fields port and speedup and the read-only property is_connected;
// they take no arguments, so they carry no blocks.
constexpr const char* port = "Port of the websocket connection";
constexpr const char* speedup = "A factor to speed up or slow down running trajectories or events.";
constexpr const char* is_connected = "Whether the library is connected to Lumeno Live";

// Doc of run_action, the call in which every visual command method of Lumeno ends; it has a
// Returns block, while the command methods built by method_doc get none.
constexpr const char* run_action =
    "Runs the given action in Lumeno.\n"
    "\n"
    "Parameter ``action``:\n"
    "    The action to run.\n"
    "\n"
    "Returns:\n"
    "    Was the action successfully sent to Lumeno?";

// Blocks follow the registered argument order trajectory, events, loop_forever, robot; in the
// binding events defaults to an empty Lumeno.Events and robot to None.
constexpr const char* run_trajectory =
    "Runs a trajectory for the given robot, or the last active robot\n"
    "instead, together with the events at their times.\n"
    "\n"
    "Parameter ``trajectory``:\n"
    "    The trajectory to run.\n"
    "\n"
    "Parameter ``events``:\n"
    "    The events to run alongside the trajectory.\n"
    "\n"
    "Parameter ``loop_forever``:\n"
    "    Whether to repeat the visualization for ever.\n"
    "\n"
    "Parameter ``robot``:\n"
    "    The optional robot to run the trajectory for.\n"
    "\n"
    "Returns:\n"
    "    Was the trajectory successfully sent to Lumeno?";

// Same layout as run_trajectory with duration inserted after path_command, matching the order of
// the py::arg names in the binding; duration has no default.
constexpr const char* run_path_command =
    "Visualizes a path command for the given robot, or the last active\n"
    "robot instead, together with the events at their times.\n"
    "\n"
    "Parameter ``path_command``:\n"
    "    The path command to visualize.\n"
    "\n"
    "Parameter ``duration``:\n"
    "    The duration of the resulting trajectory.\n"
    "\n"
    "Parameter ``events``:\n"
    "    The events to run alongside the path command.\n"
    "\n"
    "Parameter ``loop_forever``:\n"
    "    Whether to repeat the visualization for ever.\n"
    "\n"
    "Parameter ``robot``:\n"
    "    The optional robot to run the path command for.\n"
    "\n"
    "Returns:\n"
    "    Was the path command successfully sent to Lumeno?";

// No robot block: each trajectory comes paired with its robot, so run_trajectories is registered
// with only trajectories, events and loop_forever.
constexpr const char* run_trajectories =
    "Runs several trajectories, one per robot, in parallel, together with\n"
    "the events at their times.\n"
    "\n"
    "Parameter ``trajectories``:\n"
    "    The pairs of a trajectory and the robot to run it for.\n"
    "\n"
    "Parameter ``events``:\n"
    "    The events to run alongside the trajectories.\n"
    "\n"
    "Parameter ``loop_forever``:\n"
    "    Whether to repeat the visualization for ever.\n"
    "\n"
    "Returns:\n"
    "    Were the trajectories successfully sent to Lumeno?";

// Doc of run_events, whose events argument has no default, unlike the events of the three run
// methods above.
constexpr const char* run_events =
    "Runs the events at their times.\n"
    "\n"
    "Parameter ``events``:\n"
    "    The events to run.\n"
    "\n"
    "Returns:\n"
    "    Were the events successfully sent to Lumeno?";

// Doc of get_joint_position; the binding defaults robot to None.
constexpr const char* get_joint_position =
    "Gets the joint position of a robot.\n"
    "\n"
    "Parameter ``robot``:\n"
    "    The optional robot to get the joint position for.\n"
    "\n"
    "Returns:\n"
    "    The joint position of the robot.";

// stream takes a CameraStream value, Color or Depth, and has no default; camera defaults to None.
constexpr const char* get_camera_image_encoded =
    "Gets an image from a camera encoded as a string.\n"
    "\n"
    "Parameter ``stream``:\n"
    "    The type of camera stream to get.\n"
    "\n"
    "Parameter ``camera``:\n"
    "    The optional camera to get the image from.\n"
    "\n"
    "Returns:\n"
    "    The encoded image from the camera.";

// Doc of reset, which is registered without arguments, so it has only a summary and a Returns
// block.
constexpr const char* reset =
    "Resets the environment shown in Lumeno to its state before a\n"
    "trajectory or events were run. In particular, it removes all obstacles\n"
    "that were added dynamically.\n"
    "\n"
    "Returns:\n"
    "    Was the reset successfully sent to Lumeno?";

// One visual command: the Lumeno method's summary, the Lumeno.Events twin's summary, the shared
// parameter blocks and the phrase after "The action to " of the twin's result.
struct Command {
    // Opening text of the Lumeno method; method_doc appends a blank line and the parameter blocks
    // to it.
    const char* summary;
    // Summary of the static twin in Lumeno.Events; static_doc builds a string from it, so it may
    // be null only for a command defined through client_only.
    const char* events_summary;
    // Parameter blocks shared by both forms: a "Parameter ``name``:" heading, then
    // four-space-indented text, blocks separated by a blank line, with no trailing newline because
    // the doc builders add their own separators.
    const char* parameters;
    // Completes the twin's Returns text after "The action to "; it may be null only under the same
    // rule as events_summary.
    const char* returns;
};

// For example, static_doc joins this record into "Returns an action that sets the joint position
// of the given robot, or\nthe last active robot instead.", a blank line, both parameter blocks, a
// blank line, then "Returns:\n    The action to set the joint position."
constexpr Command set_joint_position{
    "Sets the joint position of the given robot, or the last active robot\ninstead.",
    "Returns an action that sets the joint position of the given robot, or\nthe last active robot instead.",
    "Parameter ``joint_position``:\n    The desired joint position.\n\n"
    "Parameter ``robot``:\n    The optional robot the command is for.",
    "set the joint position."};

// Every record lists its parameter blocks in the order in which define_commands registers the
// py::arg names; a line break inside a summary carries no indent, since summaries start the doc.
constexpr Command set_end_effector{
    "Sets the end-effector of the given robot, or the last active robot\ninstead.",
    "Returns an action that sets the end-effector obstacle of the given\nrobot, or the last active robot instead.",
    "Parameter ``obstacle``:\n    The optional obstacle to be set.\n\n"
    "Parameter ``robot``:\n    The optional robot the command is for.",
    "set the end-effector obstacle."};

// Shares its parameter layout with set_end_effector; only the summaries and the result phrase
// differ.
constexpr Command set_item{
    "Sets the item obstacle of the given robot, or the last active robot\ninstead.",
    "Returns an action that sets the item obstacle of the given robot, or\nthe last active robot instead.",
    "Parameter ``obstacle``:\n    The optional obstacle to be set.\n\n"
    "Parameter ``robot``:\n    The optional robot the command is for.",
    "set the item obstacle."};

// material has no default in the binding, while robot defaults to None.
constexpr Command set_material{
    "Sets the material of the given robot, or the last active robot\ninstead.",
    "Returns an action that sets the material of the given robot, or the\nlast active robot instead.",
    "Parameter ``material``:\n    The material to be set.\n\n"
    "Parameter ``robot``:\n    The optional robot the command is for.",
    "set the material."};

// The binding registers robot with none(false), so Python rejects None for it with a type error
// before any builder runs.
constexpr Command add_robot{"Adds the given robot to the environment.",
                            "Returns an action that adds the given robot to the environment.",
                            "Parameter ``robot``:\n    The robot to be added.", "add the robot."};

// Six blocks in the order points, robot, name, color, stroke, arrow_size; the binding defaults
// them to None for robot, empty texts for name and color, -1.0 for stroke and 1.0 for arrow_size.
constexpr Command add_robot_path{
    "Adds a visualization of a path for the given robot.",
    "Returns an action that adds a visualization of a path for the given\nrobot.",
    "Parameter ``points``:\n    The points defining the path.\n\n"
    "Parameter ``robot``:\n    The optional robot the command is for.\n\n"
    "Parameter ``name``:\n    The optional name of the path.\n\n"
    "Parameter ``color``:\n    The optional color of the path visualization.\n\n"
    "Parameter ``stroke``:\n    The optional stroke width of the path visualization.\n\n"
    "Parameter ``arrow_size``:\n    The optional size of the arrow at the end of the path.",
    "add the robot path visualization."};

// Both robot and name are registered without defaults, so both must be passed.
constexpr Command remove_robot_path{
    "Removes a named visualization of a path for the given robot.",
    "Returns an action that removes a visualization of a named path for the\ngiven robot.",
    "Parameter ``robot``:\n    The robot associated with the path.\n\n"
    "Parameter ``name``:\n    The name of the path to be removed.",
    "remove the robot path visualization."};

// add_obstacle, update_obstacle and remove_obstacle each take a single obstacle argument with no
// default.
constexpr Command add_obstacle{"Adds the given obstacle to the environment.",
                               "Returns an action that adds the given obstacle to the environment.",
                               "Parameter ``obstacle``:\n    The obstacle to be added.", "add the obstacle."};

// The waypoint argument is registered as point, matching this block's heading.
constexpr Command add_waypoint{"Adds the given Cartesian waypoint to the environment.",
                               "Returns an action that adds the given Cartesian waypoint to the\nenvironment.",
                               "Parameter ``point``:\n    The waypoint to be added.", "add the Cartesian waypoint."};

constexpr Command update_obstacle{"Updates the obstacle with the same name.",
                                  "Returns an action that updates the obstacle with the same name.",
                                  "Parameter ``obstacle``:\n    The obstacle to be updated.", "update the obstacle."};

constexpr Command remove_obstacle{"Removes the given obstacle (by name) from the environment.",
                                  "Returns an action that removes the given obstacle (by name) from the\nenvironment.",
                                  "Parameter ``obstacle``:\n    The obstacle to be removed.", "remove the obstacle."};

// remove_by_name and remove_by_tag each take one required argument, name or tag.
constexpr Command remove_by_name{"Removes the elements of the given name from the environment.",
                                 "Returns an action that removes the elements of the given name from the\nenvironment.",
                                 "Parameter ``name``:\n    The name of the elements to be removed.",
                                 "remove the elements of the given name."};

constexpr Command remove_by_tag{"Removes the elements containing the tag from the environment.",
                                "Returns an action that removes the elements containing the tag from\nthe environment.",
                                "Parameter ``tag``:\n    The tag of the elements to be removed.",
                                "remove the elements containing the tag."};

// Blocks name, value and robot; only robot has a default, None.
constexpr Command set_io_signal{
    "Sets an I/O signal of the given robot, or the last active robot\ninstead.",
    "Returns an action that sets an I/O signal of the given robot, or the\nlast active robot instead.",
    "Parameter ``name``:\n    The name of the I/O signal.\n\n"
    "Parameter ``value``:\n    The value to be set.\n\n"
    "Parameter ``robot``:\n    The optional robot the command is for.",
    "set the I/O signal."};

// Both image and camera are registered without defaults, so the binding requires a camera
// argument.
constexpr Command set_camera_image_encoded{"Sets an image for a camera encoded as a string.",
                                           "Returns an action that sets an image for a camera encoded as a string.",
                                           "Parameter ``image``:\n    The encoded image to be set.\n\n"
                                           "Parameter ``camera``:\n    The optional camera the image belongs to.",
                                           "set the camera image."};

// depths, x and y are required in the binding; only camera defaults to None.
constexpr Command set_camera_depth_map{"Sets the depth map visualization of a camera.",
                                       "Returns an action that sets the depth map visualization of a camera.",
                                       "Parameter ``depths``:\n    The depth map data.\n\n"
                                       "Parameter ``x``:\n    The size of the depth map along the x-axis.\n\n"
                                       "Parameter ``y``:\n    The size of the depth map along the y-axis.\n\n"
                                       "Parameter ``camera``:\n    The optional camera the depth map belongs to.",
                                       "set the camera depth map."};

// No Events twin: events_summary and returns are null, and define_commands registers this command
// through client_only, so static_doc never reads them.
constexpr Command set_camera_point_cloud{"Sets the point cloud visualization of a camera.", nullptr,
                                         "Parameter ``points``:\n    The point cloud data.\n\n"
                                         "Parameter ``camera``:\n    The optional camera the point cloud belongs to.",
                                         nullptr};

// add_camera, update_camera and remove_camera register camera with none(false), so None is
// rejected for all three.
constexpr Command add_camera{"Adds a camera in Kestro Lumeno.", "Returns an action that adds a camera.",
                             "Parameter ``camera``:\n    The camera to be added.", "add the camera."};

constexpr Command update_camera{"Updates the camera with the same name in Kestro Lumeno.",
                                "Returns an action that updates a camera with the same name.",
                                "Parameter ``camera``:\n    The camera to be updated.", "update the camera."};

constexpr Command remove_camera{"Removes a camera in Kestro Lumeno.", "Returns an action that removes a camera.",
                                "Parameter ``camera``:\n    The camera to be removed.", "remove the camera."};

}  // namespace kestro::bindings::docs::lumeno
