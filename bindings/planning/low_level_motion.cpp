// LowLevelMotion: a joint-space motion between waypoints, without collision checks.
#include "bindings/common/common.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bindings/planning/motion_docs.hpp"
#include "bindings/planning/planning.hpp"
#include "kestro/motion/motions.hpp"

// Registers LowLevelMotion, its three nested enumerations, four constructors and its fields. The
// robot can be given only at construction, because the robot property below has no setter.
void kestro::bindings::init_low_level_motion_bindings(py::module_& module) {
    using kestro::LowLevelMotion;
    using RobotHandle = std::shared_ptr<kestro::Robot>;
    using Positions = std::vector<std::vector<double>>;
    namespace doc = docs::low_level_motion;
    // The shared_ptr holder lets a motion made in Python be handed to C++ code that takes a
    // shared_ptr<LowLevelMotion> without copying the motion.
    py::class_<LowLevelMotion, std::shared_ptr<LowLevelMotion>> cls(module, "LowLevelMotion", doc::cls);

    using ControlInterface = LowLevelMotion::ControlInterface;
    using Synchronization = LowLevelMotion::Synchronization;
    using DurationDiscretization = LowLevelMotion::DurationDiscretization;
    // Scoping the enumeration to cls makes Python name it LowLevelMotion.ControlInterface.
    // export_values also puts each value on LowLevelMotion itself, for example
    // LowLevelMotion.Velocity.
    py::enum_<ControlInterface>(cls, "ControlInterface", doc::control_interface_enum)
        .value("Position", ControlInterface::Position, doc::position)
        .value("Velocity", ControlInterface::Velocity, doc::velocity)
        .export_values();
    // export_values places these values in the same class scope as the values of the other two
    // enumerations, so the value names of all three share one namespace.
    py::enum_<Synchronization>(cls, "Synchronization", doc::synchronization_enum)
        .value("Phase", Synchronization::Phase, doc::phase)
        .value("Time", Synchronization::Time, doc::time)
        .value("TimeIfNecessary", Synchronization::TimeIfNecessary, doc::time_if_necessary)
        .value("None", Synchronization::None, doc::none)
        .export_values();
    py::enum_<DurationDiscretization>(cls, "DurationDiscretization", doc::duration_discretization_enum)
        .value("Continuous", DurationDiscretization::Continuous, doc::continuous)
        .value("Discrete", DurationDiscretization::Discrete, doc::discrete)
        .export_values();

    // Overloads are tried in this order, first without and then with implicit conversions. With
    // one positional argument the type decides: a robot matches the first form, which names the
    // motion "", while a str fails the robot caster and falls through to the second form, which
    // takes no robot.
    cls.def(py::init([](RobotHandle robot) { return LowLevelMotion("", std::move(robot)); }), py::arg("robot"),
            doc::init_robot)
        .def(py::init<const std::string&>(), py::arg("name"), doc::init_name)
        .def(py::init<const std::string&, RobotHandle>(), py::arg("name"), py::arg("robot"), doc::init_name_robot)
        .def(py::init<>(), doc::init_default);

    // Fields exposed through getter lambdas return copies. Appending to m.intermediate_positions
    // changes only the returned list, so the whole list must be assigned back. minimum_duration
    // accepts None as well as a number.
    cls.def_readwrite("name", &LowLevelMotion::name, doc::name)
        .def_property_readonly(
            "robot", [](const LowLevelMotion& m) { return m.robot; }, doc::robot)
        // Views into the motion: the waypoints and the enumeration values follow later writes.
        .def_readwrite("start", &LowLevelMotion::start, doc::start)
        .def_readwrite("goal", &LowLevelMotion::goal, doc::goal)
        .def_property(
            "intermediate_positions", [](const LowLevelMotion& m) { return m.intermediate_positions; },
            [](LowLevelMotion& m, Positions positions) { m.intermediate_positions = std::move(positions); },
            doc::intermediate_positions)
        .def_property(
            "minimum_duration", [](const LowLevelMotion& m) { return m.minimum_duration; },
            [](LowLevelMotion& m, std::optional<double> duration) { m.minimum_duration = duration; },
            doc::minimum_duration)
        .def_readwrite("control_interface", &LowLevelMotion::control_interface, doc::control_interface)
        .def_readwrite("synchronization", &LowLevelMotion::synchronization, doc::synchronization)
        .def_readwrite("duration_discretization", &LowLevelMotion::duration_discretization,
                       doc::duration_discretization);
}
