#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "meshes/polygon.hpp"

namespace {

using kestro::detail::PolygonSplitter;
using Corners = std::vector<PolygonSplitter::Corner>;
using Triangles = std::vector<PolygonSplitter::Triangle>;

double cross(const PolygonSplitter::Corner& a, const PolygonSplitter::Corner& b, const PolygonSplitter::Corner& c) {
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

// How many times the outline winds round (x, y), counterclockwise positive.
int winding(const Corners& corners, double x, double y) {
    int turns = 0;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const auto& a = corners[i];
        const auto& b = corners[(i + 1) % corners.size()];
        const double side = cross(a, b, {x, y, 0});
        if (a[1] <= y && b[1] > y && side > 0) ++turns;
        if (a[1] > y && b[1] <= y && side < 0) --turns;
    }
    return turns;
}

// Every triangle turns as the outline does, and at points of a grid over the polygon (off its
// lines) the triangles lie over each point once where the outline winds round it and nowhere
// else; their areas add up to `region` (the area of what it winds round) within rounding.
void expect_cover(const Corners& corners, const Triangles& triangles, const Corners& added, double region) {
    Corners points = corners;
    points.insert(points.end(), added.begin(), added.end());
    double area = 0.0;
    for (std::size_t i = 0; i < corners.size(); ++i) area += cross({0, 0, 0}, corners[i], corners[(i + 1) % corners.size()]);
    double low[2] = {INFINITY, INFINITY}, high[2] = {-INFINITY, -INFINITY};
    for (const auto& c : corners) {
        for (int k = 0; k < 2; ++k) low[k] = std::min(low[k], c[k]), high[k] = std::max(high[k], c[k]);
    }
    double covered = 0.0;
    for (const auto& t : triangles) {
        ASSERT_LT(std::max({t[0], t[1], t[2]}), points.size());
        const double turn = cross(points[t[0]], points[t[1]], points[t[2]]);
        // Crossings are placed within rounding of where the edges cross, so a flat triangle at
        // one may turn back by as much.
        EXPECT_GE(turn * (area < 0.0 ? -1.0 : 1.0), -1e-12 * (high[0] - low[0]) * (high[1] - low[1]));
        covered += std::abs(turn) / 2;
    }
    EXPECT_NEAR(covered, region, 1e-9 * region);
    constexpr int steps = 37;
    for (int i = 0; i < steps; ++i) {
        for (int j = 0; j < steps; ++j) {
            const double x = low[0] + (high[0] - low[0]) * (i + 0.5137) / steps;
            const double y = low[1] + (high[1] - low[1]) * (j + 0.4709) / steps;
            int over = 0;
            for (const auto& t : triangles) {
                const PolygonSplitter::Corner p{x, y, 0};
                const double a = cross(points[t[0]], points[t[1]], p), b = cross(points[t[1]], points[t[2]], p),
                             c = cross(points[t[2]], points[t[0]], p);
                over += (a > 0 && b > 0 && c > 0) || (a < 0 && b < 0 && c < 0);
            }
            ASSERT_EQ(over, winding(corners, x, y) != 0 ? 1 : 0) << "at (" << x << ", " << y << ")";
        }
    }
}

double area_of(const Corners& corners) {
    double area = 0.0;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        area += cross({0, 0, 0}, corners[i], corners[(i + 1) % corners.size()]);
    }
    return std::abs(area) / 2;
}

Corners star(int points, double inner = 0.4) {
    Corners corners;
    for (int k = 0; k < 2 * points; ++k) {
        const double r = k % 2 == 0 ? 1.0 : inner, a = std::numbers::pi * k / points;
        corners.push_back({r * std::cos(a), r * std::sin(a), 0});
    }
    return corners;
}

// Teeth of width 1 and height 4 on a bar of height 1, each 2 apart.
Corners comb(int teeth) {
    Corners corners{{0, 0, 0}, {2.0 * teeth, 0, 0}};
    for (int k = teeth - 1; k >= 0; --k) {
        for (const auto& [x, y] : {std::pair{1.5, 1.0}, {1.5, 5.0}, {0.5, 5.0}, {0.5, 1.0}}) {
            corners.push_back({2.0 * k + x, y, 0});
        }
    }
    return corners;
}

// Five points, each joined to the next but one.
Corners pentagram() {
    Corners corners;
    for (int k = 0; k < 5; ++k) {
        const double a = std::numbers::pi / 2 + 4 * std::numbers::pi * k / 5;
        corners.push_back({std::cos(a), std::sin(a), 0});
    }
    return corners;
}

// Corners on the unit circle, each joined to the one `step` further on ({5/2} is a pentagram).
Corners star_polygon(int n, int step) {
    Corners corners;
    for (int k = 0; k < n; ++k) {
        const double a = 2 * std::numbers::pi * step * k / n;
        corners.push_back({std::cos(a), std::sin(a), 0});
    }
    return corners;
}

Corners regular(int n) {
    Corners corners;
    for (int k = 0; k < n; ++k) {
        corners.push_back({std::cos(2 * std::numbers::pi * k / n), std::sin(2 * std::numbers::pi * k / n), 0});
    }
    return corners;
}

// A regular polygon whose every edge runs on to 0.7 of its way, back to 0.3 and on to its end,
// the two corners on the way raised off it by `off` (as rounding would leave them).
Corners doubling_back(int n, double off) {
    Corners corners;
    const Corners ring = regular(n);
    for (int k = 0; k < n; ++k) {
        const auto& a = ring[k];
        const auto& b = ring[(k + 1) % n];
        corners.push_back(a);
        for (const double t : {0.7, 0.3}) {
            corners.push_back({a[0] + t * (b[0] - a[0]) + off * a[0], a[1] + t * (b[1] - a[1]) + off * a[1], 0});
        }
    }
    return corners;
}

TEST(PolygonSplitter, CoversWhatTheOutlineWindsRoundOnce) {
    const double pentagon_inner = std::cos(0.4 * std::numbers::pi) / std::cos(0.2 * std::numbers::pi);
    const struct {
        const char* name;
        Corners corners;
        std::size_t triangles;  // 0: not checked
        double region;          // area of what the outline winds round; 0: the outline's own
    } cases[] = {
        {"convex", regular(12), 10, 0},
        {"star", star(9), 16, 0},
        {"comb", comb(5), 20, 0},
        {"clockwise L", {{0, 0, 0}, {0, 2, 0}, {1, 2, 0}, {1, 1, 0}, {2, 1, 0}, {2, 0, 0}}, 4, 0},
        {"corners along the edges",
         {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {2, 2, 0}, {1, 1, 0}, {0, 2, 0}},
         5, 0},
        {"corners repeated", {{0, 0, 0}, {0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {1, 1, 0}, {0, 2, 0}, {0, 0, 0}}, 3, 0},
        {"spike", {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 3, 0}, {1, 1, 0}, {0, 1, 0}}, 3, 0},
        {"hole through a bridge",
         {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {0, 0, 0}, {1, 1, 0}, {1, 3, 0}, {3, 3, 0}, {3, 1, 0}, {1, 1, 0}},
         8, 0},
        {"two squares touching at a corner",
         {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}, {2, 2, 0}, {1, 2, 0}, {1, 1, 0}, {0, 1, 0}},
         6, 0},
        {"spiral crossing itself, winding twice round its middle",
         {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0.5, 0}, {1.5, 0.5, 0}, {1.5, 1.5, 0}, {0.5, 1.5, 0},
          {0.5, 0.2, 0}, {0, 0.2, 0}},
         0, 4 - 0.5 * 0.3},
        {"bow-tie", {{0, 0, 0}, {2, 2, 0}, {2, 0, 0}, {0, 2, 0}}, 2, 2},
        {"loops winding opposite ways", {{0, 0, 0}, {3, 0, 0}, {3, 1, 0}, {1, 1, 0}, {1, -1, 0}, {0, -1, 0}}, 0, 3},
        {"pentagram, its middle too", pentagram(), 0, area_of(star(5, pentagon_inner))},
        {"star polygon {11/4}", star_polygon(11, 4), 0,
         area_of(star(11, std::cos(4 * std::numbers::pi / 11) / std::cos(3 * std::numbers::pi / 11)))},
        {"star polygon {101/50}, crossing itself 4949 times", star_polygon(101, 50), 0,
         area_of(star(101, std::cos(50 * std::numbers::pi / 101) / std::cos(49 * std::numbers::pi / 101)))},
        {"square run round twice",
         {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
         0, 1},
        {"sliver crossing itself by 1e-12", {{0, 0, 0}, {1, 0, 0}, {1, 1e-3, 0}, {0, -1e-12, 0}}, 0, 0},
        {"square whose edges double back within rounding", doubling_back(4, 1e-9), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PolygonSplitter splitter;
        Triangles triangles;
        Corners added;
        ASSERT_TRUE(splitter.split(c.corners, triangles, added));
        if (c.triangles != 0) EXPECT_EQ(triangles.size(), c.triangles);
        expect_cover(c.corners, triangles, added, c.region != 0 ? c.region : area_of(c.corners));
    }
}

TEST(PolygonSplitter, SimpleOutlinesUseTheirCornersOnly) {
    for (const Corners& corners : {comb(7), star(11), Corners{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}, {2, 2, 0},
                                                               {1, 2, 0}, {1, 1, 0}, {0, 1, 0}}}) {
        PolygonSplitter splitter;
        Triangles triangles;
        Corners added;
        ASSERT_TRUE(splitter.split(corners, triangles, added));
        EXPECT_TRUE(added.empty());
        EXPECT_EQ(triangles.size(), corners.size() - 2);
    }
}

// Crossings placed in space lie on the outline's edges (here a bow-tie bent out of its plane).
TEST(PolygonSplitter, PlacesCrossingsOnTheEdges) {
    const Corners corners{{0, 0, 0}, {2, 2, 0.2}, {2, 0, 0}, {0, 2, 0.2}};
    PolygonSplitter splitter;
    Triangles triangles;
    Corners added;
    ASSERT_TRUE(splitter.split(corners, triangles, added));
    ASSERT_EQ(added.size(), 1u);
    EXPECT_NEAR(added[0][0], 1.0, 1e-9);
    EXPECT_NEAR(added[0][1], 1.0, 1e-9);
    EXPECT_NEAR(added[0][2], 0.1, 1e-9);
    EXPECT_EQ(triangles.size(), 2u);
}

// Outlines of random corners, many in one place or on one line, cross and touch themselves in
// every way; each is covered once where it winds round and nowhere else.
TEST(PolygonSplitter, CoversRandomOutlinesOnce) {
    std::mt19937 random(20261218);
    int crossing = 0;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        std::uniform_int_distribution<int> count(4, 14), coarse(0, 6);
        std::uniform_real_distribution<double> fine(0.0, 6.0);
        Corners corners;
        const int n = count(random);
        const bool on_grid = round % 2 == 0;
        for (int k = 0; k < n; ++k) {
            corners.push_back(on_grid ? PolygonSplitter::Corner{double(coarse(random)), double(coarse(random)), 0}
                                      : PolygonSplitter::Corner{fine(random), fine(random), 0});
        }
        PolygonSplitter splitter;
        Triangles triangles;
        Corners added;
        ASSERT_TRUE(splitter.split(corners, triangles, added));
        // The area that the outline winds round, from a fine grid of points (within its error).
        double region = 0.0;
        constexpr int fine_steps = 600;
        for (int i = 0; i < fine_steps; ++i) {
            for (int j = 0; j < fine_steps; ++j) {
                const double x = 6.0 * (i + 0.5) / fine_steps + 1e-7, y = 6.0 * (j + 0.5) / fine_steps + 1e-7;
                region += winding(corners, x, y) != 0;
            }
        }
        region *= 36.0 / (fine_steps * fine_steps);
        double covered = 0.0;
        Corners points = corners;
        points.insert(points.end(), added.begin(), added.end());
        for (const auto& t : triangles) covered += std::abs(cross(points[t[0]], points[t[1]], points[t[2]])) / 2;
        expect_cover(corners, triangles, added, covered);
        EXPECT_NEAR(covered, region, 0.15);
        crossing += !added.empty();
    }
    EXPECT_GT(crossing, 150);  // most of them cross themselves
}

TEST(PolygonSplitter, SplitsTheLargestFacesIntoOneTriangleFewerThanCorners) {
    for (const Corners& corners : {regular(32767), star(16383), comb(8191)}) {
        PolygonSplitter splitter;
        Triangles triangles;
        Corners added;
        ASSERT_TRUE(splitter.split(corners, triangles, added));
        EXPECT_EQ(triangles.size(), corners.size() - 2);
        EXPECT_TRUE(added.empty());
        double area = 0.0, covered = 0.0;
        for (std::size_t i = 0; i < corners.size(); ++i) area += cross({0, 0, 0}, corners[i], corners[(i + 1) % corners.size()]);
        for (const auto& t : triangles) covered += cross(corners[t[0]], corners[t[1]], corners[t[2]]);
        EXPECT_NEAR(covered, area, 1e-9 * area);
    }
}

TEST(PolygonSplitter, SplitsALargeFaceThatCrossesItselfAtEveryEdge) {
    const Corners corners = doubling_back(3000, 1e-9);
    PolygonSplitter splitter;
    Triangles triangles;
    Corners added;
    ASSERT_TRUE(splitter.split(corners, triangles, added));
    EXPECT_EQ(added.size(), 3000u);  // one crossing on each edge of the ring
    expect_cover(corners, triangles, added, area_of(regular(3000)));
}

// Crossings quadratic in the corners: refused before the search takes long.
TEST(PolygonSplitter, RefusesAnOutlineOfLongEdgesAllCrossingEachOther) {
    PolygonSplitter splitter;
    Triangles triangles{{0, 1, 2}};
    Corners added;
    const auto split = splitter.split(star_polygon(501, 250), triangles, added);
    ASSERT_FALSE(split);
    // 2^22 steps, and 64 for each of its 501 corners.
    EXPECT_NE(split.error().find("its outline crosses itself, and finding where would take more than 4226368 steps"),
              std::string::npos);
    EXPECT_EQ(triangles.size(), 1u);  // nothing appended
    EXPECT_TRUE(added.empty());
}

TEST(PolygonSplitter, LaysAPolygonOnThePlaneThatFitsItAndKeepsItsTurn) {
    // An L in the plane x + z = 1, seen from +x +z counterclockwise, and not quite flat.
    const Corners corners{{1, 2, 0}, {0.5, 2, 0.52}, {0.5, 1, 0.5}, {0, 1, 1}, {0, 0, 1}, {1, 0, 0}};
    PolygonSplitter splitter;
    Triangles triangles;
    Corners added;
    ASSERT_TRUE(splitter.split(corners, triangles, added));
    ASSERT_EQ(triangles.size(), 4u);
    for (const auto& t : triangles) {  // normals point the polygon's way
        const auto &a = corners[t[0]], &b = corners[t[1]], &c = corners[t[2]];
        const double nx = (b[1] - a[1]) * (c[2] - a[2]) - (b[2] - a[2]) * (c[1] - a[1]);
        const double nz = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
        EXPECT_GT(nx + nz, 0.0);
    }
}

TEST(PolygonSplitter, GivesAnOutlineWithoutInsideFlatTrianglesAlongItsEdges) {
    PolygonSplitter splitter;
    Triangles triangles;
    Corners added;
    ASSERT_TRUE(splitter.split({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 0, 0}}, triangles, added));
    EXPECT_EQ(triangles, (Triangles{{0, 1, 1}, {1, 2, 2}, {2, 3, 3}, {3, 0, 0}}));
}

}  // namespace
