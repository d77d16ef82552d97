// Lumeno, its nested Action and Events, and CameraStream. The client and every action builder
// live in the library; this file only converts arguments and picks defaults.
#include "bindings/lumeno/lumeno.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "bindings/lumeno/lumeno_docs.hpp"
#include "kestro/environment/environment.hpp"
#include "kestro/lumeno/lumeno.hpp"
#include "kestro/lumeno/lumeno_sync.hpp"
#include "kestro/robots/camera.hpp"
#include "kestro/robots/robot.hpp"

namespace {

namespace text = kestro::bindings::docs::lumeno;
using kestro::Lumeno;
using kestro::Obstacle;
using kestro::Robot;
using Action = Lumeno::Action;
using Events = Lumeno::Events;
using RobotPtr = std::shared_ptr<Robot>;
using ObstacleOpt = std::optional<Obstacle>;
using Rows = std::vector<std::vector<double>>;

// Doc of a Lumeno command method: the summary, a blank line, then the shared parameter blocks; no
// Returns block is added.
std::string method_doc(const text::Command& command) {
    return std::string(command.summary) + "\n\n" + command.parameters;
}

// Doc of the Lumeno.Events twin: events_summary, the parameter blocks, then a Returns block
// completing "The action to " with the returns phrase. Both pointers are turned into strings, so a
// Command with a null events_summary or returns must never reach this.
std::string static_doc(const text::Command& command) {
    return std::string(command.events_summary) + "\n\n" + command.parameters + "\n\nReturns:\n    The action to " +
           command.returns;
}

// The builders that Lumeno.Events offers as static methods and Lumeno runs at once, through
// define(name, doc, builder, args...); define.client_only(...) for the one without a static twin.
template <typename Define>
void define_commands(Define&& define) {
    // Every extra after the builder goes unchanged to both DefineStatic and DefineRun, so a
    // default written here shows up in the static twin and the client method alike; a None robot
    // default lets Python omit the robot.
    define("set_joint_position", text::set_joint_position, &kestro::build_set_joint_position_action,
           py::arg("joint_position"), py::arg("robot") = py::none());
    define("set_end_effector", text::set_end_effector, &kestro::build_set_end_effector_action, py::arg("obstacle"),
           py::arg("robot") = py::none());
    define("set_item", text::set_item, &kestro::build_set_item_action, py::arg("obstacle"),
           py::arg("robot") = py::none());
    define("set_material", text::set_material, &kestro::build_set_material_action, py::arg("material"),
           py::arg("robot") = py::none());
    // none(false) makes pybind11 reject None for robot rather than hand the builder an empty
    // pointer.
    define("add_robot", text::add_robot, &kestro::build_add_robot_action, py::arg("robot").none(false));
    define("add_robot_path", text::add_robot_path, &kestro::build_add_robot_path_action, py::arg("points"),
           py::arg("robot") = py::none(), py::arg("name") = "", py::arg("color") = "", py::arg("stroke") = -1.0f,
           py::arg("arrow_size") = 1.0f);
    define("remove_robot_path", text::remove_robot_path, &kestro::build_remove_robot_path_action, py::arg("robot"),
           py::arg("name"));
    define("add_obstacle", text::add_obstacle, &kestro::build_add_obstacle_action, py::arg("obstacle"));
    define("add_waypoint", text::add_waypoint, &kestro::build_add_waypoint_action, py::arg("point"));
    define("update_obstacle", text::update_obstacle, &kestro::build_update_obstacle_action, py::arg("obstacle"));
    define("remove_obstacle", text::remove_obstacle, &kestro::build_remove_obstacle_action, py::arg("obstacle"));
    define("remove_by_name", text::remove_by_name, &kestro::build_remove_by_name_action, py::arg("name"));
    define("remove_by_tag", text::remove_by_tag, &kestro::build_remove_by_tag_action, py::arg("tag"));
    define("set_io_signal", text::set_io_signal, &kestro::build_set_io_signal_action, py::arg("name"), py::arg("value"),
           py::arg("robot") = py::none());
    define("set_camera_image_encoded", text::set_camera_image_encoded, &kestro::build_set_camera_image_action,
           py::arg("image"), py::arg("camera"));
    define("set_camera_depth_map", text::set_camera_depth_map, &kestro::build_set_camera_depth_map_action,
           py::arg("depths"), py::arg("x"), py::arg("y"), py::arg("camera") = py::none());
    // Registered only on Lumeno: DefineStatic ignores client_only, which keeps its Command's null
    // events_summary and returns away from static_doc.
    define.client_only("set_camera_point_cloud", text::set_camera_point_cloud,
                       &kestro::build_set_camera_point_cloud_action, py::arg("points"), py::arg("camera") = py::none());
    define("add_camera", text::add_camera, &kestro::build_add_camera_action, py::arg("camera").none(false));
    define("update_camera", text::update_camera, &kestro::build_update_camera_action, py::arg("camera").none(false));
    define("remove_camera", text::remove_camera, &kestro::build_remove_camera_action, py::arg("camera").none(false));
}

// Lumeno.Events: a static builder per command; nothing is sent.
struct DefineStatic {
    // The Events class being filled; held by reference, so this functor must not outlive the
    // py::class_ in init_lumeno_bindings.
    py::class_<Events>& cls;

    // Args is deduced from the builder pointer's own type, so each builder must be a single
    // function returning Action.
    template <typename... Args, typename... Extra>
    void operator()(const char* name, const text::Command& command, Action (*builder)(Args...),
                    Extra&&... extra) const {
        cls.def_static(name, builder, std::forward<Extra>(extra)..., static_doc(command).c_str());
    }

    // Commands without an Events twin get no static method.
    template <typename... Args, typename... Extra>
    void client_only(const char*, const text::Command&, Action (*)(Args...), Extra&&...) const {}
};

// Lumeno: the same builder, run on the client at once.
struct DefineRun {
    py::class_<Lumeno, std::shared_ptr<Lumeno>>& cls;

    template <typename... Args, typename... Extra>
    void operator()(const char* name, const text::Command& command, Action (*builder)(Args...),
                    Extra&&... extra) const {
        // The lambda takes the client and the builder's own parameter types, so pybind11 converts
        // arguments exactly as for the static twin, then hands the built Action to run_action and
        // returns its result.
        cls.def(
            name,
            [builder](const Lumeno& lumeno, Args... args) {
                // Args are the builder's parameter types, so forwarding moves by-value copies into
                // the builder instead of copying them again.
                return lumeno.run_action(builder(std::forward<Args>(args)...));
            },
            std::forward<Extra>(extra)..., method_doc(command).c_str());
    }

    // On the client a client_only command is defined like any other.
    template <typename... Args, typename... Extra>
    void client_only(const char* name, const text::Command& command, Action (*builder)(Args...),
                     Extra&&... extra) const {
        (*this)(name, command, builder, std::forward<Extra>(extra)...);
    }
};

}  // namespace

void kestro::bindings::init_lumeno_bindings(py::module_& module) {
    // export_values also puts Color and Depth at module scope, next to CameraStream.
    py::enum_<kestro::CameraStream>(module, "CameraStream", text::camera_stream)
        .value("Color", kestro::CameraStream::Color, "")
        .value("Depth", kestro::CameraStream::Depth, "")
        .export_values();

    // Lumeno and its nested classes are registered before any method, so Action and Events exist
    // when signatures and the Events default below are converted.
    py::class_<Lumeno, std::shared_ptr<Lumeno>> lumeno(module, "Lumeno", "");
    py::class_<Action>(lumeno, "Action", text::action);
    py::class_<Events> events(lumeno, "Events", text::events);

    // Uses the class doc text for the constructor as well.
    events.def(py::init<>(), text::events);
    define_commands(DefineStatic{events});
    // Lets Python write events[time] = action; each assignment calls add with that time and
    // action.
    events.def("__setitem__", [](Events& self, double time, const Action& action) { self.add(time, action); });

    // One empty container per run member, made once: the library only reads it.
    const auto default_events = [] { return py::arg_v("events", Events(), "Lumeno.Events()"); };

    // Constructor arguments run auto_sync, auto_connect, timeout; reconnect takes its own timeout
    // with the same 3.0 default.
    lumeno
        .def(py::init<bool, bool, double>(), py::arg("auto_sync") = true, py::arg("auto_connect") = true,
             py::arg("timeout") = 3.0, text::init)
        .def("reconnect", &Lumeno::reconnect, py::arg("timeout") = 3.0, text::reconnect)
        .def_readwrite("port", &Lumeno::port, text::port)
        .def_readwrite("speedup", &Lumeno::speedup, text::speedup)
        .def_property_readonly("is_connected", &Lumeno::is_connected, text::is_connected);
    // The command methods are added between the fields and the run methods, so they keep that
    // place among the members.
    define_commands(DefineRun{lumeno});
    // The three trajectory-style run methods share default_events; run_events takes its events
    // argument without a default.
    lumeno.def("run_action", &Lumeno::run_action, py::arg("action"), text::run_action)
        .def("run_trajectory", &Lumeno::run_trajectory, py::arg("trajectory"), default_events(),
             py::arg("loop_forever") = false, py::arg("robot") = py::none(), text::run_trajectory)
        .def("run_path_command", &Lumeno::run_path_command, py::arg("path_command"), py::arg("duration"),
             default_events(), py::arg("loop_forever") = false, py::arg("robot") = py::none(), text::run_path_command)
        .def("run_trajectories", &Lumeno::run_trajectories, py::arg("trajectories"), default_events(),
             py::arg("loop_forever") = false, text::run_trajectories)
        .def("run_events", &Lumeno::run_events, py::arg("events"), text::run_events)
        .def("get_joint_position", &Lumeno::get_joint_position, py::arg("robot") = py::none(), text::get_joint_position)
        .def("get_camera_image_encoded", &Lumeno::get_camera_image_encoded, py::arg("stream"),
             py::arg("camera") = py::none(), text::get_camera_image_encoded)
        .def("reset", &Lumeno::reset, text::reset);

    // Environment.lumeno was registered before this class existed, so it could hold no client;
    // now it can. Replacing the property keeps its place among the members.
    py::class_<kestro::Environment, std::shared_ptr<kestro::Environment>> environment = module.attr("Environment");
    // Getter returns the held client; the setter takes the environment as a shared_ptr so that it
    // can pass the whole environment on to mirror_arms.
    environment.def_property(
        "lumeno", [](const kestro::Environment& self) { return self.lumeno; },
        [](const std::shared_ptr<kestro::Environment>& self, std::shared_ptr<Lumeno> client) {
            self->lumeno = std::move(client);
            // Runs after the assignment, so mirror_arms receives the environment already holding
            // the new client.
            kestro::lumeno_sync::mirror_arms(self);
        });
}
