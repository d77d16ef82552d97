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

// A capsule in a link's own frame: the segment between two points, swept by a sphere.
struct CapsuleRow {
    double from[3];
    double to[3];
    double radius;
};

struct ArmModelRow {
    std::string_view name;       // the class name
    std::size_t dof;             // 6 or 7
    JointRow joints[7];          // the first `dof` are used
    double flange_xyz[3];        // the flange in the last link's frame
    double flange_rpy[3];
    double control_rate_hz;
    double default_deg[7];       // a position within the limits, clear of singularities and of itself
    // Acceleration and jerk limits as multiples of each joint's maximum speed, where the maker
    // publishes none: a_max = acceleration_factor * v_max, j_max = jerk_factor * v_max.
    double acceleration_factor;
    double jerk_factor;
    CapsuleRow links[8];         // the base link, then one per moving link: dof + 1 are used
    double mount_xyz[3];         // a YuMi arm's base on the torso; zero for the others
    double mount_rpy[3];
    double datasheet_reach_m;    // as the maker measures it:
    std::size_t reach_link;      // the farthest distance from joint 1's axis of a point of this link
    double reach_point[3];       // (0 the base link, i the link moved by joint i - 1), in its frame
    std::string_view source;     // where the figures come from
    std::string_view approximation;  // what is approximate, if anything
};

// Every model, in registration order, then the two arms of the YuMi ("ABBYuMiIRB14000Left",
// "ABBYuMiIRB14000Right").
std::span<const ArmModelRow> rows();

// The row of a model; nullptr for an unknown name.
const ArmModelRow* find_row(std::string_view name);

}  // namespace kestro::catalogue
