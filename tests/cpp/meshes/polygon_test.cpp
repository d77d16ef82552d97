#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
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
// lines) the triangles lie over each point as many times as the outline winds round it.
void expect_cover(const Corners& corners, const Triangles& triangles) {
    double area = 0.0;
    for (std::size_t i = 0; i < corners.size(); ++i) area += cross({0, 0, 0}, corners[i], corners[(i + 1) % corners.size()]);
    double low[2] = {INFINITY, INFINITY}, high[2] = {-INFINITY, -INFINITY};
    for (const auto& c : corners) {
        for (int k = 0; k < 2; ++k) low[k] = std::min(low[k], c[k]), high[k] = std::max(high[k], c[k]);
    }
    for (const auto& t : triangles) {
        EXPECT_GE(cross(corners[t[0]], corners[t[1]], corners[t[2]]) * area, 0.0);
    }
    constexpr int steps = 37;
    for (int i = 0; i < steps; ++i) {
        for (int j = 0; j < steps; ++j) {
            const double x = low[0] + (high[0] - low[0]) * (i + 0.5137) / steps;
            const double y = low[1] + (high[1] - low[1]) * (j + 0.4709) / steps;
            int over = 0;
            for (const auto& t : triangles) {
                const PolygonSplitter::Corner p{x, y, 0};
                const double a = cross(corners[t[0]], corners[t[1]], p), b = cross(corners[t[1]], corners[t[2]], p),
                             c = cross(corners[t[2]], corners[t[0]], p);
                over += (a > 0 && b > 0 && c > 0) || (a < 0 && b < 0 && c < 0);
            }
            ASSERT_EQ(over, std::abs(winding(corners, x, y))) << "at (" << x << ", " << y << ")";
        }
    }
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

Corners regular(int n) {
    Corners corners;
    for (int k = 0; k < n; ++k) {
        corners.push_back({std::cos(2 * std::numbers::pi * k / n), std::sin(2 * std::numbers::pi * k / n), 0});
    }
    return corners;
}

TEST(PolygonSplitter, CoversWhatTheOutlineWindsRound) {
    const struct {
        const char* name;
        Corners corners;
        std::size_t triangles;
    } cases[] = {
        {"convex", regular(12), 10},
        {"star", star(9), 16},
        {"comb", comb(5), 20},
        {"clockwise L", {{0, 0, 0}, {0, 2, 0}, {1, 2, 0}, {1, 1, 0}, {2, 1, 0}, {2, 0, 0}}, 4},
        {"corners along the edges", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {2, 2, 0}, {1, 1, 0}, {0, 2, 0}}, 5},
        {"corners repeated", {{0, 0, 0}, {0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {1, 1, 0}, {0, 2, 0}, {0, 0, 0}}, 3},
        {"spike", {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 3, 0}, {1, 1, 0}, {0, 1, 0}}, 3},
        {"hole through a bridge",
         {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {0, 0, 0}, {1, 1, 0}, {1, 3, 0}, {3, 3, 0}, {3, 1, 0}, {1, 1, 0}},
         8},
        {"two squares touching at a corner",
         {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}, {2, 2, 0}, {1, 2, 0}, {1, 1, 0}, {0, 1, 0}},
         6},
        {"spiral crossing itself, winding twice round its middle",
         {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0.5, 0}, {1.5, 0.5, 0}, {1.5, 1.5, 0}, {0.5, 1.5, 0},
          {0.5, 0.2, 0}, {0, 0.2, 0}},
         8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PolygonSplitter splitter;
        Triangles triangles;
        ASSERT_TRUE(splitter.split(c.corners, triangles));
        EXPECT_EQ(triangles.size(), c.triangles);
        expect_cover(c.corners, triangles);
    }
}

TEST(PolygonSplitter, SplitsTheLargestFacesIntoOneTriangleFewerThanCorners) {
    for (const Corners& corners : {regular(32767), star(16383), comb(8191)}) {
        PolygonSplitter splitter;
        Triangles triangles;
        ASSERT_TRUE(splitter.split(corners, triangles));
        EXPECT_EQ(triangles.size(), corners.size() - 2);
        double area = 0.0, covered = 0.0;
        for (std::size_t i = 0; i < corners.size(); ++i) area += cross({0, 0, 0}, corners[i], corners[(i + 1) % corners.size()]);
        for (const auto& t : triangles) covered += cross(corners[t[0]], corners[t[1]], corners[t[2]]);
        EXPECT_NEAR(covered, area, 1e-9 * area);
    }
}

// Winding round some ground one way and some the other, or crossing where no triangle between
// corners can follow (a pentagram's inner corners are no corners of it).
TEST(PolygonSplitter, RefusesAnOutlineCrossingItselfWhereItsCornersGiveNoCover) {
    for (const Corners& corners : {Corners{{0, 0, 0}, {2, 2, 0}, {2, 0, 0}, {0, 2, 0}},
                                   Corners{{0, 0, 0}, {3, 0, 0}, {3, 1, 0}, {1, 1, 0}, {1, -1, 0}, {0, -1, 0}},
                                   pentagram()}) {
        PolygonSplitter splitter;
        Triangles triangles{{0, 1, 2}};
        const auto split = splitter.split(corners, triangles);
        ASSERT_FALSE(split);
        EXPECT_NE(split.error().find("crosses itself"), std::string::npos);
        EXPECT_EQ(triangles.size(), 1u);  // nothing appended
    }
}

TEST(PolygonSplitter, LaysAPolygonOnThePlaneThatFitsItAndKeepsItsTurn) {
    // An L in the plane x + z = 1, seen from +x +z counterclockwise, and not quite flat.
    const Corners corners{{1, 2, 0}, {0.5, 2, 0.52}, {0.5, 1, 0.5}, {0, 1, 1}, {0, 0, 1}, {1, 0, 0}};
    PolygonSplitter splitter;
    Triangles triangles;
    ASSERT_TRUE(splitter.split(corners, triangles));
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
    ASSERT_TRUE(splitter.split({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 0, 0}}, triangles));
    EXPECT_EQ(triangles, (Triangles{{0, 1, 1}, {1, 2, 2}, {2, 3, 3}, {3, 0, 0}}));
}

}  // namespace
