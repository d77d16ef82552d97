#include "kestro/motion/path.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <string>
#include <typeinfo>
#include <utility>

#include "core/fail.hpp"
#include "core/text.hpp"
#include "kestro/core/error.hpp"
#include "scene/finite_pose.hpp"

namespace kestro {

namespace {

using Vector3 = Eigen::Vector3d;

constexpr Failures fail{"path"};

using text::number;

Vector3 vector(const std::array<double, 3>& v) { return Vector3(v[0], v[1], v[2]); }

void require_s(const char* operation, double s) {
    if (std::isnan(s)) fail(operation, "the path parameter s is NaN");
}

// Where along [0, length] the fraction of a segment lies; a segment of no length is all start.
double fraction(double s, double length) {
    if (!(length > 0.0)) return 0.0;
    return std::clamp(s, 0.0, length) / length;
}

// The axis, radius and start offset of an arc, checked: every use of a circular path goes
// through here, so fields changed after construction are checked too.
struct Arc {
    Vector3 center;
    Vector3 axis;    // unit
    Vector3 offset;  // start position minus centre
    double radius;
};

// "<name> holds nan at index 0" unless every value is finite.
void require_finite_point(const char* operation, const std::string& name, const std::array<double, 3>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!std::isfinite(values[i])) {
            fail(operation, name + " holds " + number(values[i]) + " at index " + std::to_string(i));
        }
    }
}

bool finite(const std::array<double, 3>& values) {
    return std::isfinite(values[0]) && std::isfinite(values[1]) && std::isfinite(values[2]);
}

bool finite_arc(const CircularPath& arc) {
    return finite_entries(arc.start) && std::isfinite(arc.theta) && finite(arc.center) && finite(arc.normal);
}

bool finite_line(const LinearPath& line) { return finite_entries(line.start) && finite_entries(line.goal); }

bool finite_segment(const PathSegment& segment) {
    // The exact classes by typeid first: on every position call, a dynamic_cast would cost about
    // as much as the check itself.
    const std::type_info& type = typeid(segment);
    if (type == typeid(LinearPath)) return finite_line(static_cast<const LinearPath&>(segment));
    if (type == typeid(CircularPath)) return finite_arc(static_cast<const CircularPath&>(segment));
    if (const auto* line = dynamic_cast<const LinearPath*>(&segment)) return finite_line(*line);
    if (const auto* arc = dynamic_cast<const CircularPath*>(&segment)) return finite_arc(*arc);
    return true;
}

// Throws at the first number of the segment that is not finite, naming it and the segment, `which`
// ("the linear path", "segment 2 of the path"): a NaN anywhere makes the segment's length and
// every pose along it NaN. Called only when there is one, so that a check that passes builds no text.
[[noreturn, gnu::cold]] void refuse_segment(const char* operation, const PathSegment& segment,
                                            const std::string& which) {
    if (const auto* line = dynamic_cast<const LinearPath*>(&segment)) {
        require_finite_pose(fail, operation, "the start of " + which, line->start);
        require_finite_pose(fail, operation, "the goal of " + which, line->goal);
    } else if (const auto* arc = dynamic_cast<const CircularPath*>(&segment)) {
        require_finite_pose(fail, operation, "the start of " + which, arc->start);
        fail.require_finite(operation, "the angle of " + which, arc->theta);
        require_finite_point(operation, "the centre of " + which, arc->center);
        require_finite_point(operation, "the normal of " + which, arc->normal);
    }
    fail(operation, which + " holds a number that is not finite");
}

// `which()` names the segment; it is only called for a message.
template <typename Which>
void require_finite_segment(const char* operation, const PathSegment& segment, Which&& which) {
    if (!finite_segment(segment)) [[unlikely]] refuse_segment(operation, segment, which());
}

std::string segment_name(std::size_t index) { return "segment " + std::to_string(index) + " of the path"; }

Arc arc_of(const char* operation, const CircularPath& path) {
    if (!finite_arc(path)) [[unlikely]] refuse_segment(operation, path, "the circular path");
    const Vector3 center = vector(path.center);
    const Vector3 normal = vector(path.normal);
    const Vector3 start = path.start.translation();
    const double norm = normal.norm();
    if (norm == 0.0) fail(operation, "the normal of the circular path is zero: the plane of the arc is not defined");
    const Vector3 axis = normal / norm;
    const Vector3 offset = start - center;
    const double radius = (offset - offset.dot(axis) * axis).norm();
    if (!(radius > 1e-12 * std::max(1.0, offset.norm()))) {
        fail(operation, "the start of the circular path lies on the axis through its centre: the arc has no radius");
    }
    return {center, axis, offset, radius};
}

// The segment's length, required finite: walking a path by a NaN length would go astray.
double checked_length(const char* operation, const std::shared_ptr<PathSegment>& segment, std::size_t index) {
    if (!segment) fail(operation, segment_name(index) + " is empty");
    require_finite_segment(operation, *segment, [index] { return segment_name(index); });
    const double length = segment->length();
    if (!std::isfinite(length)) fail(operation, segment_name(index) + " has no finite length");
    return length;
}

std::vector<double> segment_lengths(const char* operation, const Path& path) {
    if (path.segments.empty()) fail(operation, "the path has no segments, so it has no positions");
    std::vector<double> lengths;
    lengths.reserve(path.segments.size());
    for (std::size_t i = 0; i < path.segments.size(); ++i) {
        lengths.push_back(checked_length(operation, path.segments[i], i));
    }
    return lengths;
}

double sum(const std::vector<double>& values) {
    double total = 0.0;
    for (double v : values) total += v;
    return total;
}

// Walks a path forward: successive calls must ask for non-decreasing s.
class Walker {
public:
    Walker(const Path& path, const std::vector<double>& lengths) : path_(path), lengths_(lengths) {}

    Frame at(double s) {
        while (index_ + 1 < lengths_.size() && s > offset_ + lengths_[index_]) {
            offset_ += lengths_[index_];
            ++index_;
        }
        return path_.segments[index_]->position(s - offset_);
    }

private:
    const Path& path_;
    const std::vector<double>& lengths_;
    std::size_t index_ = 0;
    double offset_ = 0.0;
};

double end_tolerance(double length) { return 1e-9 * std::max(1.0, length); }

// Two radii with the fewest digits (6 up to 17) whose shown gap is past `tolerance` too: 1 and
// 1.0001 look as though they lie on one circle.
std::pair<std::string, std::string> radii_apart(double radius, double goal_radius, double tolerance) {
    for (int digits = 6;; ++digits) {
        std::pair<std::string, std::string> texts{number(radius, digits), number(goal_radius, digits)};
        double shown_radius = 0.0, shown_goal = 0.0;
        std::from_chars(texts.first.data(), texts.first.data() + texts.first.size(), shown_radius);
        std::from_chars(texts.second.data(), texts.second.data() + texts.second.size(), shown_goal);
        if (digits == 17 || std::abs(shown_goal - shown_radius) > tolerance) return texts;
    }
}

}  // namespace

LinearPath::LinearPath(const Frame& start, const Frame& goal) : start(start), goal(goal) {
    require_finite_segment("linear_path", *this, [] { return std::string("the linear path"); });
}

double LinearPath::length() const {
    const double translation = start.translational_distance(goal);
    // A pure rotation is as long as the angle it turns through, also when rounding moves its
    // translation a little: a length of 1e-17 m would ask for the whole turn in no time.
    if (translation <= reached_pose_tolerance) return std::max(translation, start.angular_distance(goal));
    return translation;
}

Frame LinearPath::position(double s) const {
    require_s("position", s);
    return start.interpolate(fraction(s, length()), goal);
}

CircularPath::CircularPath(const Frame& start, double theta, const std::array<double, 3>& center,
                           const std::array<double, 3>& normal, bool keep_tool_to_surface_orientation)
    : start(start),
      theta(theta),
      center(center),
      normal(normal),
      keep_tool_to_surface_orientation(keep_tool_to_surface_orientation) {
    arc_of("circular_path", *this);
}

CircularPath::CircularPath(const Frame& start, const Frame& goal, const std::array<double, 3>& center,
                           bool keep_tool_to_surface_orientation)
    : start(start), center(center), keep_tool_to_surface_orientation(keep_tool_to_surface_orientation) {
    require_finite_pose(fail, "circular_path", "the start of the circular path", start);
    require_finite_pose(fail, "circular_path", "the goal of the circular path", goal);
    require_finite_point("circular_path", "the centre of the circular path", center);
    const Vector3 c = vector(center);
    const Vector3 from = start.translation() - c;
    const Vector3 to = goal.translation() - c;
    const double radius = from.norm();
    if (radius == 0.0) fail("circular_path", "the start lies on the centre: the arc has no radius");
    const double goal_radius = to.norm();
    if (!(std::abs(goal_radius - radius) <= circle_tolerance(radius))) {
        const auto [start_text, goal_text] = radii_apart(radius, goal_radius, circle_tolerance(radius));
        fail("circular_path", "the start lies " + start_text + " m from the centre and the goal " + goal_text +
                                  " m: they are not on one circle (at most " +
                                  number(circle_tolerance(radius)) + " m apart)");
    }
    const Vector3 cross = from.cross(to);
    const double sine = cross.norm();
    if (!(sine > 1e-12 * radius * goal_radius)) {
        fail("circular_path", "the start, goal and centre are in line: the plane of the arc is not defined");
    }
    theta = std::atan2(sine, from.dot(to));
    const Vector3 axis = cross / sine;
    normal = {axis.x(), axis.y(), axis.z()};
    arc_of("circular_path", *this);
}

double CircularPath::length() const {
    // The radius is never zero here, so only an arc that does not turn has no length.
    return std::abs(theta) * arc_of("length", *this).radius;
}

Frame CircularPath::position(double s) const {
    require_s("position", s);
    const Arc arc = arc_of("position", *this);
    const double angle = theta * fraction(s, std::abs(theta) * arc.radius);
    const Eigen::Matrix3d turn = Eigen::AngleAxisd(angle, arc.axis).toRotationMatrix();
    Frame pose = start;
    pose.translation() = arc.center + turn * arc.offset;
    if (keep_tool_to_surface_orientation) {
        if (end_orientation) {
            const double t = fraction(s, std::abs(theta) * arc.radius);
            pose.linear() = Eigen::Quaterniond(start.linear()).slerp(t, *end_orientation).toRotationMatrix();
        } else {
            pose.linear() = turn * start.linear();
        }
    }
    return pose;
}

Path::Path(std::shared_ptr<LinearPath> segment) {
    if (!segment) fail("path", "a path cannot be built from an empty segment");
    length = checked_length("path", segment, 0);
    segments.push_back(std::move(segment));
}

Path::Path(std::shared_ptr<CircularPath> segment) {
    if (!segment) fail("path", "a path cannot be built from an empty segment");
    length = checked_length("path", segment, 0);
    segments.push_back(std::move(segment));
}

Path Path::from_waypoints(const std::vector<Frame>& waypoints, const std::optional<double>& blend_radius,
                          bool keep_tool_to_surface_orientation) {
    const std::size_t count = waypoints.size();
    if (count < 2) fail("from_waypoints", "a path needs at least two waypoints, not " + std::to_string(count));
    const double radius = blend_radius.value_or(0.0);
    if (!std::isfinite(radius) || radius < 0.0) {
        fail("from_waypoints", "the blend radius is " + number(radius) + ", not zero or positive and finite");
    }

    for (std::size_t i = 0; i < count; ++i) {
        if (!finite_entries(waypoints[i])) [[unlikely]] {
            refuse_nonfinite_pose(fail, "from_waypoints", "waypoint " + std::to_string(i), waypoints[i]);
        }
    }

    // The straight lines between the waypoints.
    std::vector<double> lengths(count - 1);
    std::vector<Vector3> directions(count - 1, Vector3::Zero());
    for (std::size_t i = 0; i + 1 < count; ++i) {
        const Vector3 step = waypoints[i + 1].translation() - waypoints[i].translation();
        lengths[i] = step.norm();
        if (lengths[i] > 0.0) directions[i] = step / lengths[i];
    }

    // The blend at each inner corner k (between line k - 1 and line k), if any.
    struct Blend {
        double cut = 0.0;  // how far the arc reaches along each line from the corner
        double angle = 0.0;
        Vector3 center = Vector3::Zero();
        Vector3 normal = Vector3::Zero();
    };
    std::vector<std::optional<Blend>> blends(count);
    constexpr double min_turn = 1e-9;
    for (std::size_t k = 1; radius > 0.0 && k + 1 < count; ++k) {
        if (lengths[k - 1] == 0.0 || lengths[k] == 0.0) continue;
        const Vector3& in = directions[k - 1];
        const Vector3& out = directions[k];
        const Vector3 cross = in.cross(out);
        const double turn = std::atan2(cross.norm(), in.dot(out));
        if (turn < min_turn || turn > std::numbers::pi - min_turn) continue;
        const double tan_half = std::tan(turn / 2.0);
        // Each arc takes at most half of either line, so arcs at both ends of a line never meet.
        const double arc_radius = std::min(radius, std::min(lengths[k - 1], lengths[k]) / 2.0 / tan_half);
        Blend blend;
        blend.cut = arc_radius * tan_half;
        blend.angle = turn;
        blend.normal = cross.normalized();
        const Vector3 inward = (out - in).normalized();
        blend.center = waypoints[k].translation() + inward * (arc_radius / std::cos(turn / 2.0));
        blends[k] = blend;
    }

    Path path;
    Frame line_start = waypoints[0];
    for (std::size_t i = 0; i + 1 < count; ++i) {
        const std::optional<Blend>& blend = blends[i + 1];
        // A line ends where the arc of the next corner begins, posed as the straight path is there.
        const Frame line_end = blend
                                   ? waypoints[i].interpolate((lengths[i] - blend->cut) / lengths[i], waypoints[i + 1])
                                   : waypoints[i + 1];
        path.segments.push_back(std::make_shared<LinearPath>(line_start, line_end));
        if (blend) {
            const Vector3 c = blend->center;
            auto arc =
                std::make_shared<CircularPath>(line_end, blend->angle, std::array{c.x(), c.y(), c.z()},
                                               std::array{blend->normal.x(), blend->normal.y(), blend->normal.z()},
                                               keep_tool_to_surface_orientation);
            if (keep_tool_to_surface_orientation) {
                // The tool follows the waypoints' orientations, not the turn of the path.
                const Frame after = waypoints[i + 1].interpolate(blend->cut / lengths[i + 1], waypoints[i + 2]);
                arc->end_orientation = Eigen::Quaterniond(after.linear());
            }
            line_start = arc->position(arc->length());
            path.segments.push_back(std::move(arc));
        } else {
            line_start = waypoints[i + 1];
        }
    }
    path.length = 0.0;
    for (std::size_t i = 0; i < path.segments.size(); ++i) {
        path.length += checked_length("from_waypoints", path.segments[i], i);
    }
    return path;
}

void Path::require_finite(const char* operation) const {
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (!segments[i]) fail(operation, segment_name(i) + " is empty");
        require_finite_segment(operation, *segments[i], [i] { return segment_name(i); });
    }
}

Path Path::operator+(const Path& other) const {
    Path result = *this;
    result += other;
    return result;
}

Path& Path::operator+=(const Path& other) {
    // Copied first: `other` may be this very path.
    const std::vector<std::shared_ptr<PathSegment>> added = other.segments;
    const double added_length = other.length;
    segments.insert(segments.end(), added.begin(), added.end());
    length += added_length;
    return *this;
}

Frame Path::position(double s) const {
    require_s("position", s);
    const std::vector<double> lengths = segment_lengths("position", *this);
    const double total = sum(lengths);
    const double tolerance = end_tolerance(total);
    if (s < -tolerance || s > total + tolerance) {
        fail("position",
             "the path parameter s = " + number(s) + " lies outside the path, which is " + number(total) + " long");
    }
    return Walker(*this, lengths).at(std::clamp(s, 0.0, total));
}

std::vector<Frame> Path::sample_positions(double velocity, double delta_time) const {
    fail.require_positive("sample_positions", "the velocity", velocity);
    fail.require_positive("sample_positions", "the time step", delta_time);
    const std::vector<double> lengths = segment_lengths("sample_positions", *this);
    const double total = sum(lengths);
    const double step = velocity * delta_time;
    const double steps = total / step;
    if (!std::isfinite(step) || !(step > 0.0) || !(steps < static_cast<double>(max_samples - 1))) {
        fail("sample_positions", "a path of length " + number(total) + " sampled every " + number(step) +
                                     " would give more than " + std::to_string(max_samples) + " samples");
    }
    Walker walker(*this, lengths);
    std::vector<Frame> samples;
    const double last = total - end_tolerance(total);
    for (std::size_t i = 0; static_cast<double>(i) * step < last; ++i) {
        samples.push_back(walker.at(static_cast<double>(i) * step));
    }
    samples.push_back(walker.at(total));
    return samples;
}

}  // namespace kestro
