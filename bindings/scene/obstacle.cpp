// Obstacle: a scene element with one collision geometry, and the conversions of shapes into it.
#include "bindings/common/common.hpp"

#include "bindings/common/frame_default.hpp"
#include "bindings/common/pickling.hpp"
#include "kestro/scene/obstacle.hpp"
#include "kestro/robots/robot.hpp"
#include "bindings/scene/scene.hpp"

namespace {

using kestro::Obstacle;
using Tags = std::vector<std::string>;
using ObstacleClass = py::class_<Obstacle, kestro::Element, std::shared_ptr<Obstacle>>;

// The shapes an obstacle can be built from, in the order their overloads are tried; `Convex`
// and lists of it only arrive through `collision`, a state or the library.
template <typename... Shapes>
struct ShapeList {};
using ConstructibleShapes = ShapeList<kestro::Box, kestro::Capsule, kestro::Cylinder, kestro::DepthMap,
                                      kestro::MeshFile, kestro::PointCloud, kestro::Sphere>;

// Every overload makes its own default objects once, here.
template <typename... Shapes>
void def_unnamed_constructors(ObstacleClass& cls, ShapeList<Shapes...>) {
    (cls.def(py::init<const Shapes&, const kestro::Frame&, const std::string&, float, const Tags&>(),
             py::arg("collision"), make_frame_default_arg(py::arg("origin"), kestro::Frame::Identity()),
             py::arg("color") = "000000", py::arg("safety_margin") = 0.0, py::arg("tags") = py::list()),
     ...);
}

template <typename... Shapes>
void def_named_constructors(ObstacleClass& cls, ShapeList<Shapes...>) {
    (cls.def(py::init<const std::string&, const Shapes&, const kestro::Frame&, const std::string&, float,
                      const Tags&>(),
             py::arg("name"), py::arg("collision"), make_frame_default_arg(py::arg("origin"), kestro::Frame::Identity()),
             py::arg("color") = "000000", py::arg("safety_margin") = 0.0, py::arg("tags") = py::list()),
     ...);
}

template <typename... Shapes>
void def_conversions(ShapeList<Shapes...>) {
    (py::implicitly_convertible<Shapes, Obstacle>(), ...);
}

}  // namespace

namespace kestro::bindings {

void init_obstacle_bindings(py::module_& module) {
    ObstacleClass cls(module, "Obstacle", "");
    def_unnamed_constructors(cls, ConstructibleShapes{});
    def_named_constructors(cls, ConstructibleShapes{});
    cls.def_readwrite("color", &Obstacle::color,
                      "The hex-string representation of the obstacle\u2019s color, without the\n"
                      "leading #.\n\n"
                      "This string defines the color of the obstacle for visualization\n"
                      "purposes, formatted as a hex code (e.g., \"FF5733\" for orange).")
        // Read as a new object each time, never a view into the variant: another geometry
        // assigned later would leave such a view pointing at storage of another type.
        .def_property(
            "collision", [](const Obstacle& obstacle) { return obstacle.collision; },
            [](Obstacle& obstacle, kestro::ObstacleGeometry collision) { obstacle.collision = std::move(collision); },
            "The object for collision checking (and/or visualization).\n\n"
            "This variant holds the geometric representation of the obstacle. It\n"
            "can be any of the supported shapes, including Box, Capsule, Convex,\n"
            "ConvexVector, Cylinder, DepthMap, PointCloud or Sphere.")
        .def_readwrite("for_visual", &Obstacle::for_visual,
                       "Whether this obstacle is used for visualization.\n\n"
                       "If true, the obstacle will be rendered in the environment's\n"
                       "visualization in Lumeno. By default, this is set to true.")
        .def_readwrite("for_collision", &Obstacle::for_collision,
                       "Whether this obstacle is used for collision checking.\n\n"
                       "If true, the obstacle will be considered in collision detection\n"
                       "calculations. By default, this is set to true.")
        .def_readwrite("safety_margin", &Obstacle::safety_margin,
                       "An additional obstacle-specific safety margin for collision checking\n"
                       "(on top of the environment's global safety margin).\n\n"
                       "This margin adds an extra buffer around the obstacle during collision\n"
                       "detection. It is specific to this obstacle and is added on top of any\n"
                       "global safety margins.")
        // A shared owner of the robot, taken while it still exists: the Python object keeps
        // the robot alive and passes on wherever a robot is expected. An empty link reads None
        // without consulting the robot class, which is registered only after this one.
        .def_property_readonly("robot",
                               [](const Obstacle& obstacle) -> std::optional<std::shared_ptr<kestro::Robot>> {
                                   if (auto robot = obstacle.robot.lock()) {
                                       return robot;
                                   }
                                   return std::nullopt;
                               })
        .def("with_origin", &Obstacle::with_origin, py::arg("origin"),
             "Clone the current obstacle and set the new origin.\n\n"
             "Creates a copy of the current obstacle and updates its origin to the\n"
             "provided frame. This function is useful for creating modified versions\n"
             "of an obstacle without altering the original object.\n\n"
             "Parameter ``origin``:\n"
             "    The new pose (origin) for the cloned obstacle.\n\n"
             "Returns:\n"
             "    Obstacle A new Obstacle instance with the updated origin.")
        .def("with_name", &Obstacle::with_name, py::arg("name"),
             "Clone the current obstacle and update some parameters.\n\n"
             "Creates a copy of the current obstacle and updates its name. This\n"
             "function is useful for creating modified versions of an obstacle\n"
             "without altering the original object.\n\n"
             "Parameter ``name``:\n"
             "    The new name for the cloned obstacle.\n\n"
             "Returns:\n"
             "    Obstacle A new Obstacle instance with the updated name.")
        .def(py::pickle(
            [](const Obstacle& obstacle) {
                return py::make_tuple(obstacle.name, obstacle.color, state_copy(obstacle.collision),
                                      state_copy(obstacle.origin), obstacle.for_visual, obstacle.for_collision,
                                      obstacle.safety_margin);
            },
            [](const py::tuple& state) {
                // Tags and the robot link are not part of the state.
                Obstacle obstacle;
                obstacle.name = state_item<std::string>(state, 0);
                obstacle.color = state_item<std::string>(state, 1);
                obstacle.collision = state_item<kestro::ObstacleGeometry>(state, 2);
                obstacle.origin = state_item<kestro::Frame>(state, 3);
                obstacle.for_visual = state_item<bool>(state, 4);
                obstacle.for_collision = state_item<bool>(state, 5);
                obstacle.safety_margin = static_cast<float>(state_item<double>(state, 6));
                return obstacle;
            }));
    def_conversions(ConstructibleShapes{});
}

}  // namespace kestro::bindings
