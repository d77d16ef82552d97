#pragma once

// A check of an XML text before a recursive parser (TinyXML, under urdfdom) reads it: that
// parser recurses once per level of nesting, so a deep enough document overflows the stack.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestro::detail {

// Robot descriptions nest a few levels (robot, joint, limit); 256 leaves room for any
// extension and keeps the parser's recursion far from the stack's end.
inline constexpr std::size_t max_urdf_depth = 256;
// The largest robot descriptions in use are a few MiB.
inline constexpr std::size_t max_urdf_bytes = std::size_t{16} << 20;

// The fault of `text` as a clause ("its elements are nested more than 256 levels deep"), or
// nothing. Elements are counted as a parser meets them, outside comments, CDATA, processing
// instructions, declarations and quoted attribute values; text that is not well formed counts
// every opened element that is not closed, so it never passes for shallower than it is.
std::optional<std::string> xml_nesting_fault(std::string_view text, std::size_t max_depth);

}  // namespace kestro::detail
