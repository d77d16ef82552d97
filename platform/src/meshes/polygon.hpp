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
// An outline that touches or crosses itself (a bow-tie, a pentagram, corners that double back
// along an edge within rounding) covers what it winds round, once: its crossings are found and
// rounded onto the grid until its edges meet only at their ends, and each face of what they
// enclose that the outline winds round is split as above. That costs O(n log n + p) for the p
// pairs of edges whose boxes overlap (quadratic at worst), and only such outlines pay it; one
// whose search for crossings would take more than 2^22 + 64 n steps is refused.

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
    // gives one flat triangle (a, b, b) along each edge of its outline. The triangles cover what
    // the outline winds round (as the nonzero rule fills a path), once, and nothing else; their
    // areas are checked to add up to that exactly. Where the outline crosses itself, triangles
    // also use the crossings: a number k past the corners stands for the point that this call
    // appends to `added` at k - corners.size() past what it held (a point on the first of the
    // two edges, so off the plane as that edge is). Where that fails, nothing is appended and the
    // reason is returned: an outline whose search for crossings would take more than 2^22 + 64 n
    // steps (a star of over a hundred long edges, each crossing all others), or one that the
    // rounding does not untangle (never seen). Scratch space is kept from one polygon to the next.
    std::expected<void, std::string> split(const std::vector<Corner>& corners, std::vector<Triangle>& triangles,
                                           std::vector<Corner>& added);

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
    std::vector<Triangle> found_;        // triangles over numbers into points_, or into vertices_
    bool later_first_ = false;           // which of two corners in one place the sweep meets first
    bool convex_ = false;
    __extension__ __int128 area_ = 0;    // twice the area of points_

    // A point where edges meet once crossings are rounded onto the grid: a kept corner, or a
    // crossing placed in space on the first of its edges.
    struct Vertex {
        Point at;
        std::uint32_t corner;  // number into kept_, or none
        Corner place;
    };
    std::vector<Vertex> vertices_;
    bool found_over_vertices_ = false;
    std::string refusal_;  // why wind() failed, where it says

    void drop_repeats_and_spikes();
    void lay_turning_left();
    bool fast();
    bool is_convex() const;
    bool is_simple() const;
    bool wind(const std::vector<Corner>& corners, bool fast_done);
    bool sweep();
    void monotone_piece(const std::vector<std::uint32_t>& piece);
    bool before(std::uint32_t a, std::uint32_t b) const;  // a meets the sweep line first
    void add(std::uint32_t a, std::uint32_t b, std::uint32_t c);
};

}  // namespace kestro::detail
