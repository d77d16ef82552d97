#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/text.hpp"
#include "kestro/scene/mesh.hpp"
#include "scene/coordinate_range.hpp"

// Texts and checks that the mesh readers and the convex value type share.
namespace kestro::detail {

// A vertex as refusals show it: "(x, y, z)".
inline std::string vector_text(double x, double y, double z) {
    std::string out = "(";  // appended, not prepended: g++ 12 warns wrongly about "(" + string
    return out.append(text::number(x)).append(", ").append(text::number(y)).append(", ").append(text::number(z)) + ")";
}

// A vertex past the range of coordinates, each coordinate with the digits that tell it from the
// bound on its side: "(10000.001, 0, 0)", not "(10000, 0, 0)".
inline std::string vector_within(double x, double y, double z) {
    const auto shown = [](double c) { return text::number_beside(c, c < 0.0 ? -coordinate_limit : coordinate_limit); };
    std::string out = "(";
    return out.append(shown(x)).append(", ").append(shown(y)).append(", ").append(shown(z)) + ")";
}

inline std::string range_text() {
    return "outside the range of coordinates, [" + text::number(-coordinate_limit) + ", " +
           text::number(coordinate_limit) + "] m";
}

// Index of the first triangle that refers to a vertex that does not exist.
inline std::optional<std::size_t> first_bad_triangle(const std::vector<TriangleMesh::Triangle>& triangles,
                                                     std::size_t vertex_count) {
    const auto bad = std::find_if(triangles.begin(), triangles.end(), [&](const TriangleMesh::Triangle& t) {
        return std::any_of(t.begin(), t.end(), [&](std::uint64_t index) { return index >= vertex_count; });
    });
    if (bad == triangles.end()) return std::nullopt;
    return static_cast<std::size_t>(bad - triangles.begin());
}

}  // namespace kestro::detail
