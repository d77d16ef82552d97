// kestro.robots: DualArm, the arm-model catalogue and the YuMi dual arm. CustomRobot lives in
// custom_robot.cpp and is registered last.
#include "bindings/common/common.hpp"

#include <memory>

#include "bindings/robots/robot_docs.hpp"
#include "bindings/robots/robots.hpp"
#include "kestro/robots/robots.hpp"

namespace kestro::bindings {

namespace {

// One catalogue model: a RobotArm whose data the library class carries; its default
// constructor is its only member.
template <class Model>
void define_robot_model(py::module_& submodule, const char* name) {
    py::class_<Model, RobotArm, std::shared_ptr<Model>>(submodule, name, "").def(py::init<>(), "");
}

}  // namespace

void init_robots_submodule(py::module_& module) {
    py::module_ submodule = module.def_submodule("robots", docs::robots::submodule);

    using robots::DualArm;
    // Both arms are required: None is refused before the library sees an empty arm.
    py::class_<DualArm, Robot, std::shared_ptr<DualArm>>(submodule, "DualArm", "")
        .def(py::init<std::shared_ptr<RobotArm>, std::shared_ptr<RobotArm>>(), py::arg("left").none(false),
             py::arg("right").none(false), "")
        // The arms as their own classes; an arm Python already holds comes back as that object.
        .def_property_readonly(
            "left", [](const DualArm& dual) { return dual.left; }, docs::robots::left)
        .def_property_readonly(
            "right", [](const DualArm& dual) { return dual.right; }, docs::robots::right);

#define KESTRO_DEFINE_ROBOT_MODEL(Name) define_robot_model<robots::Name>(submodule, #Name);
    KESTRO_ARM_MODELS(KESTRO_DEFINE_ROBOT_MODEL)
#undef KESTRO_DEFINE_ROBOT_MODEL

    using robots::ABBYuMiIRB14000;
    py::class_<ABBYuMiIRB14000, DualArm, std::shared_ptr<ABBYuMiIRB14000>> yumi(submodule, "ABBYuMiIRB14000", "");
    // The nested class comes right after its enclosing class object, before that one's members.
    py::class_<ABBYuMiIRB14000::Arm, RobotArm, std::shared_ptr<ABBYuMiIRB14000::Arm>>(yumi, "Arm", "");
    yumi.def(py::init<>(), "");

    init_custom_robot_bindings(submodule);
}

}  // namespace kestro::bindings
