// Environment: robots, obstacles, waypoints and cameras of a planning scene, and its collision
// queries.
#include "bindings/common/common.hpp"

#include <set>

#include "bindings/common/frame_default.hpp"
#include "kestro/environment/environment.hpp"
#include "kestro/robots/robot.hpp"
#include "bindings/robots/robots.hpp"

namespace {

using kestro::Environment;
using kestro::Obstacle;
using kestro::Robot;
using RobotHandle = std::shared_ptr<Robot>;
using Values = std::vector<double>;

// A set of robots in which every element is a robot: the standard set caster loads elements
// with conversion, which would let None through as an empty handle.
struct RobotSet {
    std::set<RobotHandle> robots;
};

}  // namespace

namespace pybind11::detail {
template <>
struct type_caster<RobotSet> {
    using Base = set_caster<std::set<RobotHandle>, RobotHandle>;
    PYBIND11_TYPE_CASTER(RobotSet, Base::name);
    bool load(handle src, bool convert) {
        if (!isinstance<anyset>(src)) return false;
        for (handle element : reinterpret_borrow<anyset>(src)) {
            if (element.is_none()) return false;
        }
        Base base;
        if (!base.load(src, convert)) return false;
        value.robots = std::move(static_cast<std::set<RobotHandle>&>(base));
        return true;
    }
};
}  // namespace pybind11::detail

namespace docs::environment {

// "Parameter ``name``:" blocks and a "Returns:" block, in the module's one docstring form.
std::string text(const std::string& summary, std::initializer_list<std::pair<const char*, const char*>> parameters,
                 const char* returns = nullptr) {
    std::string out = summary;
    for (const auto& [name, doc] : parameters) {
        out += std::string("\n\nParameter ``") + name + "``:\n    " + doc;
    }
    if (returns != nullptr) out += std::string("\n\nReturns:\n    ") + returns;
    return out;
}

constexpr const char* robot = "The robot";
constexpr const char* joint_position = "The joint position of the robot [rad]";
constexpr const char* margin = "The global safety margin for collision checking [m]";
constexpr const char* name_param = "The name to assign to the obstacle.";
constexpr const char* origin_param = "The initial pose of the obstacle in the environment (default:\n    Frame::Identity()).";
constexpr const char* color_param = "The color of the obstacle in hexadecimal format (default:\n    \"000000\").";
constexpr const char* margin_param = "The safety margin around the obstacle (default: 0.0).";
constexpr const char* added = "A shared pointer to the added obstacle.";
constexpr const char* waypoint_param = "The Cartesian waypoint to check the collision for.";
constexpr const char* tcp_param = "The TCP frame to check the collision for.";
constexpr const char* reference_config_param =
    "Optional reference configuration for the inverse kinematics\n    of the end-effector.";

}  // namespace docs::environment

namespace {

using EnvironmentClass = py::class_<Environment, std::shared_ptr<Environment>>;

template <typename Shape>
void def_add_shape(EnvironmentClass& cls, const char* summary, const char* shape_doc) {
    namespace doc = docs::environment;
    const std::string text = doc::text(summary, {{"object", shape_doc}, {"origin", doc::origin_param},
                                                 {"color", doc::color_param}, {"safety_margin", doc::margin_param}},
                                       doc::added);
    cls.def(
        "add_obstacle",
        [](Environment& environment, const Shape& object, const kestro::Frame& origin, const std::string& color,
           float safety_margin) { return environment.add_obstacle(object, origin, color, safety_margin); },
        py::arg("object"), make_frame_default_arg(py::arg("origin"), kestro::Frame::Identity()),
        py::arg("color") = "000000", py::arg("safety_margin") = 0.0, text.c_str());
}

template <typename Shape>
void def_add_named_shape(EnvironmentClass& cls, const char* summary, const char* shape_doc) {
    namespace doc = docs::environment;
    const std::string text =
        doc::text(summary, {{"name", doc::name_param}, {"object", shape_doc}, {"origin", doc::origin_param},
                            {"color", doc::color_param}, {"safety_margin", doc::margin_param}},
                  doc::added);
    cls.def(
        "add_obstacle",
        [](Environment& environment, const std::string& name, const Shape& object, const kestro::Frame& origin,
           const std::string& color,
           float safety_margin) { return environment.add_obstacle(name, object, origin, color, safety_margin); },
        py::arg("name"), py::arg("object"), make_frame_default_arg(py::arg("origin"), kestro::Frame::Identity()),
        py::arg("color") = "000000", py::arg("safety_margin") = 0.0, text.c_str());
}

void def_construction(EnvironmentClass& cls) {
    namespace doc = docs::environment;
    cls.def(py::init([](RobotHandle robot, float safety_margin) {
                return std::make_shared<Environment>(std::move(robot), safety_margin);
            }),
            py::arg("robot").none(false), py::arg("safety_margin") = 0.0,
            doc::text("Create an environment with a controllable robot",
                      {{"robot", "The robot to add to the environment."}, {"safety_margin", doc::margin}})
                .c_str())
        .def(py::init([](const RobotSet& robots, float safety_margin) {
                 return std::make_shared<Environment>(robots.robots, safety_margin);
             }),
             py::arg("robots"), py::arg("safety_margin") = 0.0,
             doc::text("Create an environment with multiple robots",
                       {{"robots", "The robots to add to the environment."}, {"safety_margin", doc::margin}})
                 .c_str())
        // The live-link client. Its class comes with the live link; until then only the empty
        // handle can be read or stored.
        .def_property(
            "lumeno",
            [](const Environment& environment) -> py::object {
                if (!environment.lumeno) return py::none();
                throw py::type_error("Unregistered type : kestro::Lumeno");
            },
            [](Environment& environment, const py::object& value) {
                if (!value.is_none()) throw py::type_error("lumeno: a Lumeno client or None is expected");
                environment.lumeno.reset();
            })
        .def_property("safety_margin", &Environment::safety_margin, &Environment::set_safety_margin,
                      "Environment's global safety margin for collision checking [m]");
}

void def_robots_and_waypoints(EnvironmentClass& cls) {
    namespace doc = docs::environment;
    cls.def("get_robot", &Environment::get_robot, py::arg("name") = "",
            doc::text("Get the robot with the given name from the environment.\n\n"
                      "In case there is only a single robot in the environment, the default\n"
                      "empty name argument will return this robot. Otherwise throws an error\n"
                      "if no robot with the name exists.",
                      {{"name", "The name of the robot to retrieve."}}, "The shared pointer to a robot object.")
                .c_str())
        .def("get_robots", &Environment::get_robots,
             doc::text("Get all robots within the environment", {}, "A vector of shared pointers to the robots.").c_str())
        .def("get_waypoint", &Environment::get_waypoint, py::arg("name"),
             doc::text("Get the waypoint with the given name from the environment. Throws an\nerror if no waypoint "
                       "with the name exists.",
                       {{"name", "The name of the waypoint to retrieve."}}, "The waypoint with the given name.")
                 .c_str())
        .def("get_waypoint_by_tag", &Environment::get_waypoint_by_tag, py::arg("tag"),
             doc::text("Get a waypoint within the environment given a tag. If multiple\nwaypoints have the same "
                       "tag, the first one to be found is returned.",
                       {{"tag", "The tag of the waypoint to retrieve."}}, "An optional waypoint with the given tag.")
                 .c_str())
        .def("get_waypoints_by_tag", &Environment::get_waypoints_by_tag, py::arg("tag"),
             doc::text("Get all waypoints within the environment given a tag.",
                       {{"tag", "The tag of the waypoints to retrieve."}}, "All waypoints with the given tag.")
                 .c_str())
        .def("get_waypoints", &Environment::get_waypoints,
             doc::text("Get all waypoints within the environment", {}, "All waypoints of the environment.").c_str());
}

void def_obstacles(EnvironmentClass& cls) {
    namespace doc = docs::environment;
    cls.def("get_obstacle", &Environment::get_obstacle, py::arg("name"),
            doc::text("Get the obstacle with the given name from the environment. Throws an\nerror if no obstacle "
                      "with the name exists.",
                      {{"name", "The name of the obstacle to retrieve."}}, "The shared pointer to the obstacle.")
                .c_str())
        .def("get_obstacles_by_tag", &Environment::get_obstacles_by_tag, py::arg("tag"),
             doc::text("Get all obstacles within the environment that carry the given tag.",
                       {{"tag", "The tag of the obstacles to retrieve."}},
                       "A vector of shared pointers to the obstacles.")
                 .c_str())
        .def("get_obstacles", &Environment::get_obstacles,
             doc::text("Get all obstacles within the environment", {},
                       "A vector of shared pointers to the obstacles.")
                 .c_str())
        .def("add_obstacle",
             static_cast<std::shared_ptr<Obstacle> (Environment::*)(std::shared_ptr<Obstacle>)>(
                 &Environment::add_obstacle),
             py::arg("obstacle").none(false),
             doc::text("Add an obstacle to the environment (and returns the pointer to it)",
                       {{"obstacle", "The obstacle to add."}}, "A shared pointer to the added obstacle.")
                 .c_str());
    def_add_shape<kestro::Box>(cls, "Add a box-shaped obstacle to the environment", "The box-shaped obstacle to add.");
    def_add_shape<kestro::Capsule>(cls, "Add a capsule-shaped obstacle to the environment",
                                   "The capsule-shaped obstacle to add.");
    def_add_shape<kestro::Cylinder>(cls, "Add a cylinder-shaped obstacle to the environment",
                                    "The cylinder-shaped obstacle to add.");
    def_add_shape<kestro::DepthMap>(cls, "Add a depth map-shaped obstacle to the environment",
                                    "The depth map-shaped obstacle to add.");
    def_add_shape<kestro::MeshFile>(cls, "Add a file obstacle to the environment", "The file obstacle to add.");
    def_add_shape<kestro::PointCloud>(cls, "Add a point cloud obstacle to the environment",
                                      "The point cloud obstacle to add.");
    def_add_shape<kestro::Sphere>(cls, "Add a sphere-shaped obstacle to the environment",
                                  "The sphere-shaped obstacle to add.");
    def_add_named_shape<kestro::Box>(cls, "Add an obstacle with a name to the environment",
                                     "The box-shaped obstacle to add.");
    def_add_named_shape<kestro::Capsule>(cls, "Overload for adding an obstacle with a name and various shapes",
                                         "The capsule-shaped obstacle to add.");
    def_add_named_shape<kestro::Cylinder>(cls, "Add a cylinder-shaped obstacle with a name to the environment",
                                          "The cylinder-shaped obstacle to add.");
    def_add_named_shape<kestro::DepthMap>(cls, "Add a depth map-shaped obstacle with a name to the environment",
                                          "The depth map-shaped obstacle to add.");
    def_add_named_shape<kestro::MeshFile>(cls, "Add a file obstacle with a name to the environment",
                                          "The file obstacle to add.");
    def_add_named_shape<kestro::PointCloud>(cls, "Add a point cloud obstacle with a name to the environment",
                                            "The point cloud obstacle to add.");
    def_add_named_shape<kestro::Sphere>(cls, "Add a sphere-shaped obstacle with a name to the environment",
                                        "The sphere-shaped obstacle to add.");
    cls.def("remove_obstacle",
            static_cast<void (Environment::*)(const std::shared_ptr<Obstacle>&)>(&Environment::remove_obstacle),
            py::arg("obstacle").none(false),
            doc::text("Removes the given obstacle from the environment and from all\ncollision checking.",
                      {{"obstacle", "The obstacle to remove."}})
                .c_str())
        .def("remove_obstacle", static_cast<void (Environment::*)(const std::string&)>(&Environment::remove_obstacle),
             py::arg("name"),
             doc::text("Removes all obstacles with the given name from the environment and\nfrom all collision "
                       "checking.",
                       {{"name", "The name of the obstacle to remove."}})
                 .c_str())
        .def("remove_obstacles_by_tag", &Environment::remove_obstacles_by_tag, py::arg("tag"), "");
}

void def_updates(EnvironmentClass& cls) {
    namespace doc = docs::environment;
    cls.def("update_robot", &Environment::update_robot, py::arg("robot") = py::none(),
            doc::text("Updates the robot's collision model, e.g. after the end effector\nchanged.",
                      {{"robot", "The robot to update the collision model for (the default robot\n    when none is "
                                 "given)."}})
                .c_str())
        .def("update_fixed_obstacles", &Environment::update_fixed_obstacles,
             "Updates all fixed obstacles for the internal collision checking. This\n"
             "should be called after changing e.g. the position or size of an\n"
             "obstacle.")
        .def("update_depth_map", &Environment::update_depth_map, py::arg("obstacle").none(false),
             doc::text("Updates the depth map obstacle for the internal collision checking,\nafter its depths "
                       "matrix changed.",
                       {{"obstacle", "The depth map obstacle to update."}})
                 .c_str())
        .def("update_point_cloud", &Environment::update_point_cloud, py::arg("obstacle").none(false),
             doc::text("Updates the point cloud obstacle for the internal collision checking,\nafter its points "
                       "changed.",
                       {{"obstacle", "The point cloud obstacle to update."}})
                 .c_str())
        .def_static(
            "carve_point_cloud",
            [](const std::shared_ptr<Obstacle>& point_cloud, const std::shared_ptr<Obstacle>& obstacle) {
                // The library may replace the handle it is given; that never reaches Python.
                std::shared_ptr<Obstacle> handle = point_cloud;
                Environment::carve_point_cloud(handle, obstacle);
            },
            py::arg("point_cloud").none(false), py::arg("obstacle").none(false),
            doc::text("Removes all points of the point cloud that are in collision with the\ngiven obstacle. The "
                      "collision model is not updated; call\nupdate_point_cloud afterwards.",
                      {{"point_cloud", "The point cloud obstacle to carve."},
                       {"obstacle", "The obstacle whose geometry (and safety margin) is carved out."}})
                .c_str())
        .def("update_joint_position", &Environment::update_joint_position, py::arg("robot").none(false),
             py::arg("joint_position"),
             doc::text("Updates the joint position of the given robot for the internal\ncollision checking.",
                       {{"robot", "The robot to update the joint position for."},
                        {"joint_position", doc::joint_position}})
                 .c_str());
}

void def_queries(EnvironmentClass& cls) {
    namespace doc = docs::environment;
    using ReferenceConfig = std::optional<Values>;
    const char* in_collision = "Whether the joint position is in collision.";
    const char* reachable = "Whether a collision-free inverse kinematics solution exists.";
    const char* robot_checked = "The robot to check the collision for.";
    const char* cartesian_check =
        "Check if there exists a collision-free inverse kinematics for the\nCartesian position.";
    const char* own_cartesian_check = "Check if there exists a collision-free inverse kinematics for the\nCartesian "
                                      "position of the environment's robot.";
    cls.def("check_collision",
            static_cast<bool (Environment::*)(const RobotHandle&, const Values&) const>(&Environment::check_collision),
            py::arg("robot").none(false), py::arg("joint_position"),
            doc::text("Check if a joint position is in collision.",
                      {{"robot", "The robot to check the joint position for."}, {"joint_position", doc::joint_position}},
                      in_collision)
                .c_str())
        .def("check_collision", static_cast<bool (Environment::*)(const Values&) const>(&Environment::check_collision),
             py::arg("joint_position"),
             doc::text("Check if a joint position of the environment's robot is in collision.",
                       {{"joint_position", doc::joint_position}}, in_collision)
                 .c_str())
        .def("check_collision",
             static_cast<bool (Environment::*)(const RobotHandle&, const kestro::CartesianWaypoint&) const>(
                 &Environment::check_collision),
             py::arg("robot").none(false), py::arg("waypoint"),
             doc::text(cartesian_check, {{"robot", robot_checked}, {"waypoint", doc::waypoint_param}}, reachable)
                 .c_str())
        .def("check_collision",
             static_cast<bool (Environment::*)(const RobotHandle&, const kestro::Frame&, const ReferenceConfig&) const>(
                 &Environment::check_collision),
             py::arg("robot").none(false), py::arg("tcp"), py::arg("reference_config") = py::none(),
             doc::text(cartesian_check,
                       {{"robot", robot_checked}, {"tcp", doc::tcp_param},
                        {"reference_config", doc::reference_config_param}},
                       reachable)
                 .c_str())
        .def("check_collision",
             static_cast<bool (Environment::*)(const kestro::CartesianWaypoint&) const>(&Environment::check_collision),
             py::arg("waypoint"),
             doc::text(own_cartesian_check, {{"waypoint", doc::waypoint_param}}, reachable).c_str())
        .def("check_collision",
             static_cast<bool (Environment::*)(const kestro::Frame&, const ReferenceConfig&) const>(
                 &Environment::check_collision),
             py::arg("tcp"), py::arg("reference_config") = py::none(),
             doc::text(own_cartesian_check,
                       {{"tcp", doc::tcp_param}, {"reference_config", doc::reference_config_param}}, reachable)
                 .c_str())
        .def("get_collision_free_joint_position_nearby", &Environment::get_collision_free_joint_position_nearby,
             py::arg("joint_position"), py::arg("robot") = py::none(),
             doc::text("Calculate a collision free joint position close to the reference\nposition.",
                       {{"joint_position", "The reference joint position [rad]"},
                        {"robot", "The robot to calculate the position for (the default robot when\n    none is "
                                  "given)."}},
                       "A collision-free joint position, or None when none is found.")
                 .c_str())
        .def("get_camera", &Environment::get_camera, py::arg("name") = "",
             doc::text("Get a camera from the environment", {{"name", "Optional parameter to retrieve the camera with "
                                                                      "the given name; the\n    default (empty) name "
                                                                      "retrieves the camera without a name."}},
                       "The camera.")
                 .c_str());
}

}  // namespace

void kestro::bindings::init_environment_bindings(py::module_& module) {
    EnvironmentClass cls(module, "Environment", "");
    def_construction(cls);
    def_robots_and_waypoints(cls);
    def_obstacles(cls);
    def_updates(cls);
    def_queries(cls);
}
