// Obstacle: a scene element with one collision geometry, and the conversions of shapes into it.
#include "bindings/common/common.hpp"

#include "bindings/common/frame_default.hpp"
#include "bindings/common/pickling.hpp"
#include "bindings/scene/scene.hpp"
#include "bindings/scene/scene_docs.hpp"
#include "kestro/robots/robot.hpp"
#include "kestro/scene/obstacle.hpp"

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
    (cls.def(
         py::init<const std::string&, const Shapes&, const kestro::Frame&, const std::string&, float, const Tags&>(),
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
    cls.def_readwrite("color", &Obstacle::color, docs::obstacle::color)
        // Read as a new object each time, never a view into the variant: another geometry
        // assigned later would leave such a view pointing at storage of another type.
        .def_property(
            "collision", [](const Obstacle& obstacle) { return obstacle.collision; },
            [](Obstacle& obstacle, kestro::ObstacleGeometry collision) { obstacle.collision = std::move(collision); },
            docs::obstacle::collision)
        .def_readwrite("for_visual", &Obstacle::for_visual, docs::obstacle::for_visual)
        .def_readwrite("for_collision", &Obstacle::for_collision, docs::obstacle::for_collision)
        .def_readwrite("safety_margin", &Obstacle::safety_margin, docs::obstacle::safety_margin)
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
        .def("with_origin", &Obstacle::with_origin, py::arg("origin"), docs::obstacle::with_origin)
        .def("with_name", &Obstacle::with_name, py::arg("name"), docs::obstacle::with_name)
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
