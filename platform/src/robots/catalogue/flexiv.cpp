#include "robots/catalogue/catalogue.hpp"

#include <numbers>

namespace kestro::catalogue {

// The rows are laid out as tables, one joint or capsule a line.
// clang-format off

namespace {

constexpr double pi = std::numbers::pi;

// Flexiv's S variants have the plain models' kinematics, limits and reach: one row serves both,
// under each model's own name.
constexpr ArmModelRow renamed(ArmModelRow row, std::string_view name) {
    row.name = name;
    return row;
}

// The public URDF layout stretches the flange 1.01 m (Rizon 4) and 1.49 m (Rizon 10) from joint 1's
// axis, far past the datasheets' 780 mm and 1200 mm: the layout is scaled as a whole, pieces
// included, so that the flange reaches the datasheet figure. A uniform scale leaves the positions in
// which the arm meets itself as they were: the default position stays clear of self-contact.
constexpr ArmModelRow scaled(ArmModelRow row, double factor) {
    for (JointRow& joint : row.joints) {
        for (double& v : joint.xyz) v *= factor;
    }
    for (double& v : row.flange_xyz) v *= factor;
    for (LinkPieceRow& piece : row.links) {
        for (double& v : piece.from) v *= factor;
        for (double& v : piece.to) v *= factor;
        piece.radius *= factor;
    }
    for (double& v : row.reach_point) v *= factor;
    return row;
}

constexpr ArmModelRow flexiv_rizon_4_layout = {
    .name = "FlexivRizon4",
    .dof = 7,
    .joints = {
        {{0, 0, 0.155}, {0, 0, 0}, {0, 0, 1}, -160, 160, 120},
        {{0, 0.03, 0.21}, {0, 0, 0}, {0, 1, 0}, -130, 130, 120},
        {{0, 0.035, 0.205}, {0, 0, 0}, {0, 0, 1}, -170, 170, 140},
        {{-0.02, -0.03, 0.19}, {0, 0, 0}, {0, 1, 0}, -107, 154, 140},
        {{-0.02, 0.025, 0.195}, {0, 0, 0}, {0, 0, 1}, -170, 170, 280},
        {{0, 0.03, 0.19}, {0, 0, 0}, {0, 1, 0}, -80, 260, 280},
        {{-0.055, 0.07, 0.11}, {0, -pi / 2, 0}, {0, 0, 1}, -170, 170, 280},
    },
    .flange_xyz = {0, 0, 0.124},
    .flange_rpy = {0, 0, 0},
    .control_rate_hz = 1000,
    .default_deg = {0, -40, 0, 90, 0, 40, 0},
    .acceleration_factor = 5,
    .jerk_factor = 50,
    .links = {
        {{0, 0, 0}, {0, 0, 0.1095}, 0.07},
        {{0, 0, 0}, {0, 0.03, 0.21}, 0.065},
        {{0, 0, 0}, {0, 0.035, 0.205}, 0.06},
        {{0, 0, 0}, {-0.02, -0.03, 0.19}, 0.055},
        {{0, 0, 0}, {-0.02, 0.025, 0.195}, 0.055},
        {{0, 0, 0}, {0, 0.03, 0.19}, 0.05},
        {{0, 0, 0}, {-0.055, 0.07, 0.11}, 0.045},
        {{0, 0, 0}, {0, 0, 0.124}, 0.04},
    },
    .mount_xyz = {0, 0, 0},
    .mount_rpy = {0, 0, 0},
    .datasheet_reach_m = 0.78,
    .reach_link = 7,
    .reach_point = {0, 0, 0.124},
    .source = "Flexiv data sheet (reach, joint ranges, speeds); joint offsets from public URDF figures",
    .approximation = "joint offsets scaled by 0.77 to the datasheet reach at the flange; capsule radii estimated",
};

constexpr ArmModelRow flexiv_rizon_10_layout = {
    .name = "FlexivRizon10",
    .dof = 7,
    .joints = {
        {{0, 0, 0.21}, {0, 0, 0}, {0, 0, 1}, -160, 160, 120},
        {{0, 0.035, 0.235}, {0, 0, 0}, {0, 1, 0}, -130, 130, 120},
        {{0, 0.04, 0.31}, {0, 0, 0}, {0, 0, 1}, -170, 170, 150},
        {{-0.025, -0.04, 0.29}, {0, 0, 0}, {0, 1, 0}, -107, 154, 150},
        {{-0.025, 0.035, 0.31}, {0, 0, 0}, {0, 0, 1}, -170, 170, 210},
        {{0, 0.04, 0.29}, {0, 0, 0}, {0, 1, 0}, -80, 260, 210},
        {{-0.07, 0.09, 0.14}, {0, -pi / 2, 0}, {0, 0, 1}, -170, 170, 210},
    },
    .flange_xyz = {0, 0, 0.16},
    .flange_rpy = {0, 0, 0},
    .control_rate_hz = 1000,
    .default_deg = {0, -40, 0, 90, 0, 40, 0},
    .acceleration_factor = 5,
    .jerk_factor = 50,
    .links = {
        {{0, 0, 0}, {0, 0, 0.1335}, 0.09},
        {{0, 0, 0}, {0, 0.035, 0.235}, 0.085},
        {{0, 0, 0}, {0, 0.04, 0.31}, 0.08},
        {{0, 0, 0}, {-0.025, -0.04, 0.29}, 0.07},
        {{0, 0, 0}, {-0.025, 0.035, 0.31}, 0.07},
        {{0, 0, 0}, {0, 0.04, 0.29}, 0.06},
        {{0, 0, 0}, {-0.07, 0.09, 0.14}, 0.055},
        {{0, 0, 0}, {0, 0, 0.16}, 0.05},
    },
    .mount_xyz = {0, 0, 0},
    .mount_rpy = {0, 0, 0},
    .datasheet_reach_m = 1.2,
    .reach_link = 7,
    .reach_point = {0, 0, 0.16},
    .source = "Flexiv data sheet (reach, joint ranges); joint offsets from public URDF figures",
    .approximation = "joint offsets scaled by 0.805 to the datasheet reach at the flange; speeds and capsule radii estimated",
};

constexpr ArmModelRow flexiv_rizon_4 = scaled(flexiv_rizon_4_layout, 0.77);
constexpr ArmModelRow flexiv_rizon_10 = scaled(flexiv_rizon_10_layout, 0.805);

constexpr ArmModelRow models[] = {
    flexiv_rizon_4,
    renamed(flexiv_rizon_4, "FlexivRizon4S"),
    flexiv_rizon_10,
    renamed(flexiv_rizon_10, "FlexivRizon10S"),
};

}  // namespace

std::span<const ArmModelRow> flexiv_rows() { return models; }

// clang-format on

}  // namespace kestro::catalogue
