/*
 * Defines the catalogue row of one seven-joint arm, converted joint by joint from published DH
 * parameters. Each frame is a quarter turn about x from the last and every axis is local z, so the
 * zero pose is the maker's zero.
 */
#include "robots/catalogue/catalogue.hpp"

#include <numbers>

namespace kestro::catalogue {

// The rows are laid out as tables, one joint or capsule a line.
// clang-format off

namespace {

// Used only for the quarter-turn rolls of the joint frames.
constexpr double pi = std::numbers::pi;

// The acceleration factor follows from the source's 20 rad/s^2 at the 180 deg/s limit: 180 deg/s
// is pi rad/s, and 20 / pi ≈ 6.37. Link 4's capsule starts about 0.22 of the way to joint 5, since
// 0.017152 / 0.0775 ≈ 0.22. The flange sits at link 7's origin, while reach is taken 0.097 m along
// that link's -z.
constexpr ArmModelRow models[] = {
    {
        .name = "UfactoryXArm7",
        .dof = 7,
        .joints = {
            {{0, 0, 0.267}, {0, 0, 0}, {0, 0, 1}, -360, 360, 180},
            {{0, 0, 0}, {-pi / 2, 0, 0}, {0, 0, 1}, -118, 120, 180},
            {{0, -0.293, 0}, {pi / 2, 0, 0}, {0, 0, 1}, -360, 360, 180},
            {{0.0525, 0, 0}, {pi / 2, 0, 0}, {0, 0, 1}, -11, 225, 180},
            {{0.0775, -0.3425, 0}, {pi / 2, 0, 0}, {0, 0, 1}, -360, 360, 180},
            {{0, 0, 0}, {pi / 2, 0, 0}, {0, 0, 1}, -97, 180, 180},
            {{0.076, 0.097, 0}, {-pi / 2, 0, 0}, {0, 0, 1}, -360, 360, 180},
        },
        .flange_xyz = {0, 0, 0},
        .flange_rpy = {0, 0, 0},
        .control_rate_hz = 250,
        .default_deg = {0, -30, 0, 60, 0, 90, 0},
        .acceleration_factor = 6.37,
        .jerk_factor = 64,
        .links = {
            {{0, 0, 0}, {0, 0, 0.0801}, 0.07},
            {{0, 0, 0}, {0, 0, 0}, 0.065},
            {{0, 0, 0}, {0, -0.293, 0}, 0.06},
            {{0, 0, 0}, {0.0525, 0, 0}, 0.055},
            {{0.017152, -0.075799, 0}, {0.0775, -0.3425, 0}, 0.055},
            {{0, 0, 0}, {0, 0, 0}, 0.05},
            {{0.063862, 0.081508, 0}, {0.076, 0.097, 0}, 0.045},
            {{0, 0, 0}, {0, 0, 0}, 0.04},
        },
        .mount_xyz = {0, 0, 0},
        .mount_rpy = {0, 0, 0},
        .datasheet_reach_m = 0.7,
        .reach_link = 7,
        .reach_point = {0, 0, -0.097},
        .source = "UFACTORY user manual (published DH parameters, joint ranges, speeds, 20 rad/s^2 acceleration)",
        .approximation = "reach point (where the last axis meets the wrist offset) assumed; jerk factor estimated; capsule radii estimated",
    },
};

}  // namespace

// A view of the static array, valid for the life of the program.
std::span<const ArmModelRow> ufactory_rows() { return models; }

// clang-format on

}  // namespace kestro::catalogue
