#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestro/robots/robot.hpp"

namespace kestro::robots {

// A robot of two arms. Its joint space is the left arm's followed by the right arm's.
class DualArm : public Robot {
public:
    std::shared_ptr<RobotArm> left;
    std::shared_ptr<RobotArm> right;

    // Both arms are required and must be two arms; each keeps its own base, so place them before
    // joining them.
    DualArm(std::shared_ptr<RobotArm> left, std::shared_ptr<RobotArm> right);

    std::shared_ptr<Robot> next_sub_robot(const std::shared_ptr<Robot>& previous) override;
    std::optional<double> get_control_rate() const override;
    std::size_t get_degrees_of_freedom() const override;
    std::vector<JointType> get_joint_types() const override;
    std::vector<double> get_min_position() const override;
    std::vector<double> get_max_position() const override;
    std::vector<double> get_max_velocity() const override;
    std::vector<double> get_max_acceleration() const override;
    std::vector<double> get_max_jerk() const override;
    // Moves both arms with the dual arm's base, keeping where they sit on it.
    void set_base(const Frame& base, const Frame& mount) override;
    void set_speed(double speed) override;
    void to_json(nlohmann::json& description) const override;

protected:
    DualArm(std::string model, std::shared_ptr<RobotArm> left, std::shared_ptr<RobotArm> right);

private:
    // Where each arm's base sits on the dual arm's base.
    Frame left_mount_;
    Frame right_mount_;
};

// The arm-model catalogue, in its registration order. One thin class per model, so that a robot
// keeps its model's type wherever it goes; the data behind each lies in the catalogue table.
#define KESTRO_ARM_MODELS(X)                                                                                         \
    X(ABBGoFaCRB1500010)                                                                                             \
    X(ABBIRB1200590) X(ABBIRB1200770) X(ABBIRB1300714) X(ABBIRB130010115) X(ABBIRB1600612) X(ABBIRB260012185)        \
        X(ABBIRB460060205) X(ABBIRB5720125300) X(ABBIRB6640185280) X(ABBIRB6700150320) X(ABBIRB6700155285)           \
            X(FanucCRX30iA) X(FanucLR10iA10) X(FanucLRMate200iD7L) X(FanucM20iB25) X(FanucM20iD25) X(FanucM710iC45M) \
                X(FanucM710iC50) X(FlexivRizon4) X(FlexivRizon4S) X(FlexivRizon10) X(FlexivRizon10S) X(FrankaPanda)  \
                    X(KinovaGen37DoF) X(KukaIiwa7) X(KukaKR6R700sixx) X(KukaKR70R2100) X(MecademicMeca500)           \
                        X(UfactoryXArm7) X(UniversalUR5e) X(UniversalUR10) X(UniversalUR10e) X(UniversalUR20)        \
                            X(YaskawaGP12) X(YaskawaGP50) X(YaskawaGP180) X(YaskawaGP180120) X(YaskawaHC10)          \
                                X(YaskawaHC20)

#define KESTRO_DECLARE_ARM_MODEL(Name) \
    class Name : public RobotArm {     \
    public:                            \
        Name() : RobotArm(#Name) {}    \
    };
KESTRO_ARM_MODELS(KESTRO_DECLARE_ARM_MODEL)
#undef KESTRO_DECLARE_ARM_MODEL

// ABB's dual-arm YuMi: two 7-dof arms on one torso.
class ABBYuMiIRB14000 : public DualArm {
public:
    class Arm : public RobotArm {
    public:
        enum class Side { Left, Right };
        explicit Arm(Side side);
    };

    ABBYuMiIRB14000();
};

// An arm described by its user, field by field or from a URDF file. Its kinematics are derived
// from the fields at each use and checked then: inconsistent fields throw, never read astray.
//
// The fields describe joints in chain order: joint j sits at `link_translations[j]` in the frame
// of the link before it and turns about (or slides along) `joint_axes[j]`; the last entry of
// `link_translations` is the flange in the last link's frame. The degrees of freedom are the
// moving (non-fixed) joints in chain order, which both maps must agree with.
class CustomRobot : public RobotArm {
public:
    // An arm carried at this arm's flange. Data the stand-in's kinematics and planner do not
    // read: the child keeps its own base. Assign it through `set_child`, which refuses loops.
    std::shared_ptr<RobotArm> child;
    std::vector<Frame> link_translations;           // each joint's origin in its parent link, then the flange
    std::vector<std::array<double, 3>> joint_axes;  // per joint, in its own frame
    std::vector<std::string> joint_names;           // per joint; labels only
    std::vector<std::string> config_joint_names;    // per degree of freedom; labels only
    std::vector<std::int32_t> map_joints_to_dofs;   // per joint: its degree of freedom, -1 for none
    std::vector<std::int32_t> map_dofs_to_joints;   // per degree of freedom: its joint
    // Further collision pieces of links that a URDF file gives several (or that carry links off
    // the chain): link index and the piece posed in that link's frame. `link_obstacles` holds each
    // link's first piece.
    std::vector<std::pair<std::size_t, Obstacle>> extra_link_obstacles;

    // Joints of these types at the base's origin, each turning about (or sliding along) its z-axis,
    // named "joint_1", "joint_2", ..., with the default limits of their types (platform/README.md).
    explicit CustomRobot(const std::vector<JointType>& joint_types);

    // Carries `child` at the flange (an empty pointer carries none). A child whose own children
    // lead back to this arm would own itself and never be freed: refused with KestroError.
    void set_child(std::shared_ptr<RobotArm> child);
    // The carried arms, nearest first. A chain of children that loops throws KestroError.
    std::vector<std::shared_ptr<RobotArm>> children() const;

    const KinematicChain& kinematic_chain(KinematicChain& scratch) const override;
    // Limits assigned since the last call become this robot's own before scaling: a custom
    // robot has no model besides what its user gives it.
    void set_speed(double speed) override;
    // The robot's description, with the carried arm's under "child".
    void to_json(nlohmann::json& description) const override;

    // The chain between `base_link` and `end_link` of a URDF file, each link with the
    // `<collision>` geometry of the file, that of the links hanging from it off the chain included
    // (those behind moving joints held still, which a warning names). Mesh names resolve as
    // platform/README.md tells ("URDF"); a mesh that cannot be found or read, or a `<collision>`
    // element that urdfdom would drop, throws, naming the link and the file. A missing file, an
    // unknown link or links without a chain between them throw.
    static std::shared_ptr<CustomRobot> load_from_urdf_file(const std::filesystem::path& file,
                                                            const std::string& base_link = "base_link",
                                                            const std::string& end_link = "flange");
    // The same, with every resolved mesh path passed through `check`, which returns the path to
    // read or throws KestroError (a project keeps its URDF's meshes inside its folder).
    using MeshPathCheck = std::function<std::filesystem::path(const std::filesystem::path& resolved)>;
    static std::shared_ptr<CustomRobot> load_from_urdf_file_checked(const std::filesystem::path& file,
                                                                    const std::string& base_link,
                                                                    const std::string& end_link,
                                                                    const MeshPathCheck& check);

private:
    // The limits `set_speed` last wrote, to tell assigned limits from scaled ones.
    std::vector<double> scaled_velocity_;
    std::vector<double> scaled_acceleration_;
    std::vector<double> scaled_jerk_;
};

}  // namespace kestro::robots
