/*
 * Defines the catalogue row of one small six-joint arm. Joints 2 and 3 each sit 0.135 m above the
 * one before, so the upper arm stands upright at zero and the forearm reaches out along x.
 */
#include "robots/catalogue/catalogue.hpp"

#include <numbers>

namespace kestro::catalogue {

// The rows are laid out as tables, one joint or capsule a line.
// clang-format off

namespace {

// Pitches the flange +90 degrees about y, turning its z-axis onto x, the axis of joint 6.
constexpr double pi = std::numbers::pi;

// The base cylinder, of radius 0.04, ends at z 0.09, exactly where link 1's capsule starts. Link
// 4's capsule begins 0.017262 m along its segment so that it clears its non-neighbours. Reach is
// taken at link 6's {0.07, 0, 0}, the flange point.
constexpr ArmModelRow models[] = {
    {
        .name = "MecademicMeca500",
        .dof = 6,
        .joints = {
            {{0, 0, 0}, {0, 0, 0}, {0, 0, 1}, -175, 175, 150},
            {{0, 0, 0.135}, {0, 0, 0}, {0, 1, 0}, -70, 90, 150},
            {{0, 0, 0.135}, {0, 0, 0}, {0, 1, 0}, -135, 70, 180},
            {{0.042, 0, 0.038}, {0, 0, 0}, {1, 0, 0}, -170, 170, 300},
            {{0.078, 0, 0}, {0, 0, 0}, {0, 1, 0}, -115, 115, 300},
            {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, -180, 180, 500},
        },
        .flange_xyz = {0.07, 0, 0},
        .flange_rpy = {0, pi / 2, 0},
        .control_rate_hz = 250,
        .default_deg = {0, 0, 0, 0, 45, 0},
        .acceleration_factor = 5,
        .jerk_factor = 50,
        .links = {
            {{0, 0, 0}, {0, 0, 0.09}, 0.04, PieceShape::Cylinder},
            {{0, 0, 0.09}, {0, 0, 0.135}, 0.035},
            {{0, 0, 0}, {0, 0, 0.135}, 0.035},
            {{0, 0, 0}, {0.042, 0, 0.038}, 0.03},
            {{0.017262, 0, 0}, {0.078, 0, 0}, 0.03},
            {{0, 0, 0}, {0, 0, 0}, 0.02},
            {{0.049959, 0, 0}, {0.07, 0, 0}, 0.016},
        },
        .mount_xyz = {0, 0, 0},
        .mount_rpy = {0, 0, 0},
        .datasheet_reach_m = 0.33,
        .reach_link = 6,
        .reach_point = {0.07, 0, 0},
        .source = "Mecademic user manual (dimensions, joint ranges, speeds)",
        .approximation = "capsule radii estimated",
    },
};

}  // namespace

// A view of the static array, valid for the life of the program.
std::span<const ArmModelRow> mecademic_rows() { return models; }

// clang-format on

}  // namespace kestro::catalogue
