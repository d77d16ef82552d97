#include "meshes/polygon.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>
#include <numeric>
#include <optional>
#include <set>
#include <utility>

namespace kestro::detail {

namespace {

__extension__ typedef __int128 Wide;  // exact for products and sums of grid coordinates

// Twice the signed area of the triangle abc: positive where it turns left.
template <class P>
Wide orient(const P& a, const P& b, const P& c) {
    return Wide{b.x - a.x} * (c.y - a.y) - Wide{b.y - a.y} * (c.x - a.x);
}

template <class P>
Wide dot(const P& a, const P& b, const P& c) {  // of b - a and c - b
    return Wide{b.x - a.x} * (c.x - b.x) + Wide{b.y - a.y} * (c.y - b.y);
}

Wide abs(Wide value) { return value < 0 ? -value : value; }

std::unexpected<std::string> crossing() {
    return std::unexpected<std::string>("laid flat on the plane that fits it best, its outline crosses itself, "
                                        "and no triangles between its corners cover what it encloses");
}

// Grid coordinates stay below 2^40 in size, so that a sum of 2^40 products of two of their
// differences still fits in 127 bits.
constexpr int grid_bits = 40;

}  // namespace

std::expected<void, std::string> PolygonSplitter::split(const std::vector<Corner>& corners,
                                                        std::vector<Triangle>& triangles) {
    const std::size_t n = corners.size();
    if (n < 3) return {};
    if (n == 3) {
        triangles.push_back({0, 1, 2});
        return {};
    }
    // Newell's normal, about the first corner so that a polygon far from the origin keeps its
    // precision; the axis along which it is largest is dropped.
    const Corner& origin = corners[0];
    std::array<double, 3> normal{};
    for (std::size_t i = 1; i + 1 < n; ++i) {
        std::array<double, 3> a{}, b{};
        for (int k = 0; k < 3; ++k) a[k] = corners[i][k] - origin[k], b[k] = corners[i + 1][k] - origin[k];
        normal[0] += a[1] * b[2] - a[2] * b[1];
        normal[1] += a[2] * b[0] - a[0] * b[2];
        normal[2] += a[0] * b[1] - a[1] * b[0];
    }
    int drop = 2;
    for (int k = 0; k < 2; ++k) {
        if (std::abs(normal[k]) > std::abs(normal[drop])) drop = k;
    }
    const int u = (drop + 1) % 3, v = (drop + 2) % 3;
    double extent = 0.0;
    for (const Corner& c : corners) extent = std::max({extent, std::abs(c[u] - origin[u]), std::abs(c[v] - origin[v])});
    int exponent = 0;
    std::frexp(extent, &exponent);  // extent < 2^exponent
    grid_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        grid_[i] = {std::llround(std::ldexp(corners[i][u] - origin[u], grid_bits - exponent)),
                    std::llround(std::ldexp(corners[i][v] - origin[v], grid_bits - exponent))};
    }

    drop_repeats_and_spikes();
    const std::size_t m = kept_.size();
    if (m < 3) {  // nothing inside: one flat triangle along each edge keeps the outline
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t j = i + 1 == n ? 0 : i + 1;
            if (!(grid_[i] == grid_[j])) triangles.push_back({i, j, j});
        }
        return {};
    }
    Wide area = 0;  // twice the area
    for (std::size_t i = 0; i < m; ++i) {
        const Point& a = grid_[kept_[i]];
        const Point& b = grid_[kept_[(i + 1) % m]];
        area += Wide{a.x} * b.y - Wide{a.y} * b.x;
    }
    // The sweep takes the polygon turning left; the triangles turn back with it below.
    const bool reversed = area < 0;
    if (reversed) std::reverse(kept_.begin(), kept_.end());
    area = abs(area);
    points_.resize(m);
    for (std::size_t i = 0; i < m; ++i) points_[i] = grid_[kept_[i]];

    // Triangles that tile the polygon add up to its area exactly; any that overlap or reach
    // outside it, as from a polygon that crosses itself, add up to more.
    const auto tiles = [&] {
        Wide covered = 0;
        for (const Triangle& t : found_) covered += abs(orient(points_[t[0]], points_[t[1]], points_[t[2]]));
        return found_.size() == m - 2 && covered == area;
    };
    found_.clear();
    bool split = is_convex();
    if (split) {
        for (std::uint32_t i = 1; i + 1 < m; ++i) found_.push_back({0, i, i + 1});
        split = tiles();
    } else {
        // Two corners in one place (where the outline touches itself) are told apart by their
        // numbers, as if one were moved a little above the other. Only one of the two ways may
        // keep the outline from crossing itself there, so the other is tried too.
        for (const bool later_first : {false, true}) {
            later_first_ = later_first;
            found_.clear();
            if ((split = sweep() && tiles())) break;
        }
    }
    if (!split) return crossing();
    for (const Triangle& t : found_) {
        Triangle out{kept_[t[0]], kept_[t[1]], kept_[t[2]]};
        if (reversed) std::swap(out[1], out[2]);
        triangles.push_back(out);
    }
    return {};
}

// Drops a corner in the same place as the next one, and the tip of a spike (a corner where the
// outline turns straight back), until there is none: neither encloses anything, and a sweep
// would take a spike's tip for a corner with an inside.
void PolygonSplitter::drop_repeats_and_spikes() {
    const auto n = static_cast<std::uint32_t>(grid_.size());
    std::vector<std::uint32_t> next(n), prev(n), pending(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        next[i] = i + 1 == n ? 0 : i + 1;
        prev[i] = i == 0 ? n - 1 : i - 1;
        pending[i] = n - 1 - i;
    }
    std::vector<char> gone(n, 0);
    std::uint32_t left = n;
    while (!pending.empty() && left >= 3) {
        const std::uint32_t i = pending.back();
        pending.pop_back();
        if (gone[i]) continue;
        const Point &a = grid_[prev[i]], &b = grid_[i], &c = grid_[next[i]];
        if (!(b == c) && (orient(a, b, c) != 0 || dot(a, b, c) >= 0)) continue;
        gone[i] = 1;
        --left;
        next[prev[i]] = next[i];
        prev[next[i]] = prev[i];
        pending.push_back(next[i]);
        pending.push_back(prev[i]);
    }
    kept_.clear();
    std::uint32_t first = 0;
    while (gone[first]) ++first;
    for (std::uint32_t i = first; kept_.empty() || i != first; i = next[i]) kept_.push_back(i);
}

// Every corner turns left or goes straight on, and the outline goes round once.
bool PolygonSplitter::is_convex() const {
    const std::size_t m = points_.size();
    double turning = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
        const Point& a = points_[(i + m - 1) % m];
        const Point& b = points_[i];
        const Point& c = points_[(i + 1) % m];
        const Wide turn = orient(a, b, c);
        if (turn < 0) return false;
        turning += std::atan2(static_cast<double>(turn), static_cast<double>(dot(a, b, c)));
    }
    return turning < 3 * std::numbers::pi;
}

// From the top down: higher first, then further left, then by number.
bool PolygonSplitter::before(std::uint32_t a, std::uint32_t b) const {
    const Point& p = points_[a];
    const Point& q = points_[b];
    if (p.y != q.y) return p.y > q.y;
    if (p.x != q.x) return p.x < q.x;
    return later_first_ ? a > b : a < b;
}

void PolygonSplitter::add(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    if (orient(points_[a], points_[b], points_[c]) < 0) std::swap(b, c);
    found_.push_back({a, b, c});
}

// Splits the polygon into monotone pieces with diagonals (de Berg et al., Computational Geometry,
// chapter 3), then triangulates each piece. False where the sweep finds no edge where a simple
// outline has one, or pieces that do not close, as on a polygon that crosses itself.
bool PolygonSplitter::sweep() {
    const auto m = static_cast<std::uint32_t>(points_.size());
    const auto next = [m](std::uint32_t i) { return i + 1 == m ? 0 : i + 1; };
    const auto prev = [m](std::uint32_t i) { return i == 0 ? m - 1 : i - 1; };

    enum Kind : std::uint8_t { start, end, split, merge, left_side, right_side };
    std::vector<Kind> kind(m);
    for (std::uint32_t i = 0; i < m; ++i) {
        const bool prev_below = before(i, prev(i)), next_below = before(i, next(i));
        const bool convex = orient(points_[prev(i)], points_[i], points_[next(i)]) > 0;
        kind[i] = prev_below && next_below     ? (convex ? start : split)
                  : !prev_below && !next_below ? (convex ? end : merge)
                  : next_below                 ? left_side  // going down: the inside is to its right
                                               : right_side;
    }

    // The edges that the sweep line crosses and that have the inside to their right, left to
    // right. An edge is known by its upper corner, and two edges are compared at the lower of
    // their upper corners, where both cross the line.
    struct Probe {
        std::uint32_t corner;
    };
    struct Order {
        const PolygonSplitter* splitter;
        std::uint32_t m;
        using is_transparent = void;

        Wide side(std::uint32_t edge, std::uint32_t corner) const {  // positive: corner right of edge
            const auto& p = splitter->points_;
            return orient(p[edge], p[edge + 1 == m ? 0 : edge + 1], p[corner]);
        }
        bool operator()(std::uint32_t e, std::uint32_t f) const {
            if (e == f) return false;
            const bool f_lower = splitter->before(e, f);
            const std::uint32_t upper = f_lower ? e : f, lower = f_lower ? f : e;
            Wide s = side(upper, lower);
            if (s == 0) s = side(upper, lower + 1 == m ? 0 : lower + 1);
            if (s != 0) return f_lower ? s > 0 : s < 0;
            return e < f;
        }
        // A corner on an edge (where the outline touches itself) lies on the side of its
        // neighbours.
        Wide side_of_corner(std::uint32_t edge, std::uint32_t corner) const {
            if (const Wide s = side(edge, corner); s != 0) return s;
            const Wide before = side(edge, corner == 0 ? m - 1 : corner - 1);
            const Wide after = side(edge, corner + 1 == m ? 0 : corner + 1);
            return before != 0 ? before : after;
        }
        bool operator()(std::uint32_t edge, Probe probe) const { return side_of_corner(edge, probe.corner) > 0; }
        bool operator()(Probe probe, std::uint32_t edge) const { return side_of_corner(edge, probe.corner) < 0; }
    };
    std::set<std::uint32_t, Order> crossed(Order{this, m});
    std::vector<std::set<std::uint32_t, Order>::iterator> where(m);
    std::vector<char> stored(m, 0);
    std::vector<std::uint32_t> helper(m);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> diagonals;

    std::vector<std::uint32_t> order(m);
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [this](std::uint32_t a, std::uint32_t b) { return before(a, b); });
    for (const std::uint32_t corner : order) {
        const auto left_of = [&]() -> std::optional<std::uint32_t> {
            const auto found = crossed.lower_bound(Probe{corner});
            if (found == crossed.begin()) return std::nullopt;
            return *std::prev(found);
        };
        const auto connect_to_merge = [&](std::uint32_t edge) {
            if (kind[helper[edge]] == merge) diagonals.emplace_back(corner, helper[edge]);
        };
        const auto close = [&](std::uint32_t edge) {
            if (!stored[edge]) return false;
            connect_to_merge(edge);
            crossed.erase(where[edge]);
            stored[edge] = 0;
            return true;
        };
        const auto open = [&] {
            where[corner] = crossed.insert(corner).first;
            stored[corner] = 1;
            helper[corner] = corner;
        };
        std::optional<std::uint32_t> left;
        switch (kind[corner]) {
            case start: open(); break;
            case end:
                if (!close(prev(corner))) return false;
                break;
            case split:
                if (!(left = left_of())) return false;
                diagonals.emplace_back(corner, helper[*left]);
                helper[*left] = corner;
                open();
                break;
            case merge:
                if (!close(prev(corner)) || !(left = left_of())) return false;
                connect_to_merge(*left);
                helper[*left] = corner;
                break;
            case left_side:
                if (!close(prev(corner))) return false;
                open();
                break;
            case right_side:
                if (!(left = left_of())) return false;
                connect_to_merge(*left);
                helper[*left] = corner;
                break;
        }
    }

    // The pieces: half-edges along the outline (number i from corner i) and both ways along
    // each diagonal; each piece turns left, and after an edge comes the next one clockwise
    // round its end from the way back.
    const std::size_t edges = m + 2 * diagonals.size();
    const auto from = [&](std::size_t h) -> std::uint32_t {
        if (h < m) return static_cast<std::uint32_t>(h);
        const auto& d = diagonals[(h - m) / 2];
        return (h - m) % 2 == 0 ? d.first : d.second;
    };
    const auto to = [&](std::size_t h) -> std::uint32_t {
        if (h < m) return next(static_cast<std::uint32_t>(h));
        const auto& d = diagonals[(h - m) / 2];
        return (h - m) % 2 == 0 ? d.second : d.first;
    };
    std::vector<std::uint32_t> first_out(m + 1, 0);
    for (std::size_t h = 0; h < edges; ++h) ++first_out[from(h) + 1];
    std::partial_sum(first_out.begin(), first_out.end(), first_out.begin());
    std::vector<std::uint32_t> outgoing(edges), filled(first_out.begin(), first_out.end() - 1);
    for (std::size_t h = 0; h < edges; ++h) outgoing[filled[from(h)]++] = static_cast<std::uint32_t>(h);
    // How far clockwise from `back` the direction `d` lies, as a key that sorts exactly: first
    // the half turn up to and with the way back's opposite, then the other half, then `back`.
    const auto clockwise_before = [](const Point& back, const Point& d, const Point& e) {
        const auto half = [&](const Point& w) {
            const Wide cross = Wide{back.x} * w.y - Wide{back.y} * w.x;
            const Wide along = Wide{back.x} * w.x + Wide{back.y} * w.y;
            return cross < 0 || (cross == 0 && along < 0) ? 0 : cross > 0 ? 1 : 2;
        };
        const int hd = half(d), he = half(e);
        if (hd != he) return hd < he;
        return Wide{d.x} * e.y - Wide{d.y} * e.x < 0;
    };
    const auto after = [&](std::size_t h) {
        const std::uint32_t corner = to(h);
        const std::uint32_t* begin = outgoing.data() + first_out[corner];
        const std::uint32_t* end = outgoing.data() + first_out[corner + 1];
        const Point& at = points_[corner];
        // Between two corners in one place, the way down from the one the sweep meets first.
        const auto direction = [&](std::uint32_t other) {
            if (points_[other] == at) return Point{0, before(corner, other) ? -1 : 1};
            return Point{points_[other].x - at.x, points_[other].y - at.y};
        };
        const Point back = direction(from(h));
        std::uint32_t best = *begin;
        for (const std::uint32_t* g = begin + 1; g != end; ++g) {
            if (clockwise_before(back, direction(to(*g)), direction(to(best)))) best = *g;
        }
        return best;
    };
    std::vector<char> walked(edges, 0);
    std::vector<std::uint32_t> piece;
    for (std::size_t first = 0; first < edges; ++first) {
        if (walked[first]) continue;
        piece.clear();
        std::size_t h = first;
        do {
            if (walked[h]) return false;
            walked[h] = 1;
            piece.push_back(from(h));
            h = after(h);
        } while (h != first);
        monotone_piece(piece);
    }
    return true;
}

// A piece whose outline runs down from its top corner to its bottom one on each side: the two
// sides merged from the top down, then a stack of corners still to be cut off.
void PolygonSplitter::monotone_piece(const std::vector<std::uint32_t>& piece) {
    const std::size_t k = piece.size();
    if (k < 3) return;
    std::size_t top = 0, bottom = 0;
    for (std::size_t i = 1; i < k; ++i) {
        if (before(piece[i], piece[top])) top = i;
        if (before(piece[bottom], piece[i])) bottom = i;
    }
    // The left side runs from the top forward to the bottom, the right one backward.
    std::vector<std::pair<std::uint32_t, bool>> down{{piece[top], false}};  // corner, on the right side
    down.reserve(k);
    for (std::size_t l = (top + 1) % k, r = (top + k - 1) % k; l != bottom || r != bottom;) {
        if (l != bottom && (r == bottom || before(piece[l], piece[r]))) {
            down.emplace_back(piece[l], false);
            l = (l + 1) % k;
        } else {
            down.emplace_back(piece[r], true);
            r = (r + k - 1) % k;
        }
    }
    down.emplace_back(piece[bottom], false);

    std::vector<std::pair<std::uint32_t, bool>> stack{down[0], down[1]};
    for (std::size_t j = 2; j + 1 < k; ++j) {
        const auto [corner, right] = down[j];
        if (right != stack.back().second) {  // the other side: every corner on the stack is seen
            while (stack.size() > 1) {
                const std::uint32_t a = stack.back().first;
                stack.pop_back();
                add(corner, a, stack.back().first);
            }
            stack = {down[j - 1], down[j]};
        } else {  // the same side: cut off corners while they turn towards the inside
            auto last = stack.back();
            stack.pop_back();
            while (!stack.empty()) {
                const Point& s = points_[stack.back().first];
                const Point& l = points_[last.first];
                const Point& c = points_[corner];
                if ((right ? orient(c, l, s) : orient(s, l, c)) <= 0) break;
                add(corner, last.first, stack.back().first);
                last = stack.back();
                stack.pop_back();
            }
            stack.push_back(last);
            stack.push_back(down[j]);
        }
    }
    const std::uint32_t lowest = down[k - 1].first;
    while (stack.size() > 1) {
        const std::uint32_t a = stack.back().first;
        stack.pop_back();
        add(lowest, a, stack.back().first);
    }
}

}  // namespace kestro::detail
