/*
 * Tests for straight and circular path segments and for paths chained from them, each answering
 * with a length and a pose at any arc length. The helpers build poses from a position and one
 * Euler angle, compare poses by the norms of their translation and rotation-matrix differences,
 * estimate the direction of travel, and catch KestroError to check that its category is "path" and
 * to return its message. The tests cover how segments interpolate, arcs built from an axis or from
 * a start and a goal, corner blending in from_waypoints, the range that position accepts, joining,
 * and sampling by velocity times step under a sample limit.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kestro/core/error.hpp"
#include "kestro/motion/path.hpp"
#include "kestro/scene/frame.hpp"

namespace {

using kestro::CircularPath;
using kestro::Frame;
using kestro::KestroError;
using kestro::LinearPath;
using kestro::Path;
using std::numbers::pi;
using Vector3 = Eigen::Vector3d;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Only the last Euler angle is set; the arc tests show it is the turn about z, because an arc
// about +z with the tool kept to the surface turns it by exactly that angle.
Frame pose(double x, double y, double z, double about_z = 0.0) { return Frame::from_euler(x, y, z, 0.0, 0.0, about_z); }

// Both the translation distance and the Frobenius norm of the rotation-matrix difference must stay
// below the tolerance, so a pose with the right position but the wrong orientation still fails.
void expect_pose(const Frame& actual, const Frame& expected, double tolerance = 1e-12) {
    EXPECT_LT((actual.translation() - expected.translation()).norm(), tolerance)
        << actual.translation().transpose() << " vs " << expected.translation().transpose();
    EXPECT_LT((actual.linear() - expected.linear()).norm(), tolerance);
}

// The direction of travel at arc length s, by a central difference.
Vector3 heading(const Path& path, double s, double h = 1e-7) {
    // Normalizing leaves only the direction, so the size of h does not matter. Callers pass arc
    // lengths at least h inside the path, because position refuses arc lengths well outside it.
    return (path.position(s + h).translation() - path.position(s - h).translation()).normalized();
}

template <typename Call>
std::string kestro_message(Call call) {
    // Only KestroError is caught; any other exception propagates. If the call returns normally,
    // the test fails and the empty string comes back, so a following find() gives npos and the
    // caller's check fails as well.
    try {
        call();
    } catch (const KestroError& error) {
        EXPECT_EQ(error.category, "path");
        return error.message;
    }
    ADD_FAILURE() << "no KestroError";
    return {};
}

TEST(LinearPath, TranslationMovesLinearlyAndOrientationBySlerp) {
    // The translation is a 3-4-5 triangle, so the length is 5. At s = 2.5 the fraction is 0.5,
    // which gives (1.5, 2) and half the quarter turn. At s = 1 the fraction is 0.2, which gives
    // (0.6, 0.8) and pi/10.
    const Path path(std::make_shared<LinearPath>(pose(0, 0, 0), pose(3, 4, 0, pi / 2)));
    EXPECT_DOUBLE_EQ(path.length, 5.0);
    expect_pose(path.position(2.5), pose(1.5, 2.0, 0.0, pi / 4));
    expect_pose(path.position(1.0), pose(0.6, 0.8, 0.0, pi / 10));
    expect_pose(path.position(5.0), pose(3, 4, 0, pi / 2));
}

TEST(LinearPath, PureRotationIsAsLongAsItsAngle) {
    const LinearPath turn(pose(1, 2, 3), pose(1, 2, 3, pi / 2));
    // With no translation, the length is the rotation angle in radians, so arc length runs over
    // the angle itself.
    EXPECT_DOUBLE_EQ(turn.length(), pi / 2);
    expect_pose(turn.position(pi / 4), pose(1, 2, 3, pi / 4));
    // No translation and no turn: nothing to travel.
    EXPECT_EQ(LinearPath(pose(1, 2, 3), pose(1, 2, 3)).length(), 0.0);
    expect_pose(LinearPath(pose(1, 2, 3), pose(1, 2, 3)).position(0.0), pose(1, 2, 3));
    // A translation that rounding alone made is still a turn on the spot.
    const LinearPath rounded(pose(1, 2, 3), pose(std::nextafter(1.0, 2.0), 2, 3, pi / 2));
    EXPECT_DOUBLE_EQ(rounded.length(), pi / 2);
    expect_pose(rounded.position(pi / 4), pose(1, 2, 3, pi / 4));
    // A real translation of 1e-10 outweighs a turn of 1e-12, so the length follows the
    // translation.
    const LinearPath nudge(pose(1, 2, 3), pose(1 + 1e-10, 2, 3, 1e-12));
    EXPECT_NEAR(nudge.length(), 1e-10, 1e-15);
    // Even with a quarter turn, a translation of 2e-9 counts as travel, so the length is the
    // translation and not the angle.
    EXPECT_NEAR(LinearPath(pose(1, 2, 3), pose(1 + 2e-9, 2, 3, pi / 2)).length(), 2e-9, 1e-15);
}

TEST(CircularPath, QuarterCircleTurnsTheToolOnlyWhenKeptToTheSurface) {
    // With keep true, the tool turns with the angle travelled about the normal. With keep false,
    // it keeps the start orientation for the whole arc.
    for (bool keep : {true, false}) {
        const CircularPath arc(pose(1, 0, 0), pi / 2, {0, 0, 0}, {0, 0, 1}, keep);
        // The radius is 1 and the angle is pi/2, so the length is 1 * pi/2.
        EXPECT_DOUBLE_EQ(arc.length(), pi / 2);
        const double h = std::sqrt(0.5);
        expect_pose(arc.position(pi / 4), pose(h, h, 0, keep ? pi / 4 : 0.0));
        expect_pose(arc.position(pi / 2), pose(0, 1, 0, keep ? pi / 2 : 0.0));
    }
    // Negative angles turn the other way round the normal.
    expect_pose(CircularPath(pose(1, 0, 0), -pi / 2, {0, 0, 0}, {0, 0, 1}).position(pi / 2), pose(0, -1, 0, -pi / 2));
}

TEST(CircularPath, RadiusIsTheDistanceFromTheAxisNotFromTheCentre) {
    // The start lies 1 above the centre's plane: the arc turns about the axis at that height.
    const CircularPath arc(pose(2, 0, 1), pi, {0, 0, 0}, {0, 0, 5}, false);
    EXPECT_DOUBLE_EQ(arc.length(), 2 * pi);
    expect_pose(arc.position(pi), pose(0, 2, 1));
}

TEST(CircularPath, FromStartAndGoalTakesTheShorterArcInTheirPlane) {
    // Both points lie 2 from the centre and a quarter turn apart, so theta is pi/2 and the length
    // is 2 * pi/2 = pi. The normal comes out along +z, and the default keep flag turns the tool a
    // quarter as well.
    const CircularPath arc(pose(2, 0, 1), pose(0, 2, 1), {0, 0, 1});
    EXPECT_NEAR(arc.theta, pi / 2, 1e-15);
    EXPECT_NEAR(Vector3(arc.normal[0], arc.normal[1], arc.normal[2]).dot(Vector3::UnitZ()), 1.0, 1e-15);
    EXPECT_NEAR(arc.length(), pi, 1e-14);
    expect_pose(arc.position(arc.length()), pose(0, 2, 1, pi / 2), 1e-14);
    // Going the other way round flips the normal, not the angle.
    const CircularPath back(pose(0, 2, 1), pose(2, 0, 1), {0, 0, 1});
    EXPECT_NEAR(back.theta, pi / 2, 1e-15);
    EXPECT_NEAR(back.normal[2], -1.0, 1e-15);
}

TEST(CircularPath, InvalidGeometryIsRefused) {
    struct Case {
        const char* name;
        std::function<void()> build;
        const char* words;
    };
    // Each build must throw a KestroError of category "path" whose message contains the given
    // words.
    const std::vector<Case> cases{
        {"zero normal",
         [] {
             CircularPath(pose(1, 0, 0), 1.0, {0, 0, 0}, {0, 0, 0});
         },
         "normal"},
        {"NaN normal",
         [] {
             CircularPath(pose(1, 0, 0), 1.0, {0, 0, 0}, {nan, 0, 1});
         },
         "normal"},
        {"start on the axis",
         [] {
             // The start lies on the z axis through the centre, so the radius is zero.
             CircularPath(pose(0, 0, 3), 1.0, {0, 0, 0}, {0, 0, 1});
         },
         "axis"},
        {"infinite angle",
         [] {
             CircularPath(pose(1, 0, 0), inf, {0, 0, 0}, {0, 0, 1});
         },
         "angle"},
        {"start on the centre",
         [] {
             // The start coincides with the centre.
             CircularPath(pose(1, 1, 1), pose(0, 1, 1), {1, 1, 1});
         },
         "centre"},
        {"not on one circle",
         [] {
             // The start lies 1 from the centre and the goal 2, far beyond the tolerance that the
             // off-circle test below allows.
             CircularPath(pose(1, 0, 0), pose(0, 2, 0), {0, 0, 0});
         },
         "one circle"},
        {"goal opposite",
         [] {
             // With start and goal in line with the centre, no single plane is defined. This holds
             // for the goal opposite the start and for the goal on the start.
             CircularPath(pose(1, 0, 0), pose(-1, 0, 0), {0, 0, 0});
         },
         "in line"},
        {"goal on the start",
         [] {
             CircularPath(pose(1, 0, 0), pose(1, 0, 0), {0, 0, 0});
         },
         "in line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(kestro_message(c.build).find(c.words), std::string::npos);
    }
}

TEST(CircularPath, FieldsChangedAfterConstructionAreCheckedWhereUsed) {
    // The std::array types are spelled out because make_shared cannot deduce a braced list.
    auto arc =
        std::make_shared<CircularPath>(pose(1, 0, 0), pi / 2, std::array{0.0, 0.0, 0.0}, std::array{0.0, 0.0, 1.0});
    Path path(arc);
    // The fields are public and can change after construction. length() checks the normal again on
    // each call, while the Path's length was stored when the Path was built.
    arc->normal = {0, 0, 0};
    EXPECT_THROW(arc->length(), KestroError);
    EXPECT_THROW(path.position(0.5), KestroError);
    EXPECT_THROW(path.sample_positions(1.0, 0.1), KestroError);
    EXPECT_DOUBLE_EQ(path.length, pi / 2);  // stored when built
}

TEST(Path, BlendedCornerIsAnArcTangentToBothLines) {
    // A single 90-degree corner at (1, 0) with a blend radius of 0.2 and the tool not kept to the
    // surface.
    const Path path = Path::from_waypoints({pose(0, 0, 0), pose(1, 0, 0), pose(1, 1, 0)}, 0.2, false);
    ASSERT_EQ(path.segments.size(), 3u);
    const auto* first = dynamic_cast<const LinearPath*>(path.segments[0].get());
    const auto* arc = dynamic_cast<const CircularPath*>(path.segments[1].get());
    const auto* last = dynamic_cast<const LinearPath*>(path.segments[2].get());
    ASSERT_TRUE(first && arc && last);
    // A quarter turn of radius 0.2 cuts 0.2 * tan(45 deg) = 0.2 off each line.
    expect_pose(first->goal, pose(0.8, 0, 0));
    expect_pose(arc->start, pose(0.8, 0, 0));
    EXPECT_NEAR(arc->theta, pi / 2, 1e-15);
    // The centre lies one radius from the trimmed end of the first line, square to it, at (0.8,
    // 0.2). The three segments add up to 0.8 + 0.2 * pi/2 + 0.8.
    EXPECT_LT((Vector3(arc->center[0], arc->center[1], arc->center[2]) - Vector3(0.8, 0.2, 0)).norm(), 1e-15);
    EXPECT_LT((Vector3(arc->normal[0], arc->normal[1], arc->normal[2]) - Vector3::UnitZ()).norm(), 1e-15);
    expect_pose(last->start, pose(1, 0.2, 0), 1e-15);
    EXPECT_NEAR(path.length, 0.8 + 0.1 * pi + 0.8, 1e-14);

    // Tangent at both ends of the arc: the heading is continuous.
    const double arc_start = 0.8, arc_end = 0.8 + 0.1 * pi;
    // The headings taken just before and just after each join must agree.
    for (double s : {arc_start, arc_end}) {
        EXPECT_LT((heading(path, s - 1e-5) - heading(path, s + 1e-5)).norm(), 1e-3) << s;
    }
    EXPECT_LT((heading(path, arc_start) - Vector3::UnitX()).norm(), 1e-6);
    EXPECT_LT((heading(path, arc_end) - Vector3::UnitY()).norm(), 1e-6);
    // The middle of the arc lies 0.2 from its centre, on the bisector.
    const double h = std::sqrt(0.5);
    // Arc length 0.8 + 0.05*pi is half the arc, 45 degrees round, which puts the point at the
    // centre plus 0.2 times (cos 45, -sin 45).
    expect_pose(path.position(0.8 + 0.05 * pi), pose(0.8 + 0.2 * h, 0.2 - 0.2 * h, 0), 1e-14);
}

TEST(Path, BlendRadiusShrinksSoThatNeighbouringBlendsNeverOverlap) {
    // Lines of 0.2, 0.2 and 1: each arc may take at most 0.1 of the short middle line.
    const Path path =
        Path::from_waypoints({pose(0, 0, 0), pose(0.2, 0, 0), pose(0.2, 0.2, 0), pose(1.2, 0.2, 0)}, 1.0, false);
    // Four waypoints give three lines and two arcs, one at each inner corner.
    ASSERT_EQ(path.segments.size(), 5u);
    for (int i : {1, 3}) {
        const auto* arc = dynamic_cast<const CircularPath*>(path.segments[i].get());
        ASSERT_TRUE(arc);
        EXPECT_NEAR(arc->length(), 0.1 * pi / 2, 1e-15);  // radius 0.1
    }
    // The middle line has shrunk to nothing; the path stays continuous from segment to segment.
    EXPECT_NEAR(path.segments[2]->length(), 0.0, 1e-15);
    // The end pose of each segment must equal the start pose of the next, the zero-length middle
    // line included.
    for (std::size_t i = 0; i + 1 < path.segments.size(); ++i) {
        const auto& a = *path.segments[i];
        const auto& b = *path.segments[i + 1];
        expect_pose(a.position(a.length()), b.position(0.0), 1e-14);
    }
}

TEST(Path, OrientationStaysContinuousThroughABlendThatTurnsTheTool) {
    // The same corner as above, but the blend now turns the tool.
    const Path path = Path::from_waypoints({pose(0, 0, 0), pose(1, 0, 0), pose(1, 1, 0)}, 0.2, true);
    const auto* arc = dynamic_cast<const CircularPath*>(path.segments[1].get());
    ASSERT_TRUE(arc);
    // The next line starts where the arc left the tool.
    expect_pose(arc->position(arc->length()), path.segments[2]->position(0.0), 1e-15);
    expect_pose(path.segments[2]->position(path.segments[2]->length()), pose(1, 1, 0), 1e-15);
}

// The largest angle between the tool along the sampled path and `orientation`.
double largest_turn_from(const Path& path, const Frame& orientation) {
    double largest = 0.0;
    // A velocity of 0.01 and a step of 0.1 space the samples 0.001 apart in arc length.
    for (const Frame& sample : path.sample_positions(0.01, 0.1)) {
        largest = std::max(largest, sample.angular_distance(orientation));
    }
    return largest;
}

TEST(Path, BlendsKeepTheOneOrientationTheWaypointsShare) {
    // Upright, a tool pointing down, and an oblique one: none may swing inside a blend.
    for (const Frame& tool : {Frame::from_euler(0, 0, 0, 0, 0, 0), Frame::from_euler(0, 0, 0, pi, 0, 0),
                              Frame::from_euler(0, 0, 0, 0.3, -0.7, 1.1)}) {
        std::vector<Frame> waypoints;
        for (const auto& [x, y, z] : {std::array{0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {1.0, 1.0, 0.0}, {1.0, 1.0, 1.0}}) {
            Frame waypoint = tool;
            waypoint.translation() = Vector3(x, y, z);
            waypoints.push_back(waypoint);
        }
        for (bool keep : {true, false}) {
            const Path path = Path::from_waypoints(waypoints, 0.1, keep);
            ASSERT_EQ(path.segments.size(), 5u);
            EXPECT_LT(largest_turn_from(path, tool), 1e-12) << "keep " << keep;
        }
    }
}

TEST(Path, KeptToTheSurfaceABlendTurnsTheToolEvenlyBetweenTheWaypointsOrientations) {
    // The waypoints turn the tool a quarter about z from the first to the second line (and on
    // along each line); the blend hands the orientation over evenly, with no jump at either end.
    const Path path = Path::from_waypoints({pose(0, 0, 0), pose(1, 0, 0, 0.5), pose(1, 1, 0, 0.5 + pi / 2)}, 0.2);
    const auto* arc = dynamic_cast<const CircularPath*>(path.segments[1].get());
    ASSERT_TRUE(arc && arc->keep_tool_to_surface_orientation);
    // The first line is trimmed to 0.8 of its length and the second starts at 0.2 of its length.
    // begin and end are the line orientations at those fractions, and the arc must join them.
    const Frame begin = pose(0, 0, 0).interpolate(0.8, pose(1, 0, 0, 0.5));
    const Frame end = pose(1, 0, 0, 0.5).interpolate(0.2, pose(1, 1, 0, 0.5 + pi / 2));
    expect_pose(path.segments[0]->position(path.segments[0]->length()), begin, 1e-14);
    expect_pose(path.segments[2]->position(0.0), end, 1e-14);
    const Frame middle = arc->position(arc->length() / 2);
    // At half its length, the arc's orientation lies equally far from begin and end, at half the
    // angle between them.
    EXPECT_NEAR(middle.angular_distance(begin), middle.angular_distance(end), 1e-12);
    EXPECT_NEAR(middle.angular_distance(begin), begin.angular_distance(end) / 2, 1e-12);
    for (std::size_t i = 0; i + 1 < path.segments.size(); ++i) {
        const auto& a = *path.segments[i];
        expect_pose(a.position(a.length()), path.segments[i + 1]->position(0.0), 1e-14);
    }
}

TEST(CircularPath, TakesATaughtGoalSlightlyOffTheCircleOntoIt) {
    struct Case {
        double radius;
        double off;  // how far the goal lies outside the start's circle [m]
        bool accepted;
    };
    // The accepted mismatch grows with the radius. At radius 1, 90e-6 passes and 110e-6 fails. At
    // radius 5, 0.4e-3 passes and 0.6e-3 fails. At radius 0.05, 0.2e-3 fails.
    for (const Case& c :
         {Case{1.0, 10e-6, true}, Case{1.0, -90e-6, true}, Case{1.0, 110e-6, false}, Case{5.0, 0.4e-3, true},
          Case{5.0, -0.6e-3, false}, Case{0.05, 90e-6, true}, Case{0.05, 0.2e-3, false}}) {
        const Frame start = pose(c.radius, 0, 0);
        const Frame goal = pose(0, c.radius + c.off, 0);
        if (!c.accepted) {
            EXPECT_NE(kestro_message([&] {
                          CircularPath(start, goal, {0, 0, 0});
                      }).find("not on one circle"),
                      std::string::npos)
                << c.radius << " " << c.off;
            continue;
        }
        const CircularPath arc(start, goal, {0, 0, 0});
        EXPECT_NEAR(arc.theta, pi / 2, 1e-15);
        // The end pose lies exactly at the start's radius, so an accepted goal is moved onto the
        // circle.
        expect_pose(arc.position(arc.length()), pose(0, c.radius, 0, pi / 2), 1e-14);
    }
}

TEST(Path, CornersWithoutATurnOrWithoutRoomAreNotBlended) {
    // Straight on, straight back, and a corner next to a repeated waypoint.
    EXPECT_EQ(Path::from_waypoints({pose(0, 0, 0), pose(1, 0, 0), pose(2, 0, 0)}, 0.1).segments.size(), 2u);
    // A full reversal is not blended either.
    EXPECT_EQ(Path::from_waypoints({pose(0, 0, 0), pose(1, 0, 0), pose(0, 0, 0)}, 0.1).segments.size(), 2u);
    // The repeated waypoint leaves a zero-length line between the corners. No arc is added, so
    // there are three segments.
    EXPECT_EQ(Path::from_waypoints({pose(0, 0, 0), pose(1, 0, 0), pose(1, 0, 0), pose(1, 1, 0)}, 0.1).segments.size(),
              3u);
    // Without a radius (or with zero) the lines meet at the waypoints.
    const Path sharp = Path::from_waypoints({pose(0, 0, 0), pose(1, 0, 0), pose(1, 1, 0)}, std::nullopt);
    ASSERT_EQ(sharp.segments.size(), 2u);
    expect_pose(sharp.position(1.0), pose(1, 0, 0));
    EXPECT_DOUBLE_EQ(sharp.length, 2.0);
    EXPECT_EQ(Path::from_waypoints({pose(0, 0, 0), pose(1, 0, 0), pose(1, 1, 0)}, 0.0).segments.size(), 2u);
}

TEST(Path, FromWaypointsRefusesWhatDescribesNoPath) {
    // A single waypoint, and no waypoints at all, are refused.
    EXPECT_NE(kestro_message([] { Path::from_waypoints({pose(0, 0, 0)}, std::nullopt); }).find("two waypoints"),
              std::string::npos);
    EXPECT_THROW(Path::from_waypoints({}, std::nullopt), KestroError);
    // A blend radius that is negative, NaN or infinite is refused, even on a path that has no
    // corner.
    for (double radius : {-0.1, nan, inf}) {
        EXPECT_THROW(Path::from_waypoints({pose(0, 0, 0), pose(1, 0, 0)}, radius), KestroError) << radius;
    }
    // A waypoint with a NaN coordinate is refused.
    EXPECT_THROW(Path::from_waypoints({pose(0, 0, 0), pose(nan, 0, 0)}, std::nullopt), KestroError);
}

TEST(Path, PositionWalksTheSegmentsAndRefusesWhatLiesOutside) {
    // The arc has centre (1, 1), radius 1 and angle pi, so it adds pi to the line's length of 1. A
    // quarter of the way round lies (2, 1), and the end lies at (1, 2).
    Path path(std::make_shared<LinearPath>(pose(0, 0, 0), pose(1, 0, 0)));
    path += Path(
        std::make_shared<CircularPath>(pose(1, 0, 0), pi, std::array{1.0, 1.0, 0.0}, std::array{0.0, 0.0, 1.0}, false));
    EXPECT_DOUBLE_EQ(path.length, 1.0 + pi);
    expect_pose(path.position(0.5), pose(0.5, 0, 0));
    expect_pose(path.position(1.0 + pi / 2), pose(2, 1, 0), 1e-15);
    expect_pose(path.position(1.0 + pi), pose(1, 2, 0), 1e-15);
    // Arc lengths only rounding past either end are clamped to the end pose. 1e-6 past the end is
    // already refused.
    expect_pose(path.position(1.0 + pi + 1e-12), pose(1, 2, 0), 1e-15);  // rounding at the end
    expect_pose(path.position(-1e-12), pose(0, 0, 0));
    EXPECT_NE(kestro_message([&] { path.position(1.0 + pi + 1e-6); }).find("outside"), std::string::npos);
    EXPECT_THROW(path.position(-0.01), KestroError);
    EXPECT_THROW(path.position(nan), KestroError);
    // A default-constructed Path has no segments, so any position is outside it.
    EXPECT_THROW(Path().position(0.0), KestroError);
}

TEST(Path, JoiningAddsSegmentsAndLengthsAndWorksOnItself) {
    auto line = std::make_shared<LinearPath>(pose(0, 0, 0), pose(2, 0, 0));
    Path path(line);
    // operator+ leaves its operands unchanged and shares their segment pointers.
    const Path joined = path + path;
    EXPECT_EQ(path.segments.size(), 1u);
    ASSERT_EQ(joined.segments.size(), 2u);
    EXPECT_EQ(joined.segments[1], line);  // shared, not copied
    // Appending a path to itself must read the segment list before growing it. The result doubles
    // to 2 segments and a length of 4.
    path += path;
    EXPECT_EQ(path.segments.size(), 2u);
    EXPECT_DOUBLE_EQ(path.length, 4.0);
    // A null segment pointer is refused.
    EXPECT_THROW(Path(std::shared_ptr<LinearPath>()), KestroError);
}

TEST(Path, SamplesAreSpacedByVelocityTimesStepAndEndExactlyAtTheEnd) {
    const Path path(std::make_shared<LinearPath>(pose(0, 0, 0), pose(1, 0, 0, pi / 2)));
    // The samples are velocity * step = 0.3 apart in arc length: 0, 0.3, 0.6 and 0.9, then the
    // exact end at 1.0.
    const auto samples = path.sample_positions(0.3, 1.0);
    ASSERT_EQ(samples.size(), 5u);
    const double xs[] = {0.0, 0.3, 0.6, 0.9, 1.0};
    for (std::size_t i = 0; i < samples.size(); ++i) expect_pose(samples[i], pose(xs[i], 0, 0, xs[i] * pi / 2), 1e-15);
    const Frame end = path.position(path.length);
    // The last sample is bitwise equal to position(length), not merely close to it.
    EXPECT_EQ(std::memcmp(samples.back().data(), end.data(), sizeof(double) * 16), 0);

    // A last step that lands on the end (up to rounding) gives no second, almost equal sample.
    const auto even = Path(std::make_shared<LinearPath>(pose(0, 0, 0), pose(0.9, 0, 0))).sample_positions(0.3, 1.0);
    EXPECT_EQ(even.size(), 4u);
    expect_pose(even.back(), pose(0.9, 0, 0));

    // Across segments, by arc length.
    Path corner = Path::from_waypoints({pose(0, 0, 0), pose(1, 0, 0), pose(1, 1, 0)}, std::nullopt);
    // The spacing is 0.5 * 1.5 = 0.75: samples at 0 and 0.75, then 1.5, which is 0.5 up the second
    // line, then the end at 2.
    const auto around = corner.sample_positions(0.5, 1.5);
    ASSERT_EQ(around.size(), 4u);
    expect_pose(around[1], pose(0.75, 0, 0));
    expect_pose(around[2], pose(1, 0.5, 0));
    expect_pose(around[3], pose(1, 1, 0));

    // A path without length has one pose.
    EXPECT_EQ(Path(std::make_shared<LinearPath>(pose(1, 1, 1), pose(1, 1, 1))).sample_positions(1.0, 1.0).size(), 1u);
}

TEST(Path, SamplingRefusesBadStepsAndTooManySamples) {
    const Path path(std::make_shared<LinearPath>(pose(0, 0, 0), pose(1, 0, 0)));
    // The velocity and the step must both be finite and positive.
    for (auto [velocity, step] :
         {std::pair{0.0, 1.0}, {-1.0, 1.0}, {nan, 1.0}, {inf, 1.0}, {1.0, 0.0}, {1.0, nan}, {1.0, -inf}}) {
        EXPECT_THROW(path.sample_positions(velocity, step), KestroError) << velocity << " " << step;
    }
    // A spacing of 1e-7 on a length of 1 would need about 1e7 samples.
    EXPECT_NE(kestro_message([&] { path.sample_positions(1e-7, 1.0); }).find("more than 1000000 samples"),
              std::string::npos);
    EXPECT_THROW(path.sample_positions(1e-300, 1e-300), KestroError);  // the step underflows to zero
    EXPECT_THROW(path.sample_positions(1e-6, 1.0), KestroError);       // 1000001 poses
    // 500000 steps of 2e-6 cover the length, and the start pose brings the count to 500001, within
    // the limit.
    EXPECT_EQ(path.sample_positions(2e-6, 1.0).size(), 500'001u);
    EXPECT_THROW(Path().sample_positions(1.0, 1.0), KestroError);
}

}  // namespace
