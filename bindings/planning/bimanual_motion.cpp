// MultiRobotLinearSection and BimanualMotion: point-to-point motions of dual-arm robots.
#include "bindings/common/common.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bindings/common/robot_dict.hpp"
#include "bindings/planning/motion_docs.hpp"
#include "bindings/planning/planning.hpp"
#include "kestro/motion/motions.hpp"
#include "kestro/robots/robots.hpp"

namespace {

using kestro::BimanualMotion;
using kestro::LinearSection;
using kestro::MultiRobotLinearSection;
using kestro::MultiRobotPoint;
using kestro::RobotArm;
using kestro::robots::DualArm;

// The dictionary given to MultiRobotLinearSection, ordered by robot identity (the library
// robot's address); the same robot given twice keeps the entry met first.
struct RobotSections {
    std::map<std::shared_ptr<kestro::Robot>, LinearSection> entries;
};

}  // namespace

namespace pybind11::detail {

// Reads a dict of robots to sections and refuses None as a key: an empty robot has no name to
// file its section under.
template <>
struct type_caster<RobotSections> {
    using robot_caster = make_caster<std::shared_ptr<kestro::Robot>>;
    using section_caster = make_caster<LinearSection>;

public:
    PYBIND11_TYPE_CASTER(RobotSections, const_name("dict[") + robot_caster::name + const_name(", ") +
                                            section_caster::name + const_name("]"));

    bool load(handle source, bool convert) {
        RobotSections sections;
        const bool loaded =
            load_robot_dict<LinearSection>(source, convert,
                                           [&](const std::shared_ptr<kestro::Robot>& robot, section_caster& section) {
                                               sections.entries.try_emplace(robot,
                                                                            cast_op<const LinearSection&>(section));
                                           });
        if (!loaded) return false;
        value = std::move(sections);
        return true;
    }
};

}  // namespace pybind11::detail

void kestro::bindings::init_multi_robot_linear_section_bindings(py::module_& module) {
    py::class_<MultiRobotLinearSection>(module, "MultiRobotLinearSection", docs::bimanual_motion::multi_cls)
        .def(py::init([](const RobotSections& sections) {
                 MultiRobotLinearSection map;
                 // One section per name; of robots sharing a name, the first in identity order
                 // supplies it, whatever the order of the dictionary.
                 for (const auto& [robot, section] : sections.entries) map.try_emplace(robot->name, section);
                 return map;
             }),
             py::arg("map"));
    py::implicitly_convertible<RobotSections, MultiRobotLinearSection>();
}

void kestro::bindings::init_bimanual_motion_bindings(py::module_& module) {
    namespace doc = docs::bimanual_motion;
    using ArmHandle = std::shared_ptr<RobotArm>;
    using DualArmHandle = std::shared_ptr<DualArm>;
    using Sections = std::optional<MultiRobotLinearSection>;
    py::class_<BimanualMotion, std::shared_ptr<BimanualMotion>> cls(module, "BimanualMotion", doc::cls);

    // Two arms make a new dual-arm robot, so both are required; a dual-arm robot of None passes
    // an empty robot (converting pass only).
    const auto from_arms = [](const std::string& name, ArmHandle left, ArmHandle right, const MultiRobotPoint& start,
                              const MultiRobotPoint& goal) {
        return BimanualMotion(name, std::make_shared<DualArm>(std::move(left), std::move(right)), start, goal);
    };
    cls.def(py::init([from_arms](ArmHandle left, ArmHandle right, const MultiRobotPoint& start,
                                 const MultiRobotPoint& goal) { return from_arms("", left, right, start, goal); }),
            py::arg("arm_left").none(false), py::arg("arm_right").none(false), py::arg("start"), py::arg("goal"),
            doc::init_arms)
        .def(py::init(from_arms), py::arg("name"), py::arg("arm_left").none(false), py::arg("arm_right").none(false),
             py::arg("start"), py::arg("goal"), doc::init_name_arms)
        .def(py::init([](DualArmHandle robot, const MultiRobotPoint& start, const MultiRobotPoint& goal) {
                 return BimanualMotion("", std::move(robot), start, goal);
             }),
             py::arg("robot"), py::arg("start"), py::arg("goal"), doc::init_robot)
        .def(py::init<const std::string&, DualArmHandle, const MultiRobotPoint&, const MultiRobotPoint&>(),
             py::arg("name"), py::arg("robot"), py::arg("start"), py::arg("goal"), doc::init_name_robot);

    cls.def_readwrite("name", &BimanualMotion::name, doc::name)
        .def_property_readonly(
            "robot", [](const BimanualMotion& m) { return m.robot; }, doc::robot)
        // Views into the motion.
        .def_readwrite("start", &BimanualMotion::start, doc::start)
        .def_readwrite("goal", &BimanualMotion::goal, doc::goal)
        .def_readwrite("is_coordinated", &BimanualMotion::is_coordinated, doc::is_coordinated)
        .def_property(
            "leader_arm", [](const BimanualMotion& m) { return m.leader_arm; },
            [](BimanualMotion& m, ArmHandle arm) { m.leader_arm = std::move(arm); }, doc::leader_arm)
        // Copies: read, change, assign back.
        .def_property(
            "linear_retraction", [](const BimanualMotion& m) { return m.linear_retraction; },
            [](BimanualMotion& m, Sections sections) { m.linear_retraction = std::move(sections); },
            doc::linear_retraction)
        .def_property(
            "linear_approach", [](const BimanualMotion& m) { return m.linear_approach; },
            [](BimanualMotion& m, Sections sections) { m.linear_approach = std::move(sections); }, doc::linear_approach)
        .def_readwrite("path_length_loss_weight", &BimanualMotion::path_length_loss_weight,
                       doc::path_length_loss_weight)
        .def_property(
            "waypoints", [](const BimanualMotion& m) { return m.waypoints; },
            [](BimanualMotion& m, std::vector<MultiRobotPoint> points) { m.waypoints = std::move(points); },
            doc::waypoints);
}
