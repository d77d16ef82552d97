/*
 * Defines the catalogue row of one seven-joint arm whose first joint frame is rolled by pi, which
 * turns its z-axis over. Each later origin is therefore written with negative z, and the flange's
 * roll of pi turns the tool axis back. Reach is taken at the flange point.
 */
#include "robots/catalogue/catalogue.hpp"

#include <numbers>

namespace kestro::catalogue {

// The rows are laid out as tables, one joint or capsule a line.
// clang-format off

namespace {

// Used for the half-turn and quarter-turn rolls that turn each frame onto the next axis.
constexpr double pi = std::numbers::pi;

// Joints 1, 3, 5 and 7 are given -360..360 degrees, two turns in all, which the approximation
// string states. The default puts joint 3 at 180, half a turn from zero, which is still inside
// that range. Reach is measured at the last link's {0, 0, -0.061525}, the same point as the
// flange.
constexpr ArmModelRow models[] = {
    {
        .name = "KinovaGen37DoF",
        .dof = 7,
        .joints = {
            {{0, 0, 0.15643}, {pi, 0, 0}, {0, 0, 1}, -360, 360, 80},
            {{0, 0.005375, -0.12838}, {pi / 2, 0, 0}, {0, 0, 1}, -128.9, 128.9, 80},
            {{0, -0.21038, -0.006375}, {-pi / 2, 0, 0}, {0, 0, 1}, -360, 360, 80},
            {{0, 0.006375, -0.21038}, {pi / 2, 0, 0}, {0, 0, 1}, -147.8, 147.8, 80},
            {{0, -0.20843, -0.006375}, {-pi / 2, 0, 0}, {0, 0, 1}, -360, 360, 70},
            {{0, 0.000175, -0.10593}, {pi / 2, 0, 0}, {0, 0, 1}, -120.3, 120.3, 70},
            {{0, -0.10593, -0.000175}, {-pi / 2, 0, 0}, {0, 0, 1}, -360, 360, 70},
        },
        .flange_xyz = {0, 0, -0.061525},
        .flange_rpy = {pi, 0, 0},
        .control_rate_hz = 1000,
        .default_deg = {0, 15, 180, -130, 0, 55, 90},
        .acceleration_factor = 5,
        .jerk_factor = 50,
        .links = {
            {{0, 0, 0}, {0, 0, 0.085443}, 0.06},
            {{0, 0, 0}, {0, 0.005375, -0.12838}, 0.055},
            {{0, 0, 0}, {0, -0.21038, -0.006375}, 0.05},
            {{0, 0, 0}, {0, 0.006375, -0.21038}, 0.05},
            {{0, 0, 0}, {0, -0.20843, -0.006375}, 0.045},
            {{0, 0, 0}, {0, 0.000175, -0.10593}, 0.045},
            {{0, 0, 0}, {0, -0.10593, -0.000175}, 0.04},
            {{0, 0, 0}, {0, 0, -0.061525}, 0.04},
        },
        .mount_xyz = {0, 0, 0},
        .mount_rpy = {0, 0, 0},
        .datasheet_reach_m = 0.902,
        .reach_link = 7,
        .reach_point = {0, 0, -0.061525},
        .source = "Kinova user guide (reach, joint ranges, speeds); joint origins from public URDF figures",
        .approximation = "continuous joints limited to two turns; capsule radii estimated",
    },
};

}  // namespace

// A view of the static array, valid for the life of the program.
std::span<const ArmModelRow> kinova_rows() { return models; }

// clang-format on

}  // namespace kestro::catalogue
