#include "meshes/polygon.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>
#include <numeric>
#include <optional>
#include <set>
#include <unordered_map>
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
                                                        std::vector<Triangle>& triangles, std::vector<Corner>& added) {
    const std::size_t n = corners.size();
    if (n < 3) return {};
    if (n == 3) {
        triangles.push_back({0, 1, 2});
        return {};
    }
    // Newell's normal, about the first corner so that a polygon far from the origin keeps its
    // precision; the axis along which it is largest is dropped. Where the outline winds round
    // as much one way as the other (a bow-tie) it all but vanishes, and the largest of its terms
    // tells the plane instead.
    const Corner& origin = corners[0];
    std::array<double, 3> normal{}, largest{};
    double largest_size = 0.0;
    for (std::size_t i = 1; i + 1 < n; ++i) {
        std::array<double, 3> a{}, b{};
        for (int k = 0; k < 3; ++k) a[k] = corners[i][k] - origin[k], b[k] = corners[i + 1][k] - origin[k];
        const std::array<double, 3> term{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                                         a[0] * b[1] - a[1] * b[0]};
        for (int k = 0; k < 3; ++k) normal[k] += term[k];
        if (const double size = std::abs(term[0]) + std::abs(term[1]) + std::abs(term[2]); size > largest_size) {
            largest_size = size;
            largest = term;
        }
    }
    if (std::abs(normal[0]) + std::abs(normal[1]) + std::abs(normal[2]) < 0x1p-20 * largest_size) normal = largest;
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
    // The sweep takes the polygon turning left; the triangles turn back with it below.
    const bool reversed = [&] {
        Wide area = 0;
        for (std::size_t i = 0; i < m; ++i) {
            const Point& a = grid_[kept_[i]];
            const Point& b = grid_[kept_[(i + 1) % m]];
            area += Wide{a.x} * b.y - Wide{a.y} * b.x;
        }
        return area < 0;
    }();
    if (reversed) std::reverse(kept_.begin(), kept_.end());
    lay_turning_left();

    // The fan or the sweep stands for an outline that is convex or simple. Any other is wound
    // round below, and the sweep's triangles, where it gave some, stand only if it winds round
    // nothing twice (as an outline that merely touches itself).
    found_over_vertices_ = false;
    const bool fast_done = fast();
    if (!fast_done || (!convex_ && !is_simple())) {
        refusal_.clear();
        if (!wind(corners, fast_done)) {
            if (!refusal_.empty()) return std::unexpected(refusal_);
            return crossing();
        }
    }
    std::vector<std::uint32_t> number;  // of each vertex among the corners and the added points
    if (found_over_vertices_) {
        number.assign(vertices_.size(), UINT32_MAX);
        for (std::size_t i = 0; i < vertices_.size(); ++i) {
            if (vertices_[i].corner != UINT32_MAX) number[i] = kept_[vertices_[i].corner];
        }
    }
    const std::size_t added_before = added.size();
    const auto out = [&](std::uint32_t k) {
        if (!found_over_vertices_) return kept_[k];
        if (number[k] == UINT32_MAX) {
            number[k] = static_cast<std::uint32_t>(n + added.size() - added_before);
            added.push_back(vertices_[k].place);
        }
        return number[k];
    };
    for (const Triangle& t : found_) {
        Triangle triangle{out(t[0]), out(t[1]), out(t[2])};
        if (reversed) std::swap(triangle[1], triangle[2]);
        triangles.push_back(triangle);
    }
    return {};
}

void PolygonSplitter::lay_turning_left() {
    const std::size_t m = kept_.size();
    points_.resize(m);
    for (std::size_t i = 0; i < m; ++i) points_[i] = grid_[kept_[i]];
    area_ = 0;
    for (std::size_t i = 0; i < m; ++i) {
        const Point& a = points_[i];
        const Point& b = points_[(i + 1) % m];
        area_ += Wide{a.x} * b.y - Wide{a.y} * b.x;
    }
}

// A fan of a convex outline, or the sweep's monotone pieces; either holds only where its
// triangles tile the outline: triangles that do add up to its area exactly, and any that overlap
// or reach outside it, as from an outline that crosses itself, add up to more.
bool PolygonSplitter::fast() {
    const std::size_t m = points_.size();
    const auto tiles = [&] {
        Wide covered = 0;
        for (const Triangle& t : found_) covered += abs(orient(points_[t[0]], points_[t[1]], points_[t[2]]));
        return found_.size() == m - 2 && covered == area_;
    };
    found_.clear();
    convex_ = is_convex();
    if (convex_) {
        for (std::uint32_t i = 1; i + 1 < m; ++i) found_.push_back({0, i, i + 1});
        return tiles();
    }
    // Two corners in one place (where the outline touches itself) are told apart by their
    // numbers, as if one were moved a little above the other. Only one of the two ways may
    // keep the outline from crossing itself there, so the other is tried too.
    for (const bool later_first : {false, true}) {
        later_first_ = later_first;
        found_.clear();
        if (sweep() && tiles()) return true;
    }
    found_.clear();
    return false;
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

namespace {

bool lexicographic(const auto& a, const auto& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; }

int sign(Wide value) { return (value > 0) - (value < 0); }

// Whether the segments ab and cd have a point in common, ends included.
template <class P>
bool meet(const P& a, const P& b, const P& c, const P& d) {
    const int abc = sign(orient(a, b, c)), abd = sign(orient(a, b, d));
    const int cda = sign(orient(c, d, a)), cdb = sign(orient(c, d, b));
    if (abc * abd < 0 && cda * cdb < 0) return true;
    const auto on = [](const P& p, const P& q, const P& r) {  // r on pq, being on its line
        return std::min(p.x, q.x) <= r.x && r.x <= std::max(p.x, q.x) && std::min(p.y, q.y) <= r.y &&
               r.y <= std::max(p.y, q.y);
    };
    return (abc == 0 && on(a, b, c)) || (abd == 0 && on(a, b, d)) || (cda == 0 && on(c, d, a)) ||
           (cdb == 0 && on(c, d, b));
}

}  // namespace

// No two edges meet but neighbours at their common corner (Shamos and Hoey's sweep, from left
// to right, which stops at the first meeting it finds).
bool PolygonSplitter::is_simple() const {
    const auto m = static_cast<std::uint32_t>(points_.size());
    const auto next = [m](std::uint32_t i) { return i + 1 == m ? 0 : i + 1; };
    std::vector<std::uint32_t> order(m);
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(),
              [this](std::uint32_t a, std::uint32_t b) { return lexicographic(points_[a], points_[b]); });
    for (std::uint32_t k = 1; k < m; ++k) {
        if (points_[order[k - 1]] == points_[order[k]]) return false;
    }
    // Edge e runs from corner e to the next one; `left` and `right` are its ends in sweep order.
    std::vector<std::array<Point, 2>> ends(m);
    for (std::uint32_t e = 0; e < m; ++e) {
        const bool forward = lexicographic(points_[e], points_[next(e)]);
        ends[e] = {points_[forward ? e : next(e)], points_[forward ? next(e) : e]};
    }
    const auto left = [&](std::uint32_t e) -> const Point& { return ends[e][0]; };
    const auto right = [&](std::uint32_t e) -> const Point& { return ends[e][1]; };
    bool touching = false;  // two edges found to meet while ordering them
    // From below to above along the sweep line, compared where the one that begins later begins.
    const auto below = [&](std::uint32_t e, std::uint32_t f) {
        if (e == f) return false;
        const bool f_later = lexicographic(left(e), left(f)) || (left(e) == left(f) && f > e);
        const std::uint32_t early = f_later ? e : f, late = f_later ? f : e;
        Wide s = 0;
        if (left(early) == left(late)) {
            s = orient(left(early), right(early), right(late));
        } else {
            s = orient(left(early), right(early), left(late));
            if (s == 0) touching = true, s = orient(left(early), right(early), right(late));
        }
        if (s == 0) return touching = true, e < f;
        return f_later ? s > 0 : s < 0;  // s > 0: the later one above
    };
    std::set<std::uint32_t, decltype(below)> crossed(below);
    std::vector<std::set<std::uint32_t, decltype(below)>::iterator> where(m);
    const auto apart = [&](std::uint32_t e, std::uint32_t f) {
        if (e == f || next(e) == f || next(f) == e) return true;  // neighbours meet at their corner only
        return !meet(points_[e], points_[next(e)], points_[f], points_[next(f)]);
    };
    for (const std::uint32_t corner : order) {
        const std::uint32_t edges[2] = {corner == 0 ? m - 1 : corner - 1, corner};
        for (const std::uint32_t e : edges) {
            if (!(right(e) == points_[corner])) continue;
            const auto at = where[e];
            const auto up = std::next(at);
            if (up != crossed.end() && !apart(e, *up)) return false;
            if (at != crossed.begin() && !apart(e, *std::prev(at))) return false;
            if (up != crossed.end() && at != crossed.begin() && !apart(*up, *std::prev(at))) return false;
            crossed.erase(at);
        }
        for (const std::uint32_t e : edges) {
            if (!(left(e) == points_[corner])) continue;
            const auto at = where[e] = crossed.insert(e).first;
            if (touching) return false;
            if (std::next(at) != crossed.end() && !apart(e, *std::next(at))) return false;
            if (at != crossed.begin() && !apart(e, *std::prev(at))) return false;
        }
    }
    return !touching;
}

namespace {

// The nearest whole number to num / den.
std::int64_t rounded_quotient(Wide num, Wide den) {
    if (den < 0) num = -num, den = -den;
    Wide twice = 2 * num + den, q = twice / (2 * den);
    if (twice % (2 * den) != 0 && twice < 0) --q;  // towards minus infinity
    return static_cast<std::int64_t>(q);
}

struct Edge {
    std::uint32_t a, b;
    std::int64_t net;  // times the outline runs from a to b, less the times it runs back
};

}  // namespace

// The outline's crossings are rounded onto the grid, and every edge that passes within half a
// step of a point where edges end or cross is bent through it, until edges meet only at their
// ends (snap rounding, repeated as Halperin and Packer do). The faces of those edges are wound
// round a whole number of times each, counted from outside; those with a number other than 0
// are split as simple outlines. With `fast_done`, the triangles found already are kept where
// the outline winds round nothing twice.
bool PolygonSplitter::wind(const std::vector<Corner>& corners, bool fast_done) {
    const auto m = static_cast<std::uint32_t>(points_.size());
    constexpr std::uint32_t none = UINT32_MAX;
    vertices_.clear();
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> in_place;
    const auto key = [](const Point& p) {
        return static_cast<std::uint64_t>(p.x) * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(p.y);
    };
    const auto vertex_at = [&](const Point& p, const Corner& place, std::uint32_t corner) {
        auto& found = in_place[key(p)];
        for (const std::uint32_t k : found) {
            if (vertices_[k].at == p) return k;
        }
        found.push_back(static_cast<std::uint32_t>(vertices_.size()));
        vertices_.push_back({p, corner, place});
        return found.back();
    };
    std::vector<Edge> edges;
    {
        std::vector<std::uint32_t> first(m);
        for (std::uint32_t i = 0; i < m; ++i) first[i] = vertex_at(points_[i], corners[kept_[i]], i);
        for (std::uint32_t i = 0; i < m; ++i) edges.push_back({first[i], first[i + 1 == m ? 0 : i + 1], 1});
    }

    constexpr int rounds = 32;
    // Every test of a pair of edges, or of a point against an edge, counts one step. An outline
    // that doubles back along each of its edges takes some 40 steps a corner.
    const std::size_t most_looked = (std::size_t{1} << 22) + 64 * std::size_t{m};
    std::size_t looked = 0;
    const auto too_long = [&] {
        refusal_ = "laid flat on the plane that fits it best, its outline crosses itself, and finding where would "
                   "take more than " + std::to_string(most_looked) + " steps";
        return false;
    };
    for (int round = 0;; ++round) {
        if (round == rounds) return false;
        // Pairs of edges whose boxes, grown by one step, overlap: swept along x.
        const std::size_t count = edges.size();
        const auto low = [&](std::size_t e, bool y) {
            const Point &a = vertices_[edges[e].a].at, &b = vertices_[edges[e].b].at;
            return y ? std::min(a.y, b.y) : std::min(a.x, b.x);
        };
        const auto high = [&](std::size_t e, bool y) {
            const Point &a = vertices_[edges[e].a].at, &b = vertices_[edges[e].b].at;
            return y ? std::max(a.y, b.y) : std::max(a.x, b.x);
        };
        std::vector<std::uint32_t> order(count);
        std::iota(order.begin(), order.end(), 0u);
        std::sort(order.begin(), order.end(),
                  [&](std::uint32_t e, std::uint32_t f) { return low(e, false) < low(f, false); });
        std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
        std::vector<std::uint32_t> active;
        for (const std::uint32_t e : order) {
            std::erase_if(active, [&](std::uint32_t f) { return high(f, false) + 1 < low(e, false); });
            // An outline of many long edges that cross each other, as a star of thousands of
            // points, has crossings quadratic in its corners: it is refused rather than left to
            // take minutes.
            if ((looked += active.size()) > most_looked) return too_long();
            for (const std::uint32_t f : active) {
                if (high(f, true) + 1 >= low(e, true) && high(e, true) + 1 >= low(f, true)) pairs.emplace_back(e, f);
            }
            active.push_back(e);
        }
        // Crossings, each rounded to the nearest point of the grid.
        std::vector<std::vector<std::uint32_t>> through(count);  // points each edge is bent through
        if ((looked += pairs.size()) > most_looked) return too_long();
        for (const auto& [e, f] : pairs) {
            const Edge &s = edges[e], &t = edges[f];
            const Point &a = vertices_[s.a].at, &b = vertices_[s.b].at;
            const Point &c = vertices_[t.a].at, &d = vertices_[t.b].at;
            const Wide da = orient(c, d, a), db = orient(c, d, b);
            const int ca = sign(orient(a, b, c)), cb = sign(orient(a, b, d));
            if (!(sign(da) * sign(db) < 0 && ca * cb < 0)) continue;
            // A crossing costs a vertex and edges in every later step.
            if ((looked += 8) > most_looked) return too_long();
            const Point p{a.x + rounded_quotient(Wide{b.x - a.x} * da, da - db),
                          a.y + rounded_quotient(Wide{b.y - a.y} * da, da - db)};
            const double along = static_cast<double>(da) / static_cast<double>(da - db);
            Corner place{};
            for (int k = 0; k < 3; ++k) {
                place[k] = vertices_[s.a].place[k] + along * (vertices_[s.b].place[k] - vertices_[s.a].place[k]);
            }
            const std::uint32_t k = vertex_at(p, place, none);
            through[e].push_back(k);
            through[f].push_back(k);
        }
        // Points within half a step of an edge, ends and crossings alike.
        const auto passes = [&](const Edge& s, std::uint32_t k) {
            if (k == s.a || k == s.b) return false;
            const Point &a0 = vertices_[s.a].at, &b0 = vertices_[s.b].at, &p = vertices_[k].at;
            const Point a{2 * a0.x, 2 * a0.y}, b{2 * b0.x, 2 * b0.y};
            const Point lo{2 * p.x - 1, 2 * p.y - 1}, hi{2 * p.x + 1, 2 * p.y + 1};
            if (std::max(a.x, b.x) < lo.x || std::min(a.x, b.x) > hi.x || std::max(a.y, b.y) < lo.y ||
                std::min(a.y, b.y) > hi.y) {
                return false;
            }
            int sides = 0;
            for (const Point& q : {lo, hi, Point{lo.x, hi.y}, Point{hi.x, lo.y}}) {
                const int side = sign(orient(a, b, q));
                sides |= side > 0 ? 1 : side < 0 ? 2 : 3;
            }
            return sides == 3;
        };
        std::vector<std::vector<std::uint32_t>> near(count);
        for (const auto& [e, f] : pairs) {
            for (const auto& [s, t] : {std::pair{e, f}, std::pair{f, e}}) {
                if ((looked += 2 + through[t].size()) > most_looked) return too_long();
                for (const std::uint32_t k : {edges[t].a, edges[t].b}) {
                    if (passes(edges[s], k)) near[s].push_back(k);
                }
                for (const std::uint32_t k : through[t]) {
                    if (passes(edges[s], k)) near[s].push_back(k);
                }
            }
        }
        // Each edge becomes the path through its points in order along it; edges that come out
        // the same are one, their runs added.
        bool bent = false;
        std::vector<Edge> next;
        std::unordered_map<std::uint64_t, std::uint32_t> index;
        std::vector<std::uint32_t> path;
        for (std::size_t e = 0; e < count; ++e) {
            const Edge s = edges[e];
            path = through[e];
            path.insert(path.end(), near[e].begin(), near[e].end());
            const Point &a = vertices_[s.a].at, &b = vertices_[s.b].at;
            const auto along = [&](std::uint32_t k) {
                const Point& p = vertices_[k].at;
                return Wide{p.x - a.x} * (b.x - a.x) + Wide{p.y - a.y} * (b.y - a.y);
            };
            std::sort(path.begin(), path.end(), [&](std::uint32_t j, std::uint32_t k) {
                const Wide pj = along(j), pk = along(k);
                return pj != pk ? pj < pk : j < k;
            });
            path.erase(std::unique(path.begin(), path.end()), path.end());
            std::erase_if(path, [&](std::uint32_t k) { return k == s.a || k == s.b; });
            bent = bent || !path.empty();
            path.insert(path.begin(), s.a);
            path.push_back(s.b);
            for (std::size_t i = 0; i + 1 < path.size(); ++i) {
                const std::uint32_t from = path[i], to = path[i + 1];
                if (from == to) continue;
                const std::uint32_t lo = std::min(from, to), hi = std::max(from, to);
                const auto [at, added] = index.try_emplace(std::uint64_t{lo} << 32 | hi, next.size());
                if (added) next.push_back({lo, hi, 0});
                next[at->second].net += from == lo ? s.net : -s.net;
            }
        }
        edges = std::move(next);
        if (!bent) break;
    }

    // Half-edge h runs along edge h / 2, forwards when even. Round each vertex the half-edges
    // leaving it are sorted counterclockwise; after a half-edge comes, round its end, the one
    // just clockwise from the way back, so that each face is walked with its inside to the left.
    const std::size_t halves = 2 * edges.size();
    const auto from = [&](std::size_t h) { return h % 2 == 0 ? edges[h / 2].a : edges[h / 2].b; };
    const auto to = [&](std::size_t h) { return h % 2 == 0 ? edges[h / 2].b : edges[h / 2].a; };
    const auto net = [&](std::size_t h) { return h % 2 == 0 ? edges[h / 2].net : -edges[h / 2].net; };
    const std::size_t v_count = vertices_.size();
    std::vector<std::uint32_t> first_out(v_count + 1, 0);
    for (std::size_t h = 0; h < halves; ++h) ++first_out[from(h) + 1];
    std::partial_sum(first_out.begin(), first_out.end(), first_out.begin());
    std::vector<std::uint32_t> outgoing(halves), filled(first_out.begin(), first_out.end() - 1);
    for (std::size_t h = 0; h < halves; ++h) outgoing[filled[from(h)]++] = static_cast<std::uint32_t>(h);
    const auto direction = [&](std::size_t h) {
        const Point &a = vertices_[from(h)].at, &b = vertices_[to(h)].at;
        return Point{b.x - a.x, b.y - a.y};
    };
    const auto half_turn = [](const Point& d) { return d.y > 0 || (d.y == 0 && d.x > 0) ? 0 : 1; };
    std::vector<std::uint32_t> position(halves);
    for (std::size_t v = 0; v < v_count; ++v) {
        const auto begin = outgoing.begin() + first_out[v], end = outgoing.begin() + first_out[v + 1];
        std::sort(begin, end, [&](std::uint32_t g, std::uint32_t h) {
            const Point d = direction(g), e = direction(h);
            if (half_turn(d) != half_turn(e)) return half_turn(d) < half_turn(e);
            return Wide{d.x} * e.y - Wide{d.y} * e.x > 0;
        });
        for (auto it = begin; it != end; ++it) position[*it] = static_cast<std::uint32_t>(it - outgoing.begin());
    }
    const auto after = [&](std::size_t h) -> std::size_t {
        const std::uint32_t back = position[h ^ 1], v = to(h);
        return outgoing[back == first_out[v] ? first_out[v + 1] - 1 : back - 1];
    };
    std::vector<std::uint32_t> face(halves, none), walk, walk_begin{0};
    std::vector<Wide> face_area;
    for (std::size_t first = 0; first < halves; ++first) {
        if (face[first] != none) continue;
        Wide area = 0;
        std::size_t h = first;
        do {
            face[h] = static_cast<std::uint32_t>(face_area.size());
            walk.push_back(static_cast<std::uint32_t>(h));
            const Point &a = vertices_[from(h)].at, &b = vertices_[to(h)].at;
            area += Wide{a.x} * b.y - Wide{a.y} * b.x;
            h = after(h);
        } while (h != first);
        face_area.push_back(area);
        walk_begin.push_back(static_cast<std::uint32_t>(walk.size()));
    }
    // The edges form one connected graph, so exactly the outer face is walked clockwise.
    const std::size_t faces = face_area.size();
    const std::size_t outer = std::min_element(face_area.begin(), face_area.end()) - face_area.begin();
    std::vector<std::int64_t> winding(faces, 0);
    std::vector<char> known(faces, 0);
    std::vector<std::uint32_t> pending{static_cast<std::uint32_t>(outer)};
    known[outer] = 1;
    while (!pending.empty()) {
        const std::uint32_t f = pending.back();
        pending.pop_back();
        for (std::uint32_t i = walk_begin[f]; i < walk_begin[f + 1]; ++i) {
            const std::uint32_t h = walk[i], g = face[h ^ 1];
            if (known[g]) continue;
            known[g] = 1;
            winding[g] = winding[f] - net(h);  // the face across h lies to its right
            pending.push_back(g);
        }
    }
    if (fast_done && std::all_of(winding.begin(), winding.end(), [](std::int64_t w) { return w == 0 || w == 1; })) {
        return true;
    }

    found_.clear();
    found_over_vertices_ = true;
    Wide enclosed = 0, covered = 0;
    PolygonSplitter inner;
    for (std::size_t f = 0; f < faces; ++f) {
        if (f == outer || winding[f] == 0 || face_area[f] <= 0) continue;
        enclosed += face_area[f];
        const std::uint32_t begin = walk_begin[f], size = walk_begin[f + 1] - begin;
        inner.grid_.resize(size);
        for (std::uint32_t i = 0; i < size; ++i) inner.grid_[i] = vertices_[from(walk[begin + i])].at;
        inner.drop_repeats_and_spikes();
        if (inner.kept_.size() < 3) return false;
        inner.lay_turning_left();
        if (inner.area_ != face_area[f] || !inner.fast()) return false;
        for (const Triangle& t : inner.found_) {
            Triangle out{};
            for (int k = 0; k < 3; ++k) out[k] = from(walk[begin + inner.kept_[t[k]]]);
            covered += orient(vertices_[out[0]].at, vertices_[out[1]].at, vertices_[out[2]].at);
            found_.push_back(out);
        }
    }
    return covered == enclosed;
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
