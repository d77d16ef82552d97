/*
 * Defines the rows of four six-joint arms, converted from the maker's DH parameters. Joint 2's
 * frame is rolled pi/2, so its local z is the shoulder axis, and the upper arm and forearm are the
 * negative x offsets of joints 3 and 4. Every joint is given -360..360 degrees. The pieces of
 * links 1 to 3 are moved off their segments along the shoulder axis, and each base cylinder ends
 * where link 1's capsule rounds off.
 */
#include "robots/catalogue/catalogue.hpp"

#include <numbers>

namespace kestro::catalogue {

// The rows are laid out as tables, one joint or capsule a line.
// clang-format off

namespace {

// Used only for the quarter-turn rolls of joints 2, 5 and 6.
constexpr double pi = std::numbers::pi;

constexpr ArmModelRow models[] = {
    {
        .name = "UniversalUR5e",
        .dof = 6,
        .joints = {
            {{0, 0, 0}, {0, 0, 0}, {0, 0, 1}, -360, 360, 180},
            {{0, 0, 0.1625}, {pi / 2, 0, 0}, {0, 0, 1}, -360, 360, 180},
            {{-0.425, 0, 0}, {0, 0, 0}, {0, 0, 1}, -360, 360, 180},
            {{-0.3922, 0, 0}, {0, 0, 0}, {0, 0, 1}, -360, 360, 180},
            {{0, 0, 0.1333}, {pi / 2, 0, 0}, {0, 0, 1}, -360, 360, 180},
            {{0, 0, 0.0997}, {-pi / 2, 0, 0}, {0, 0, 1}, -360, 360, 180},
        },
        .flange_xyz = {0, 0, 0.0996},
        .flange_rpy = {0, 0, 0},
        .control_rate_hz = 500,
        .default_deg = {0, -100, 100, -90, -90, 0},
        .acceleration_factor = 5,
        .jerk_factor = 50,
        .links = {
            {{0, 0, 0}, {0, 0, 0.0875}, 0.075, PieceShape::Cylinder},
            {{0, 0, 0.1625}, {0, -0.078, 0.1625}, 0.075},
            {{-0.034, 0, 0.138}, {-0.425, 0, 0.138}, 0.06},
            {{0, 0, 0.007}, {-0.3922, 0, 0.007}, 0.05},
            {{0, 0, 0}, {0, 0, 0.1333}, 0.045},
            {{0, 0, 0}, {0, 0, 0.0997}, 0.045},
            {{0, 0, 0}, {0, 0, 0.0996}, 0.04},
        },
        .mount_xyz = {0, 0, 0},
        .mount_rpy = {0, 0, 0},
        .datasheet_reach_m = 0.85,
        .reach_link = 5,
        .reach_point = {0, 0, 0},
        .source = "Universal Robots published DH parameters and technical datasheet",
        .approximation = "reach measured at the axis-5 centre: UR states 850 mm, below the 917 mm its other arms' rule (to the axis-6 centre) gives; capsule radii estimated",
    },
    {
        .name = "UniversalUR10",
        .dof = 6,
        .joints = {
            {{0, 0, 0}, {0, 0, 0}, {0, 0, 1}, -360, 360, 120},
            {{0, 0, 0.1273}, {pi / 2, 0, 0}, {0, 0, 1}, -360, 360, 120},
            {{-0.612, 0, 0}, {0, 0, 0}, {0, 0, 1}, -360, 360, 180},
            {{-0.5723, 0, 0}, {0, 0, 0}, {0, 0, 1}, -360, 360, 180},
            {{0, 0, 0.163941}, {pi / 2, 0, 0}, {0, 0, 1}, -360, 360, 180},
            {{0, 0, 0.1157}, {-pi / 2, 0, 0}, {0, 0, 1}, -360, 360, 180},
        },
        .flange_xyz = {0, 0, 0.0922},
        .flange_rpy = {0, 0, 0},
        .control_rate_hz = 125,
        .default_deg = {0, -100, 100, -90, -90, 0},
        .acceleration_factor = 5,
        .jerk_factor = 50,
        .links = {
            {{0, 0, 0}, {0, 0, 0.0523}, 0.09, PieceShape::Cylinder},
            {{0, 0, 0.1273}, {0, -0.145941, 0.1273}, 0.075},
            {{-0.094003, 0, 0.220941}, {-0.612, 0, 0.220941}, 0.075},
            {{0, 0, 0.049041}, {-0.5723, 0, 0.049041}, 0.06},
            {{0, 0, 0}, {0, 0, 0.163941}, 0.05},
            {{0, 0, 0}, {0, 0, 0.1157}, 0.05},
            {{0, 0, 0}, {0, 0, 0.0922}, 0.045},
        },
        .mount_xyz = {0, 0, 0},
        .mount_rpy = {0, 0, 0},
        .datasheet_reach_m = 1.3,
        .reach_link = 6,
        .reach_point = {0, 0, 0},
        .source = "Universal Robots published DH parameters and technical datasheet",
        .approximation = "capsule radii estimated",
    },
    {
        .name = "UniversalUR10e",
        .dof = 6,
        .joints = {
            {{0, 0, 0}, {0, 0, 0}, {0, 0, 1}, -360, 360, 120},
            {{0, 0, 0.1807}, {pi / 2, 0, 0}, {0, 0, 1}, -360, 360, 120},
            {{-0.6127, 0, 0}, {0, 0, 0}, {0, 0, 1}, -360, 360, 180},
            {{-0.57155, 0, 0}, {0, 0, 0}, {0, 0, 1}, -360, 360, 180},
            {{0, 0, 0.17415}, {pi / 2, 0, 0}, {0, 0, 1}, -360, 360, 180},
            {{0, 0, 0.11985}, {-pi / 2, 0, 0}, {0, 0, 1}, -360, 360, 180},
        },
        .flange_xyz = {0, 0, 0.11655},
        .flange_rpy = {0, 0, 0},
        .control_rate_hz = 500,
        .default_deg = {0, -100, 100, -90, -90, 0},
        .acceleration_factor = 5,
        .jerk_factor = 50,
        .links = {
            {{0, 0, 0}, {0, 0, 0.0907}, 0.09, PieceShape::Cylinder},
            {{0, 0, 0.1807}, {0, -0.101, 0.1807}, 0.09},
            {{-0.049016, 0, 0.176}, {-0.6127, 0, 0.176}, 0.075},
            {{0, 0, 0.039}, {-0.57155, 0, 0.039}, 0.06},
            {{0, 0, 0}, {0, 0, 0.17415}, 0.05},
            {{0, 0, 0}, {0, 0, 0.11985}, 0.05},
            {{0, 0, 0}, {0, 0, 0.11655}, 0.045},
        },
        .mount_xyz = {0, 0, 0},
        .mount_rpy = {0, 0, 0},
        .datasheet_reach_m = 1.3,
        .reach_link = 6,
        .reach_point = {0, 0, 0},
        .source = "Universal Robots published DH parameters and technical datasheet",
        .approximation = "capsule radii estimated",
    },
    {
        .name = "UniversalUR20",
        .dof = 6,
        .joints = {
            {{0, 0, 0}, {0, 0, 0}, {0, 0, 1}, -360, 360, 120},
            {{0, 0, 0.2363}, {pi / 2, 0, 0}, {0, 0, 1}, -360, 360, 120},
            {{-0.862, 0, 0}, {0, 0, 0}, {0, 0, 1}, -360, 360, 150},
            {{-0.7287, 0, 0}, {0, 0, 0}, {0, 0, 1}, -360, 360, 210},
            {{0, 0, 0.201}, {pi / 2, 0, 0}, {0, 0, 1}, -360, 360, 210},
            {{0, 0, 0.1593}, {-pi / 2, 0, 0}, {0, 0, 1}, -360, 360, 210},
        },
        .flange_xyz = {0, 0, 0.1543},
        .flange_rpy = {0, 0, 0},
        .control_rate_hz = 500,
        .default_deg = {0, -100, 100, -90, -90, 0},
        .acceleration_factor = 5,
        .jerk_factor = 50,
        .links = {
            {{0, 0, 0}, {0, 0, 0.1163}, 0.12, PieceShape::Cylinder},
            {{0, 0, 0.2363}, {0, -0.14, 0.2363}, 0.12},
            {{-0.06896, 0, 0.24}, {-0.862, 0, 0.24}, 0.1},
            {{0, 0, 0.05}, {-0.7287, 0, 0.05}, 0.08},
            {{0, 0, 0}, {0, 0, 0.201}, 0.065},
            {{0, 0, 0}, {0, 0, 0.1593}, 0.065},
            {{0, 0, 0}, {0, 0, 0.1543}, 0.055},
        },
        .mount_xyz = {0, 0, 0},
        .mount_rpy = {0, 0, 0},
        .datasheet_reach_m = 1.75,
        .reach_link = 6,
        .reach_point = {0, 0, 0},
        .source = "Universal Robots published DH parameters and technical datasheet",
        .approximation = "capsule radii estimated; lateral offsets of upper arm and forearm estimated",
    },
};

}  // namespace

// All four rows share the default {0, -100, 100, -90, -90, 0}, inside the ±360 ranges. The first
// row alone takes its reach at link 5's origin, the axis-5 centre, while the others use link 6's
// origin. Its upper arm and forearm together span 0.425 + 0.3922 = 0.8172 m. The function returns
// a view of the static array, valid for the life of the program.
std::span<const ArmModelRow> universal_rows() { return models; }

// clang-format on

}  // namespace kestro::catalogue
