/*
 * Defines the catalogue row of one seven-joint arm as a constexpr table, which franka_rows hands
 * out for rows() to join in registration order. Each joint's frame is rolled a quarter turn about
 * x from the one before, and every axis is local z. That is the layout a joint-by-joint conversion
 * of DH parameters gives, so the zero pose is the maker's zero.
 */
#include "robots/catalogue/catalogue.hpp"

#include <numbers>

namespace kestro::catalogue {

// The rows are laid out as tables, one joint or capsule a line.
// clang-format off

namespace {

// Used only for the quarter-turn rolls of the joint origins.
constexpr double pi = std::numbers::pi;

// The default {0, -45, 0, -135, 0, 90, 45} lies inside every range, including joint 4's -176..-4
// and joint 6's -1..215, neither of which holds zero. Joint 1's 124.6 deg/s, about 2.175 rad/s,
// gives 2.175 * 3.45 ≈ 7.5 rad/s^2 and 124.6 * 1724 ≈ 214,810 deg/s^3. Pieces of zero length are
// spheres at their link's origin. Link 4's capsule covers only about 0.148 to 0.864 of the way to
// joint 5.
constexpr ArmModelRow models[] = {
    {
        .name = "FrankaPanda",
        .dof = 7,
        .joints = {
            {{0, 0, 0.333}, {0, 0, 0}, {0, 0, 1}, -166, 166, 124.6},
            {{0, 0, 0}, {-pi / 2, 0, 0}, {0, 0, 1}, -101, 101, 124.6},
            {{0, -0.316, 0}, {pi / 2, 0, 0}, {0, 0, 1}, -166, 166, 124.6},
            {{0.0825, 0, 0}, {pi / 2, 0, 0}, {0, 0, 1}, -176, -4, 124.6},
            {{-0.0825, 0.384, 0}, {-pi / 2, 0, 0}, {0, 0, 1}, -166, 166, 149.5},
            {{0, 0, 0}, {pi / 2, 0, 0}, {0, 0, 1}, -1, 215, 149.5},
            {{0.088, 0, 0}, {pi / 2, 0, 0}, {0, 0, 1}, -166, 166, 149.5},
        },
        .flange_xyz = {0, 0, 0.107},
        .flange_rpy = {0, 0, 0},
        .control_rate_hz = 1000,
        .default_deg = {0, -45, 0, -135, 0, 90, 45},
        .acceleration_factor = 3.45,
        .jerk_factor = 1724,
        .links = {
            {{0, 0, 0}, {0, 0, 0.0999}, 0.07},
            {{0, 0, 0}, {0, 0, 0}, 0.065},
            {{0, 0, 0}, {0, -0.316, 0}, 0.065},
            {{0, 0, 0}, {0.0825, 0, 0}, 0.06},
            {{-0.012186, 0.056721, 0}, {-0.071289, 0.331816, 0}, 0.06},
            {{0, 0, 0}, {0, 0, 0}, 0.055},
            {{0.068382, 0, 0}, {0.088, 0, 0}, 0.05},
            {{0, 0, 0.056479}, {0, 0, 0.107}, 0.045},
        },
        .mount_xyz = {0, 0, 0},
        .mount_rpy = {0, 0, 0},
        .datasheet_reach_m = 0.855,
        .reach_link = 7,
        .reach_point = {0, 0, 0.107},
        .source = "Franka Emika data sheet and published (Craig) DH parameters, joint and velocity limits; acceleration and jerk from the published limits",
        .approximation = "one acceleration and jerk factor for all joints (the smallest published ratio); capsule radii estimated",
    },
};

}  // namespace

// A view of the static array, valid for the life of the program.
std::span<const ArmModelRow> franka_rows() { return models; }

// clang-format on

}  // namespace kestro::catalogue
