#pragma once

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "kestro/scene/frame.hpp"

namespace kestro {

// Poses this close (metres apart, and radians of turn between them) are one pose: rounding
// alone sets them apart. A path no longer than this does not move the tool, and a line whose
// translation is within it turns on the spot.
inline constexpr double reached_pose_tolerance = 1e-9;

// One piece of a Cartesian path, parametrised by its arc length s in [0, length()].
//
// Length rule: a segment's length is the distance its TCP travels (metres). A segment that
// only turns the tool on the spot would have no length and could not be followed at any
// velocity, so its length is the angle it turns through instead (radians counted as metres):
// at a path velocity v the tool then turns at v rad/s. A line that moves no more than
// reached_pose_tolerance turns on the spot: its length is the larger of the two.
class PathSegment {
public:
    virtual ~PathSegment() = default;

    // Arc length by the rule above. Throws KestroError when the segment's fields describe no
    // geometry (see the segment types).
    virtual double length() const = 0;
    // The pose at arc length s; s is clamped to [0, length()]. A NaN s throws KestroError.
    virtual Frame position(double s) const = 0;

protected:
    PathSegment() = default;
    PathSegment(const PathSegment&) = default;
    PathSegment& operator=(const PathSegment&) = default;
};

// A straight line from `start` to `goal`: the translation moves linearly, the orientation
// turns along the shortest arc (slerp), both in proportion to s. A pose holding a number that is
// not finite throws KestroError naming it.
class LinearPath : public PathSegment {
public:
    Frame start;
    Frame goal;

    LinearPath(const Frame& start, const Frame& goal);

    double length() const override;
    Frame position(double s) const override;
};

// A circular arc: `start`'s position turned by `theta` (radians, right-handed about `normal`)
// about the axis through `center` along `normal`. Its radius is the distance of the start
// position from that axis. With `keep_tool_to_surface_orientation` the tool turns with the arc
// (its orientation relative to the circle stays the same); without it the tool keeps the start
// orientation. The fields are public: the geometry is checked wherever it is used, and a zero
// normal, a start on the axis or a number that is not finite (in the start pose, the angle, the
// centre or the normal) throws KestroError.
//
// A blend made by Path::from_waypoints also carries `end_orientation`: the orientation the
// waypoints give where the arc ends. A tool kept to the surface then turns evenly from the
// start's orientation to it instead of with the arc, so the tool does what the waypoints say
// (waypoints of one orientation keep it through the blend).
class CircularPath : public PathSegment {
public:
    Frame start;
    double theta = 0.0;
    std::array<double, 3> center{};
    std::array<double, 3> normal{};
    bool keep_tool_to_surface_orientation = true;
    std::optional<Eigen::Quaterniond> end_orientation;

    CircularPath(const Frame& start, double theta, const std::array<double, 3>& center,
                 const std::array<double, 3>& normal, bool keep_tool_to_surface_orientation = true);
    // The arc from `start` to `goal` about `center`, the shorter way round (0 < theta < pi) in the
    // plane of the three points. The radius is the start's; a taught goal up to
    // circle_tolerance(radius) off that circle is taken onto it (the arc ends on the circle in the
    // goal's direction), one farther off is refused. The points must not be in line; the goal's
    // orientation is not kept (the orientation follows the rule above).
    CircularPath(const Frame& start, const Frame& goal, const std::array<double, 3>& center,
                 bool keep_tool_to_surface_orientation = true);

    double length() const override;
    Frame position(double s) const override;

    // How far off the start's circle a goal may lie [m]: taught points carry 0.01-0.1 mm of noise.
    static double circle_tolerance(double radius) { return std::max(1e-4, 1e-4 * radius); }
};

// A chain of segments followed one after the other. Segments are shared: paths built from one
// another hold the same segment objects.
class Path {
public:
    std::vector<std::shared_ptr<PathSegment>> segments;
    // The total length when the path was built or last extended. Changing a segment's fields
    // afterwards does not update it; `position` and `sample_positions` measure the segments as
    // they are.
    double length = 0.0;

    Path() = default;
    // A one-segment path. An empty pointer, or a segment changed since it was built into one
    // without a finite length, throws KestroError.
    explicit Path(std::shared_ptr<LinearPath> segment);
    explicit Path(std::shared_ptr<CircularPath> segment);

    // Straight segments from pose to pose (at least two poses). With a blend radius each inner
    // corner becomes a circular arc of that radius, tangent to both lines; the radius shrinks
    // where needed so that an arc takes at most half of either line it joins, and neighbouring
    // blends never overlap. A corner without a turn, or one that turns straight back, or next to
    // a line of zero length, has no arc. Lines keep the orientations the straight path has.
    // In a blend, keep_tool_to_surface_orientation turns the tool evenly from the orientation the
    // straight path has where the arc begins to the one it has where the arc ends (waypoints of
    // one orientation keep it throughout); without it the tool keeps the orientation where the
    // arc begins, and the line after the arc starts from there. A negative or non-finite radius
    // throws KestroError; zero means no blending.
    static Path from_waypoints(const std::vector<Frame>& waypoints, const std::optional<double>& blend_radius,
                               bool keep_tool_to_surface_orientation = true);

    // Throws KestroError, "<operation>: the goal of segment 1 of the path holds nan in its
    // translation x", at the first number of a segment that is not finite (segments changed after
    // they were built may hold one), or at an empty segment. A path without segments passes.
    void require_finite(const char* operation) const;

    // The segments of this path followed by those of `other`; the lengths add up.
    Path operator+(const Path& other) const;
    Path& operator+=(const Path& other);

    // The pose at arc length s from the start. s must lie in [0, L], L the length of the
    // segments as they are now; values within 1e-9 * max(1, L) outside are taken as the nearer
    // end, anything further outside (or NaN, or an empty path) throws KestroError.
    Frame position(double s) const;
    // Poses at s = 0, v * dt, 2 * v * dt, ... along the path, and the path's end as the last
    // pose (a sample within 1e-9 * max(1, L) of the end is replaced by it). A path of length 0
    // gives its one pose. velocity and delta_time must be positive and finite; more than
    // max_samples poses are refused with KestroError rather than allocated.
    std::vector<Frame> sample_positions(double velocity, double delta_time) const;

    static constexpr std::size_t max_samples = 1'000'000;
};

}  // namespace kestro
