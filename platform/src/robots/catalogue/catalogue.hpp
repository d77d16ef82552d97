#pragma once

// The arm-model catalogue as data: one row per model, read by the model classes' constructors.
#include <cstddef>
#include <span>
#include <string_view>

namespace kestro::catalogue {

// A joint as a URDF file writes it: its origin in the parent link's frame (translation in metres,
// then fixed-axis roll, pitch, yaw in radians), its axis in its own frame, its range and its
// maximum speed.
struct JointRow {
    double xyz[3];
    double rpy[3];
    double axis[3];
    double min_deg;
    double max_deg;
    double max_velocity_deg;  // per second
};

// A link's piece in its own frame, around the segment between two points: a capsule (the segment
// swept by a sphere; a sphere where the points coincide) or a cylinder with its flat ends at the
// two points.
enum class PieceShape { Capsule, Cylinder };
struct LinkPieceRow {
    double from[3];
    double to[3];
    double radius;
    PieceShape shape = PieceShape::Capsule;
};

// Industrial arms follow the usual description-package layout: joint 1 about z at the base,
// the upper arm upright and the forearm level at zero, the wrist centre at the origin of joint 5
// (joint 6 too), the flange's z-axis along the last axis. Arms known by DH parameters are
// converted joint by joint, so their zero is the maker's zero. Capsules run from a link's origin
// towards the next joint; where two links that are not neighbours would touch at the default
// position, the later capsule starts a little further along. Where the real upper arm runs
// beside the column and the forearm (Universal Robots' shoulder and elbow offsets, cobots and
// arms whose elbow folds past the upper arm), its capsule is moved along the shoulder axis.
// Nothing that moves reaches below the base plane, where the arm's table is: where joint 1 turns
// at the base, the base link is a cylinder about joint 1 standing on the plane, up to where link
// 1's capsule rounds off (what turns with joint 1 below that is round about its axis, so the
// base link may hold it), and link 1's capsule stands on the cylinder's top.
struct ArmModelRow {
    std::string_view name;  // the class name
    std::size_t dof;        // 6 or 7
    JointRow joints[7];     // the first `dof` are used
    double flange_xyz[3];   // the flange in the last link's frame
    double flange_rpy[3];
    double control_rate_hz;
    double default_deg[7];  // a position within the limits, clear of singularities and of itself
    // Acceleration and jerk limits as multiples of each joint's maximum speed, where the maker
    // publishes none: a_max = acceleration_factor * v_max, j_max = jerk_factor * v_max.
    double acceleration_factor;
    double jerk_factor;
    LinkPieceRow links[8];  // the base link, then one per moving link: dof + 1 are used
    double mount_xyz[3];  // a YuMi arm's base on the torso; zero for the others
    double mount_rpy[3];
    double datasheet_reach_m;        // as the maker measures it:
    std::size_t reach_link;          // the farthest distance from joint 1's axis of a point of this link
    double reach_point[3];           // (0 the base link, i the link moved by joint i - 1), in its frame
    std::string_view source;         // where the figures come from
    std::string_view approximation;  // what is approximate, if anything
};

// Every model, in registration order, then the two arms of the YuMi ("ABBYuMiIRB14000Left",
// "ABBYuMiIRB14000Right").
std::span<const ArmModelRow> rows();

// The row of a model; nullptr for an unknown name.
const ArmModelRow* find_row(std::string_view name);

// Each maker's rows, in registration order, from the file of that maker.
std::span<const ArmModelRow> abb_rows();
std::span<const ArmModelRow> fanuc_rows();
std::span<const ArmModelRow> flexiv_rows();
std::span<const ArmModelRow> franka_rows();
std::span<const ArmModelRow> kinova_rows();
std::span<const ArmModelRow> kuka_rows();
std::span<const ArmModelRow> mecademic_rows();
std::span<const ArmModelRow> ufactory_rows();
std::span<const ArmModelRow> universal_rows();
std::span<const ArmModelRow> yaskawa_rows();
std::span<const ArmModelRow> yumi_arm_rows();

}  // namespace kestro::catalogue
