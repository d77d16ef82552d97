// Environment: robots, obstacles, waypoints and cameras of a planning scene, and its collision
// queries.
#include "bindings/common/common.hpp"

#include <set>

#include "bindings/common/doc_text.hpp"
#include "bindings/common/frame_default.hpp"
#include "bindings/robots/robot_docs.hpp"
#include "bindings/robots/robots.hpp"
#include "kestro/environment/environment.hpp"
#include "kestro/robots/robot.hpp"

namespace {

using kestro::Environment;
using kestro::Obstacle;
using kestro::Robot;
using RobotHandle = std::shared_ptr<Robot>;
using Values = std::vector<double>;

// A set of robots in which every element is a robot: the standard set caster loads elements
// with conversion, which would let None through as an empty handle.
struct RobotSet {
    // Ordered by handle pointer value; the elements come from one Python set, so each robot object
    // appears once.
    std::set<RobotHandle> robots;
};

}  // namespace

namespace pybind11::detail {
// Specialising the caster for RobotSet makes every bound parameter of that type load through this
// code instead of the generic set caster.
template <>
struct type_caster<RobotSet> {
    using Base = set_caster<std::set<RobotHandle>, RobotHandle>;
    // Declares the held value and reuses the set caster's type name, so signatures and errors show
    // the parameter as a set of robots.
    PYBIND11_TYPE_CASTER(RobotSet, Base::name);
    bool load(handle src, bool convert) {
        // Only set and frozenset objects qualify. A list or tuple fails here, so the call moves on
        // to the next overload or ends in a TypeError.
        if (!isinstance<anyset>(src)) return false;
        for (handle element : reinterpret_borrow<anyset>(src)) {
            // None is checked before any conversion runs; a single None element, as in {robot,
            // None}, rejects the whole argument.
            if (element.is_none()) return false;
        }
        // The generic caster converts the elements once the None check has passed.
        Base base;
        if (!base.load(src, convert)) return false;
        // The set caster yields its std::set by reference; moving it out avoids copying every
        // handle a second time.
        value.robots = std::move(static_cast<std::set<RobotHandle>&>(base));
        return true;
    }
};
}  // namespace pybind11::detail

namespace {

using EnvironmentClass = py::class_<Environment, std::shared_ptr<Environment>>;

// Registers one add_obstacle overload for a shape of type Shape, with pose, color and margin. Each
// call adds another overload to the same Python method.
template <typename Shape>
void def_add_shape(EnvironmentClass& cls, const char* summary, const char* shape_doc) {
    namespace doc = kestro::bindings::docs::environment;
    // The docstring for each overload is built from the shape's own summary and parameter text
    // plus the shared origin, color and margin texts.
    const std::string text = doc_text(summary,
                                      {{"object", shape_doc},
                                       {"origin", doc::origin_param},
                                       {"color", doc::color_param},
                                       {"safety_margin", doc::margin_param}},
                                      doc::added);
    // The lambda forwards every argument to Environment::add_obstacle and returns its result; the
    // color and margin defaults match those written in the parameter texts.
    cls.def(
        "add_obstacle",
        [](Environment& environment, const Shape& object, const kestro::Frame& origin, const std::string& color,
           float safety_margin) { return environment.add_obstacle(object, origin, color, safety_margin); },
        py::arg("object"), make_frame_default_arg(py::arg("origin"), kestro::Frame::Identity()),
        py::arg("color") = "000000", py::arg("safety_margin") = 0.0, text.c_str());
}

// Works like def_add_shape but with a leading name parameter, which is passed on to the named
// Environment::add_obstacle.
template <typename Shape>
void def_add_named_shape(EnvironmentClass& cls, const char* summary, const char* shape_doc) {
    namespace doc = kestro::bindings::docs::environment;
    const std::string text = doc_text(summary,
                                      {{"name", doc::name_param},
                                       {"object", shape_doc},
                                       {"origin", doc::origin_param},
                                       {"color", doc::color_param},
                                       {"safety_margin", doc::margin_param}},
                                      doc::added);
    // Keyword calls such as add_obstacle(name=..., object=...) can only match these overloads,
    // since the unnamed ones have no name parameter.
    cls.def(
        "add_obstacle",
        [](Environment& environment, const std::string& name, const Shape& object, const kestro::Frame& origin,
           const std::string& color,
           float safety_margin) { return environment.add_obstacle(name, object, origin, color, safety_margin); },
        py::arg("name"), py::arg("object"), make_frame_default_arg(py::arg("origin"), kestro::Frame::Identity()),
        py::arg("color") = "000000", py::arg("safety_margin") = 0.0, text.c_str());
}

// Registers the two constructors and the lumeno and safety_margin properties.
void def_construction(EnvironmentClass& cls) {
    namespace doc = kestro::bindings::docs::environment;
    // The single-robot constructor is tried first; none(false) makes Environment(None) fail here
    // instead of handing an empty robot to the library.
    cls.def(py::init([](RobotHandle robot, float safety_margin) {
                return std::make_shared<Environment>(std::move(robot), safety_margin);
            }),
            py::arg("robot").none(false), py::arg("safety_margin") = 0.0, doc::init.c_str())
        .def(py::init([](const RobotSet& robots, float safety_margin) {
                 // The RobotSet caster has already refused None elements, so no None reaches the
                 // library as an empty handle.
                 return std::make_shared<Environment>(robots.robots, safety_margin);
             }),
             py::arg("robots"), py::arg("safety_margin") = 0.0, doc::init_robots.c_str())
        // The live-link client. Its class comes with the live link; until then only the empty
        // handle can be read or stored.
        .def_property(
            "lumeno",
            [](const Environment& environment) -> py::object {
                // An unset client reads as None, which is the only value this getter can return.
                if (!environment.lumeno) return py::none();
                // Reading a client that is set raises TypeError, because no Python class for it is
                // registered in this module.
                throw py::type_error("Unregistered type : kestro::Lumeno");
            },
            [](Environment& environment, const py::object& value) {
                // Any value other than None is refused, so the setter can only clear the handle.
                if (!value.is_none()) throw py::type_error("lumeno: a Lumeno client or None is expected");
                environment.lumeno.reset();
            })
        .def_property("safety_margin", &Environment::safety_margin, &Environment::set_safety_margin,
                      doc::safety_margin);
}

// Robot and waypoint lookups, each bound directly to the Environment method of the same name.
void def_robots_and_waypoints(EnvironmentClass& cls) {
    namespace doc = kestro::bindings::docs::environment;
    // The empty-name default asks for the single robot; per its doc text, a name the environment
    // does not hold makes the call throw.
    cls.def("get_robot", &Environment::get_robot, py::arg("name") = "", doc::get_robot.c_str())
        .def("get_robots", &Environment::get_robots, doc::get_robots.c_str())
        .def("get_waypoint", &Environment::get_waypoint, py::arg("name"), doc::get_waypoint.c_str())
        .def("get_waypoint_by_tag", &Environment::get_waypoint_by_tag, py::arg("tag"), doc::get_waypoint_by_tag.c_str())
        .def("get_waypoints_by_tag", &Environment::get_waypoints_by_tag, py::arg("tag"),
             doc::get_waypoints_by_tag.c_str())
        .def("get_waypoints", &Environment::get_waypoints, doc::get_waypoints.c_str());
}

// Obstacle lookup, the full add_obstacle overload set and removal.
void def_obstacles(EnvironmentClass& cls) {
    namespace doc = kestro::bindings::docs::environment;
    cls.def("get_obstacle", &Environment::get_obstacle, py::arg("name"), doc::get_obstacle.c_str())
        .def("get_obstacles_by_tag", &Environment::get_obstacles_by_tag, py::arg("tag"),
             doc::get_obstacles_by_tag.c_str())
        .def("get_obstacles", &Environment::get_obstacles, doc::get_obstacles.c_str())
        .def("add_obstacle",
             static_cast<std::shared_ptr<Obstacle> (Environment::*)(std::shared_ptr<Obstacle>)>(
                 &Environment::add_obstacle),
             py::arg("obstacle").none(false), doc::add_obstacle.c_str());
    // The unnamed shape overloads follow the handle overload, and pybind11 tries overloads in
    // registration order, so an Obstacle handle is matched before any shape.
    def_add_shape<kestro::Box>(cls, doc::add_box, doc::box_param);
    def_add_shape<kestro::Capsule>(cls, doc::add_capsule, doc::capsule_param);
    def_add_shape<kestro::Cylinder>(cls, doc::add_cylinder, doc::cylinder_param);
    def_add_shape<kestro::DepthMap>(cls, doc::add_depth_map, doc::depth_map_param);
    def_add_shape<kestro::MeshFile>(cls, doc::add_mesh_file, doc::mesh_file_param);
    def_add_shape<kestro::PointCloud>(cls, doc::add_point_cloud, doc::point_cloud_param);
    def_add_shape<kestro::Sphere>(cls, doc::add_sphere, doc::sphere_param);
    // The named variants come next, one per shape type, for fourteen shape overloads plus the
    // handle overload.
    def_add_named_shape<kestro::Box>(cls, doc::add_named_box, doc::box_param);
    def_add_named_shape<kestro::Capsule>(cls, doc::add_named_capsule, doc::capsule_param);
    def_add_named_shape<kestro::Cylinder>(cls, doc::add_named_cylinder, doc::cylinder_param);
    def_add_named_shape<kestro::DepthMap>(cls, doc::add_named_depth_map, doc::depth_map_param);
    def_add_named_shape<kestro::MeshFile>(cls, doc::add_named_mesh_file, doc::mesh_file_param);
    def_add_named_shape<kestro::PointCloud>(cls, doc::add_named_point_cloud, doc::point_cloud_param);
    def_add_named_shape<kestro::Sphere>(cls, doc::add_named_sphere, doc::sphere_param);
    // Removal by handle is registered before removal by name, and the handle form refuses None.
    cls.def("remove_obstacle",
            static_cast<void (Environment::*)(const std::shared_ptr<Obstacle>&)>(&Environment::remove_obstacle),
            py::arg("obstacle").none(false), doc::remove_obstacle.c_str())
        .def("remove_obstacle", static_cast<void (Environment::*)(const std::string&)>(&Environment::remove_obstacle),
             py::arg("name"), doc::remove_obstacle_name.c_str())
        .def("remove_obstacles_by_tag", &Environment::remove_obstacles_by_tag, py::arg("tag"), "");
}

// Registers collision-model refreshes, point-cloud carving and joint-position updates.
void def_updates(EnvironmentClass& cls) {
    namespace doc = kestro::bindings::docs::environment;
    // The default None reaches the method as an empty handle, which the doc text says selects the
    // default robot.
    cls.def("update_robot", &Environment::update_robot, py::arg("robot") = py::none(), doc::update_robot.c_str())
        .def("update_fixed_obstacles", &Environment::update_fixed_obstacles,
             "Updates all fixed obstacles for the internal collision checking. This\n"
             "should be called after changing e.g. the position or size of an\n"
             "obstacle.")
        .def("update_depth_map", &Environment::update_depth_map, py::arg("obstacle").none(false),
             doc::update_depth_map.c_str())
        .def("update_point_cloud", &Environment::update_point_cloud, py::arg("obstacle").none(false),
             doc::update_point_cloud.c_str())
        .def_static(
            "carve_point_cloud",
            [](const std::shared_ptr<Obstacle>& point_cloud, const std::shared_ptr<Obstacle>& obstacle) {
                // The library may replace the handle it is given; that never reaches Python.
                std::shared_ptr<Obstacle> handle = point_cloud;
                // Only the local copy can be rebound, so the Python point-cloud object keeps its
                // identity; the collision model stays stale until update_point_cloud runs.
                Environment::carve_point_cloud(handle, obstacle);
            },
            py::arg("point_cloud").none(false), py::arg("obstacle").none(false), doc::carve_point_cloud.c_str())
        .def("update_joint_position", &Environment::update_joint_position, py::arg("robot").none(false),
             py::arg("joint_position"), doc::update_joint_position.c_str());
}

// Registers the six check_collision overloads, the nearby collision-free search and the camera
// lookup.
void def_queries(EnvironmentClass& cls) {
    namespace doc = kestro::bindings::docs::environment;
    using ReferenceConfig = std::optional<Values>;
    // Overloads naming a robot come first, and each refuses None; the later ones check the
    // environment's own robot. A reference_config of None reaches the library as an empty
    // optional.
    cls.def("check_collision",
            static_cast<bool (Environment::*)(const RobotHandle&, const Values&) const>(&Environment::check_collision),
            py::arg("robot").none(false), py::arg("joint_position"), doc::check_collision.c_str())
        .def("check_collision", static_cast<bool (Environment::*)(const Values&) const>(&Environment::check_collision),
             py::arg("joint_position"), doc::check_collision_joint_position.c_str())
        .def("check_collision",
             static_cast<bool (Environment::*)(const RobotHandle&, const kestro::CartesianWaypoint&) const>(
                 &Environment::check_collision),
             py::arg("robot").none(false), py::arg("waypoint"), doc::check_collision_robot_waypoint.c_str())
        .def("check_collision",
             static_cast<bool (Environment::*)(const RobotHandle&, const kestro::Frame&, const ReferenceConfig&) const>(
                 &Environment::check_collision),
             py::arg("robot").none(false), py::arg("tcp"), py::arg("reference_config") = py::none(),
             doc::check_collision_robot_tcp_reference_config.c_str())
        .def("check_collision",
             static_cast<bool (Environment::*)(const kestro::CartesianWaypoint&) const>(&Environment::check_collision),
             py::arg("waypoint"), doc::check_collision_waypoint.c_str())
        .def("check_collision",
             static_cast<bool (Environment::*)(const kestro::Frame&, const ReferenceConfig&) const>(
                 &Environment::check_collision),
             py::arg("tcp"), py::arg("reference_config") = py::none(),
             doc::check_collision_tcp_reference_config.c_str())
        .def("get_collision_free_joint_position_nearby", &Environment::get_collision_free_joint_position_nearby,
             py::arg("joint_position"), py::arg("robot") = py::none(),
             doc::get_collision_free_joint_position_nearby.c_str())
        .def("get_camera", &Environment::get_camera, py::arg("name") = "", doc::get_camera.c_str());
}

}  // namespace

// Creates the Python Environment class, held by shared_ptr, and fills it group by group; within a
// group, registration order decides which overload pybind11 tries first.
void kestro::bindings::init_environment_bindings(py::module_& module) {
    EnvironmentClass cls(module, "Environment", "");
    def_construction(cls);
    def_robots_and_waypoints(cls);
    def_obstacles(cls);
    def_updates(cls);
    def_queries(cls);
}
