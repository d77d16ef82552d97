/*
 * Holds a compile-time table of arm models, each row with per-joint entries, limits, rates,
 * defaults and collision links. rows() exposes the whole table, and find_row looks one up by exact
 * name, returning nullptr when none matches.
 */
#include "robot_catalogue.hpp"

#include <algorithm>
#include <numbers>

namespace kestro::catalogue {

namespace {

// Angles in radians, used inside the table rows.
constexpr double half_turn = std::numbers::pi;
constexpr double quarter_turn = std::numbers::pi / 2;

// constexpr, so it is built at compile time; find_row returns the first row of a name, so names
// should stay unique.
constexpr ArmModelRow table[] = {
    {.name = "UniversalUR5e",
     .dof = 6,
     .joints = {{{0, 0, 0.1625}, {0, 0, 0}, {0, 0, 1}, -360, 360, 180},
                {{0, 0, 0}, {quarter_turn, 0, 0}, {0, 0, 1}, -360, 360, 180},
                {{-0.425, 0, 0}, {0, 0, 0}, {0, 0, 1}, -360, 360, 180},
                {{-0.3922, 0, 0.1333}, {0, 0, 0}, {0, 0, 1}, -360, 360, 180},
                {{0, -0.0997, 0}, {quarter_turn, 0, 0}, {0, 0, 1}, -360, 360, 180},
                {{0, 0.0996, 0}, {quarter_turn, half_turn, half_turn}, {0, 0, 1}, -360, 360, 180}},
     .flange_xyz = {0, 0, 0},
     .flange_rpy = {0, 0, 0},
     .control_rate_hz = 500,
     .default_deg = {0, -90, 90, -90, -90, 0},
     .acceleration_factor = 4,
     .jerk_factor = 40,
     .links = {{{0, 0, 0}, {0, 0, 0.1}, 0.08}},
     .mount_xyz = {0, 0, 0},
     .mount_rpy = {0, 0, 0},
     .datasheet_reach_m = 0.85,
     .source = "Universal Robots DH parameters",
     .approximation = "capsules estimated"},
};

}  // namespace

// A span over the static array: no copy is made, and it stays valid for the program's life.
std::span<const ArmModelRow> rows() { return table; }

const ArmModelRow* find_row(std::string_view name) {
    // A linear search by exact string comparison.
    const auto found = std::find_if(std::begin(table), std::end(table), [&](const ArmModelRow& row) { return row.name == name; });
    return found == std::end(table) ? nullptr : &*found;
}

}  // namespace kestro::catalogue
