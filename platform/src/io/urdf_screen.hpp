#pragma once

// What urdfdom will make of a URDF file's <collision> elements, found before it parses the file.
// urdfdom drops an element it cannot read (a malformed number, a missing size, an unknown shape)
// with no more than a line on standard error, and a NUL written as a character reference cuts a
// mesh name short: the robot would then lack geometry that its file gives it. And which joint made
// it refuse a whole file.

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kestro::detail {

struct LinkCollisions {
    std::size_t elements = 0;  // <collision> elements of the link, readable or not
    // The first element that urdfdom would drop or read differently from the file, as a clause
    // naming the element, the attribute and its value as written:
    // "<collision> 2 ('knob'): in <origin xyz="nan 0 0">, xyz is not three finite numbers ...".
    std::optional<std::string> fault;
};

// Per link of the <robot>, under the name urdfdom gives the link. Text that is not well-formed
// XML gives the reason instead.
std::expected<std::map<std::string, LinkCollisions>, std::string> screen_urdf_collisions(std::string_view text);

struct JointFault {
    std::string joint;  // its name as urdfdom gives it
    // The element, the attribute and its value as written:
    // "in <axis xyz="nan 0 1">, xyz is not three finite numbers separated by spaces".
    std::string fault;
};

// The first <joint> of the <robot> whose <origin> or <axis> urdfdom cannot read as three finite
// numbers: urdfdom refuses the whole file for it without saying which. Nothing when every joint
// reads (or the text is not well-formed XML).
std::optional<JointFault> urdf_joint_fault(std::string_view text);

}  // namespace kestro::detail
