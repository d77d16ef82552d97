#pragma once

// Splitting the polygons of a mesh into triangles. Importers keep a face of many corners as one
// polygon, and a face may have tens of thousands of corners; clipping ears one at a time takes
// time quadratic in them, with the interpreter lock held. So a polygon is laid flat on the plane
// that fits it best (dropping the axis along which Newell's normal is largest), and then:
// - a convex one becomes a fan from its first corner;
// - any other is split by a sweep into pieces that are monotone from top to bottom, and each of
//   those is triangulated in one pass (Lee and Preparata's method), O(n log n) in all.
// Both use the polygon's own corners only and cover exactly its area, which is what collision
// needs of them: a fan of a polygon that is not convex would cover ground outside it.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace kestro::detail {

class PolygonSplitter {
public:
    using Corner = std::array<double, 3>;
    using Triangle = std::array<std::uint32_t, 3>;  // numbers of the polygon's corners

    // The triangles of the polygon through `corners`, in order and closed, appended to
    // `triangles`, each turning as the polygon turns. Corners that repeat one after another
    // count once, and so do spikes (an outline that runs out and back along one line), which
    // enclose nothing; a polygon left with fewer than three corners encloses nothing at all and
    // gives one flat triangle (a, b, b) along each edge of its outline. An outline that crosses
    // itself is split only where triangles between its corners, all turning the same way, can
    // follow it; they then cover what it winds round (as the nonzero rule fills a path), twice
    // where it winds round twice. That they all turn the same way is checked (their areas add up
    // to the polygon's exactly); where it fails, as for an outline that winds round some ground
    // one way and some the other, nothing is appended and the reason is returned. Scratch space
    // is kept from one polygon to the next.
    std::expected<void, std::string> split(const std::vector<Corner>& corners, std::vector<Triangle>& triangles);

private:
    // A corner on the polygon's plane, on a grid of 2^-40 of the polygon's size: every test of
    // which side a corner lies on is then exact, so the sweep's decisions agree with each other.
    struct Point {
        std::int64_t x, y;
        bool operator==(const Point&) const = default;
    };

    std::vector<Point> grid_;            // every corner on the plane
    std::vector<std::uint32_t> kept_;    // corners left once repeats and spikes are dropped
    std::vector<Point> points_;          // the kept corners' points, turning left
    std::vector<Triangle> found_;        // triangles over numbers into kept_
    bool later_first_ = false;           // which of two corners in one place the sweep meets first

    void drop_repeats_and_spikes();
    bool is_convex() const;
    bool sweep();
    void monotone_piece(const std::vector<std::uint32_t>& piece);
    bool before(std::uint32_t a, std::uint32_t b) const;  // a meets the sweep line first
    void add(std::uint32_t a, std::uint32_t b, std::uint32_t c);
};

}  // namespace kestro::detail
