/*
 * Builds the whole kestro Python module in one call. It sets the doc string and version, then
 * creates the exceptions submodule, registers every bound type, adds the robots and drivers
 * submodules, the lumeno and trainer bindings and the two daemon entry functions. Last of all it
 * guards each registered class. The exceptions step also puts KestroError at the top level. The
 * guard step walks the finished module, so it depends on everything before it being in place.
 */
#include <string>

#include "bindings/lumeno/lumeno.hpp"
#include "bindings/planning/planning.hpp"
#include "bindings/robots/robots.hpp"
#include "bindings/scene/scene.hpp"
#include "kestro/core/version.hpp"
#include "module/body.hpp"
#include "module/class_guards.hpp"
#include "module/daemons.hpp"
#include "module/drivers.hpp"
#include "module/exceptions.hpp"

namespace {

// Becomes the module's __doc__, which is what help(kestro) shows.
constexpr const char* module_doc =
    "Kestro plans time-optimised, collision-free and jerk-limited robot motions, fast. "
    "This module brings its motion-planning library to Python.";

std::string version_text() {
    // Joins the three parts of kestro::version_number with dots: {1, 4, 0} gives "1.4.0".
    return std::to_string(kestro::version_number[0]) + "." + std::to_string(kestro::version_number[1]) + "." +
           std::to_string(kestro::version_number[2]);
}

}  // namespace

// Builds the whole Python API in one pass. The order is part of the interface: a class must
// exist before any class derived from it, before any default argument of its type, and before
// the signatures that should name it by its Python name.
void kestro_module_body(py::module_& module) {
    module.attr("__doc__") = py::str(module_doc);
    // __version__ is plain text built once at import, not a tuple.
    module.attr("__version__") = py::str(version_text());
    // Creates kestro.exceptions and registers its C++-to-Python translators; it also sets
    // kestro.KestroError as an alias of kestro.exceptions.KestroError.
    init_exceptions_submodule(module);
    kestro::bindings::init_frame_bindings(module);
    kestro::bindings::init_twist_bindings(module);
    kestro::bindings::init_return_code_bindings(module);
    kestro::bindings::init_planning_error_bindings(module);
    kestro::bindings::init_element_bindings(module);
    kestro::bindings::init_box_bindings(module);
    kestro::bindings::init_capsule_bindings(module);
    kestro::bindings::init_file_reference_bindings(module);
    kestro::bindings::init_convex_bindings(module);
    kestro::bindings::init_mesh_file_bindings(module);
    kestro::bindings::init_cylinder_bindings(module);
    kestro::bindings::init_depth_map_bindings(module);
    kestro::bindings::init_point_cloud_bindings(module);
    kestro::bindings::init_sphere_bindings(module);
    kestro::bindings::init_obstacle_bindings(module);
    kestro::bindings::init_waypoint_bindings(module);
    kestro::bindings::init_cartesian_waypoint_bindings(module);
    kestro::bindings::init_multi_robot_point_bindings(module);
    kestro::bindings::init_region_bindings(module);
    kestro::bindings::init_cartesian_region_bound_bindings(module);
    kestro::bindings::init_cartesian_region_bindings(module);
    kestro::bindings::init_sampler_bindings(module);
    kestro::bindings::init_state_bindings(module);
    kestro::bindings::init_trajectory_bindings(module);
    kestro::bindings::init_future_expected_trajectory_bindings(module);
    kestro::bindings::init_path_command_bindings(module);
    kestro::bindings::init_joint_type_bindings(module);
    kestro::bindings::init_robot_bindings(module);
    kestro::bindings::init_robot_arm_bindings(module);
    kestro::bindings::init_intrinsics_bindings(module);
    kestro::bindings::init_camera_bindings(module);
    kestro::bindings::init_environment_bindings(module);
    kestro::bindings::init_linear_section_bindings(module);
    kestro::bindings::init_motion_bindings(module);
    kestro::bindings::init_linear_motion_bindings(module);
    kestro::bindings::init_linear_path_bindings(module);
    kestro::bindings::init_circular_path_bindings(module);
    kestro::bindings::init_path_bindings(module);
    kestro::bindings::init_path_following_motion_bindings(module);
    kestro::bindings::init_multi_robot_linear_section_bindings(module);
    kestro::bindings::init_bimanual_motion_bindings(module);
    kestro::bindings::init_low_level_motion_bindings(module);
    kestro::bindings::init_dynamic_robot_trajectory_bindings(module);
    kestro::bindings::init_planner_bindings(module);
    // Robots get a submodule of their own, unlike the types above, which are registered directly
    // on the module.
    kestro::bindings::init_robots_submodule(module);
    // Fills kestro.drivers from whichever separate driver packages import; none need be installed.
    init_drivers_submodule(module);
    kestro::bindings::init_lumeno_bindings(module);
    kestro::bindings::init_trainer_bindings(module);
    // Both daemon functions take no Python arguments: each reads sys.argv, cuts each argument at
    // its first NUL, and returns the native daemon's exit code.
    module.def("start_lumeno_daemon", &start_lumeno_daemon);
    // For telemetry that code is -1 on failure, 1 when another instance holds the pid file, and 0
    // after an accepted upload.
    module.def("start_telemetry_daemon", &start_telemetry_daemon);
    // Must stay last, as it only guards classes present when it runs. It covers classes whose
    // __module__ equals the module's or a nested submodule's name, so driver classes copied from
    // other packages under a foreign __module__ are passed over.
    guard_bound_classes(module);
}
