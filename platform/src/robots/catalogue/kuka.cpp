/*
 * Defines three catalogue rows. The first is a seven-joint arm whose axes alternate between z and
 * ±y, with every origin straight up its own z. The other two are six-joint arms laid out alike:
 * joint 1 turns about -z, each frame is unrotated, and at zero the upper arm lies along x.
 */
#include "robots/catalogue/catalogue.hpp"

#include <numbers>

namespace kestro::catalogue {

// The rows are laid out as tables, one joint or capsule a line.
// clang-format off

namespace {

// Pitches the six-joint flanges: +90 degrees about y carries z (0, 0, 1) to (1, 0, 0), so the
// flange's z-axis runs along the last axis, x.
constexpr double pi = std::numbers::pi;

// The six-joint defaults {0, -90, 90, 0, 45, 0} raise the upper arm: -90 degrees about y carries x
// to +z, and joint 3's +90 cancels that, leaving the forearm level along x. Joint 2's ranges of
// -190..45 and -140..-5 both hold -90, and the second excludes zero. At zero the wrist centre,
// link 5's origin, lies 0.025 + 0.315 + 0.12775 + 0.23725 = 0.705 m out along x in the smaller
// arm. In the larger arm it lies 0.175 + 0.89 + 0.36225 + 0.67275 = 2.1 m out.
constexpr ArmModelRow models[] = {
    {
        .name = "KukaIiwa7",
        .dof = 7,
        .joints = {
            {{0, 0, 0.1575}, {0, 0, 0}, {0, 0, 1}, -170, 170, 98},
            {{0, 0, 0.1825}, {0, 0, 0}, {0, 1, 0}, -120, 120, 98},
            {{0, 0, 0.2}, {0, 0, 0}, {0, 0, 1}, -170, 170, 100},
            {{0, 0, 0.2}, {0, 0, 0}, {0, -1, 0}, -120, 120, 130},
            {{0, 0, 0.2}, {0, 0, 0}, {0, 0, 1}, -170, 170, 140},
            {{0, 0, 0.2}, {0, 0, 0}, {0, 1, 0}, -120, 120, 180},
            {{0, 0, 0.081}, {0, 0, 0}, {0, 0, 1}, -175, 175, 180},
        },
        .flange_xyz = {0, 0, 0.045},
        .flange_rpy = {0, 0, 0},
        .control_rate_hz = 1000,
        .default_deg = {0, 30, 0, -60, 0, 60, 0},
        .acceleration_factor = 5,
        .jerk_factor = 50,
        .links = {
            {{0, 0, 0}, {0, 0, 0.102}, 0.08},
            {{0, 0, 0}, {0, 0, 0.1825}, 0.07},
            {{0, 0, 0}, {0, 0, 0.2}, 0.07},
            {{0, 0, 0}, {0, 0, 0.2}, 0.065},
            {{0, 0, 0}, {0, 0, 0.2}, 0.065},
            {{0, 0, 0}, {0, 0, 0.184}, 0.06},
            {{0, 0, 0}, {0, 0, 0.081}, 0.055},
            {{0, 0, 0.025453}, {0, 0, 0.045}, 0.045},
        },
        .mount_xyz = {0, 0, 0},
        .mount_rpy = {0, 0, 0},
        .datasheet_reach_m = 0.8,
        .reach_link = 6,
        .reach_point = {0, 0, 0},
        .source = "KUKA LBR iiwa 7 R800 datasheet (dimensions, axis ranges, speeds)",
        .approximation = "capsule radii estimated",
    },
    {
        .name = "KukaKR6R700sixx",
        .dof = 6,
        .joints = {
            {{0, 0, 0}, {0, 0, 0}, {0, 0, -1}, -170, 170, 360},
            {{0.025, 0, 0.4}, {0, 0, 0}, {0, 1, 0}, -190, 45, 300},
            {{0.315, 0, 0}, {0, 0, 0}, {0, 1, 0}, -120, 156, 360},
            {{0.12775, 0, 0.035}, {0, 0, 0}, {-1, 0, 0}, -185, 185, 381},
            {{0.23725, 0, 0}, {0, 0, 0}, {0, 1, 0}, -120, 120, 388},
            {{0, 0, 0}, {0, 0, 0}, {-1, 0, 0}, -350, 350, 615},
        },
        .flange_xyz = {0.08, 0, 0},
        .flange_rpy = {0, pi / 2, 0},
        .control_rate_hz = 250,
        .default_deg = {0, -90, 90, 0, 45, 0},
        .acceleration_factor = 5,
        .jerk_factor = 50,
        .links = {
            {{0, 0, 0}, {0, 0, 0.2}, 0.08, PieceShape::Cylinder},
            {{0, 0, 0.2}, {0.025, 0, 0.4}, 0.08},
            {{0, 0, 0}, {0.315, 0, 0}, 0.065},
            {{0, 0, 0}, {0.12775, 0, 0.035}, 0.055},
            {{0, 0, 0}, {0.200808, 0, 0}, 0.055},
            {{0, 0, 0}, {0, 0, 0}, 0.04},
            {{0.060614, 0, 0}, {0.08, 0, 0}, 0.032},
        },
        .mount_xyz = {0, 0, 0},
        .mount_rpy = {0, 0, 0},
        .datasheet_reach_m = 0.7067,
        .reach_link = 5,
        .reach_point = {0, 0, 0},
        .source = "KUKA datasheet; link offsets from public URDF figures",
        .approximation = "capsule radii estimated",
    },
    {
        .name = "KukaKR70R2100",
        .dof = 6,
        .joints = {
            {{0, 0, 0}, {0, 0, 0}, {0, 0, -1}, -185, 185, 140},
            {{0.175, 0, 0.675}, {0, 0, 0}, {0, 1, 0}, -140, -5, 130},
            {{0.89, 0, 0}, {0, 0, 0}, {0, 1, 0}, -120, 168, 140},
            {{0.36225, 0, -0.05}, {0, 0, 0}, {-1, 0, 0}, -350, 350, 260},
            {{0.67275, 0, 0}, {0, 0, 0}, {0, 1, 0}, -125, 125, 245},
            {{0, 0, 0}, {0, 0, 0}, {-1, 0, 0}, -350, 350, 322},
        },
        .flange_xyz = {0.17, 0, 0},
        .flange_rpy = {0, pi / 2, 0},
        .control_rate_hz = 250,
        .default_deg = {0, -90, 90, 0, 45, 0},
        .acceleration_factor = 3,
        .jerk_factor = 30,
        .links = {
            {{0, 0, 0}, {0, 0, 0.4225}, 0.22, PieceShape::Cylinder},
            {{0, 0, 0.4225}, {0.175, 0, 0.675}, 0.22},
            {{0, 0, 0}, {0.89, 0, 0}, 0.18},
            {{0, 0, 0}, {0.36225, 0, -0.05}, 0.14},
            {{0, 0, 0}, {0.569416, 0, 0}, 0.14},
            {{0, 0, 0}, {0, 0, 0}, 0.1},
            {{0.150549, 0, 0}, {0.17, 0, 0}, 0.08},
        },
        .mount_xyz = {0, 0, 0},
        .mount_rpy = {0, 0, 0},
        .datasheet_reach_m = 2.101,
        .reach_link = 5,
        .reach_point = {0, 0, 0},
        .source = "KUKA datasheet (reach, axis ranges)",
        .approximation = "link lengths split from the datasheet reach; speeds and capsule radii estimated",
    },
};

}  // namespace

// The seven-joint row takes its reach at link 6's origin, and its fifth moving link's capsule
// stops at 0.184, short of the next joint at 0.2. The six-joint rows fill seven of the eight piece
// slots and leave the eighth zero. Their base cylinders end where link 1's capsule begins. The
// function returns a view of the static array, valid for the life of the program.
std::span<const ArmModelRow> kuka_rows() { return models; }

// clang-format on

}  // namespace kestro::catalogue
