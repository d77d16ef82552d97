/*
 * Checks planned motions against joint limits, against collisions with the scene, and against
 * robots that follow trajectories of their own, and it checks a motion request's numbers before
 * planning. in_collision and first_pair place the group's robots at q beside any given robot
 * positions. make_validator wraps these in an engine::MotionValidator; for a lone robot whose
 * motion the scene bounds, it certifies segments and boxes by conservative advancement.
 * check_trajectory runs that validator over a trajectory and turns the first refusal into a
 * PlanningError naming where and what collides; with no refusal it goes on to the moving-robot
 * check. The require_valid overloads stop at the first non-finite or out-of-range field through
 * fail.
 */
#include "planner/validity.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/fail.hpp"
#include "core/text.hpp"
#include "engine/planning.hpp"
#include "kestro/core/error.hpp"
#include "kestro/motion/path.hpp"
#include "kestro/robots/robots.hpp"
#include "kinematics/chain_motion.hpp"
#include "planner/failures.hpp"
#include "planner/points.hpp"
#include "robots/describe.hpp"

namespace kestro::planning {

namespace {

// Every fail call in this file reports under the "planner" category.
constexpr Failures fail{"planner"};

// Formats the degree-of-freedom counts in the mismatch message of first_dynamic_collision.
std::string count_text(std::size_t n) { return std::to_string(n); }

// The group's robots at q, then the others: how robots of a group are checked against each other.
std::vector<RobotPosition> placed_with(const RobotGroup& group, const Config& q,
                                       const std::vector<RobotPosition>& others) {
    std::vector<RobotPosition> placed;
    placed.reserve(group.robots.size() + others.size());
    // The group's robots come first and in group order, so placed[i].joint_position is robot i's
    // share of q; first_pair and in_collision index it that way.
    for (std::size_t i = 0; i < group.robots.size(); ++i) placed.push_back({group.robots[i], group.part(q, i)});
    placed.insert(placed.end(), others.begin(), others.end());
    return placed;
}

// What in_collision finds, named: the first pair closer than its margin plus `slack`.
std::optional<CollisionPair> first_pair(const Environment::Snapshot& scene, const RobotGroup& group, const Config& q,
                                        const std::vector<RobotPosition>& others, double slack) {
    // A lone robot with no others is asked directly and no placement list is built.
    if (group.robots.size() == 1 && others.empty()) return scene.colliding_pair(group.robots.front(), q, {}, slack);
    const std::vector<RobotPosition> placed = placed_with(group, q, others);
    for (std::size_t i = 0; i < group.robots.size(); ++i) {
        // Each robot is checked against the whole placed list, itself included; the first pair
        // found, in group order, is the one reported.
        if (auto pair = scene.colliding_pair(group.robots[i], placed[i].joint_position, placed, slack)) return pair;
    }
    return std::nullopt;
}

// Within this much of their margin, a pair explains why a segment could not be proven free. [m]
constexpr double graze_slack = 1e-3;

}  // namespace

bool in_collision(const Environment::Snapshot& scene, const RobotGroup& group, const Config& q,
                  const std::vector<RobotPosition>& others) {
    if (group.robots.size() == 1 && others.empty()) return scene.check_collision(group.robots.front(), q);
    const std::vector<RobotPosition> placed = placed_with(group, q, others);
    for (std::size_t i = 0; i < group.robots.size(); ++i) {
        if (scene.check_collision(group.robots[i], placed[i].joint_position, placed)) return true;
    }
    return false;
}

PlanningError collision_at(const Environment::Snapshot& scene, const RobotGroup& group, const Config& q,
                           const std::string& where, const std::vector<RobotPosition>& others) {
    // Slack 0 asks for a pair within its margin exactly. If the scene names no pair, the failure
    // still carries `where`, only without the pair.
    const auto pair = first_pair(scene, group, q, others, 0.0);
    if (!pair) return error(PlanningError::Collision, where);
    return error(PlanningError::Collision, where + ", " + pair->robot_part + " collides with " + pair->other);
}

PlanningError collision_on(const Environment::Snapshot& scene, const RobotGroup& group, const Config& from,
                           const Config& to, const std::string& where, double resolution) {
    // The number of steps is the largest joint distance over the resolution, rounded up, at least
    // 16 and at most 4096. For example, 0.5 over 0.01 gives 50 steps, so 51 states with both ends.
    // A NaN quotient fails the test below and becomes 16; an infinite one is cut to 4096.
    double states = std::ceil(engine::max_joint_distance(from, to) / resolution);
    if (!(states >= 16.0)) states = 16.0;
    const auto count = static_cast<std::size_t>(std::min(states, 4096.0));
    // f runs from 0 to 1 in count steps: state(0) is `from` and state(count) is `to`.
    const auto state = [&](std::size_t i) {
        Config q(from.size());
        const double f = static_cast<double>(i) / static_cast<double>(count);
        for (std::size_t j = 0; j < q.size(); ++j) q[j] = from[j] + f * (to[j] - from[j]);
        return q;
    };
    // First pass: the first sampled state that really collides is reported with its pair.
    for (std::size_t i = 0; i <= count; ++i) {
        const Config q = state(i);
        if (in_collision(scene, group, q)) return collision_at(scene, group, q, where);
    }
    // Second pass, reached only when no sample collides: it looks for a pair within graze_slack of
    // its margin to explain the refusal. Failing that, the generic message below is returned.
    for (std::size_t i = 0; i <= count; ++i) {
        if (const auto pair = first_pair(scene, group, state(i), {}, graze_slack)) {
            return error(PlanningError::Collision, where + ", " + pair->robot_part + " comes too close to " +
                                                       pair->other + " to be proven free of it");
        }
    }
    return error(PlanningError::Collision, where + ", too close to a collision to be proven free of it");
}

namespace {

// Distances below this (m, beyond the margins) count as contact when certifying a segment: it
// covers the distance queries' own error (they never overstate a distance by more than 1e-9,
// closed forms, GJK and mesh search alike) and the rounding of the samples laid on the segment.
constexpr double certification_tolerance = 1e-5;

// Conservative advancement, coarse to fine: the distances at an interval's middle prove a stretch
// either way free; what they do not cover is split off and taken up later. A state in collision
// (or within the tolerance) ends the check, so a blocked segment is refused after few queries, as
// with checks midpoints first. Segments that would need more than `budget` queries (gliding along
// an obstacle within a hair) are refused, which is safe.
bool segment_certified(const Environment::Snapshot& scene, const std::shared_ptr<Robot>& robot, const Config& from,
                       const Config& to, std::size_t budget, const engine::Deadline& deadline) {
    // The buffers are thread_local so repeated calls on one thread reuse their storage. `open`
    // works as a queue read by index while new intervals are appended, so the check runs breadth
    // first, coarse to fine.
    thread_local std::vector<std::pair<double, double>> open;  // parameter intervals not yet covered
    thread_local Config q, step;
    open.assign(1, {0.0, 1.0});
    q.resize(from.size());
    step.resize(from.size());
    for (std::size_t i = 0; i < open.size(); ++i) {
        // Each pass makes one scene query, so i counts queries against the budget. The deadline is
        // read only on every 16th query (i = 15, 31, …) to keep clock reads rare. Either limit
        // refuses the segment.
        if (i >= budget || (i % 16 == 15 && deadline.expired())) return false;
        const auto [a, b] = open[i];
        // The step is half the interval's joint-space span, so q ± step covers exactly the
        // parameters from a to b.
        const double middle = 0.5 * (a + b), half = 0.5 * (b - a);
        for (std::size_t j = 0; j < q.size(); ++j) {
            q[j] = from[j] + middle * (to[j] - from[j]);
            step[j] = half * (to[j] - from[j]);
        }
        // s is the share of that half-span, on both sides of the middle, that the scene proves
        // free. Example: interval [0, 1] with s = 0.4 covers [0.3, 0.7] and leaves [0, 0.3] and
        // [0.7, 1] open.
        const double s = scene.free_fraction(robot, q, step, certification_tolerance);
        // Written as !(s > 0) so that a NaN answer also refuses.
        if (!(s > 0.0)) return false;
        if (s >= 1.0) continue;
        open.emplace_back(a, middle - s * half);
        open.emplace_back(middle + s * half, b);
    }
    return true;
}

}  // namespace

bool certifies_segments(const Environment::Snapshot& scene, const RobotGroup& group) {
    // Only one-robot groups qualify; multi-robot groups always fall back to sampled checks.
    return group.robots.size() == 1 && scene.bounds_motion(group.robots.front());
}

engine::MotionValidator make_validator(const Snapshot& snapshot, const RobotGroup& group, bool ignore_collisions) {
    // The lambdas hold the shared scene, so it lives as long as the validator does.
    const auto environment = snapshot.scene;
    const engine::JointBounds bounds = group.joint_limits;
    if (ignore_collisions) {
        // Only the joint-limit box is checked; eps_collision still sets the sampling step.
        return engine::MotionValidator([bounds](const Config& q) { return bounds.contains(q); },
                                       snapshot.eps_collision);
    }
    if (certifies_segments(*environment, group)) {
        // The joint-limit box is convex: a segment between two states within it stays within it.
        const double resolution = snapshot.eps_collision;
        // Three callables: a state check, an exact segment check, and a box check used where the
        // engine asks for one.
        return engine::MotionValidator(
            [environment, group, bounds](const Config& q) {
                return bounds.contains(q) && !in_collision(*environment, group, q);
            },
            [environment, robot = group.robots.front(), bounds, resolution](const Config& from, const Config& to,
                                                                            const engine::Deadline& deadline) {
                if (!bounds.contains(from) || !bounds.contains(to)) return false;
                // The end state is checked first with one cheap query before any advancement.
                if (environment->check_collision(robot, to)) return false;  // a quick refusal, often
                // Room for a few times the states a check at the resolution would take.
                const double span = engine::max_joint_distance(from, to);
                // Example: a span of 0.5 at resolution 0.01 gives 64 + 4 × 50 = 264 queries. The
                // cap of 1e6 holds for very long segments.
                const auto budget = static_cast<std::size_t>(std::min(1e6, 64.0 + 4.0 * std::ceil(span / resolution)));
                return segment_certified(*environment, robot, from, to, budget, deadline);
            },
            // The motion bound is per joint, so one proof from the centre covers the whole box.
            [environment, robot = group.robots.front(), bounds](const Config& lower, const Config& upper) {
                if (!bounds.contains(lower) || !bounds.contains(upper)) return false;
                // Centre and half-widths turn the box [lower, upper] into one free_fraction query,
                // where s ≥ 1 proves it whole.
                thread_local Config centre, half;
                centre.resize(lower.size());
                half.resize(lower.size());
                for (std::size_t j = 0; j < lower.size(); ++j) {
                    centre[j] = 0.5 * (lower[j] + upper[j]);
                    half[j] = 0.5 * (upper[j] - lower[j]);
                }
                return environment->free_fraction(robot, centre, half, certification_tolerance) >= 1.0;
            });
    }
    // Other groups get only the state check, and the engine samples segments eps_collision apart.
    return engine::MotionValidator(
        [environment, group, bounds](const Config& q) {
            return bounds.contains(q) && !in_collision(*environment, group, q);
        },
        snapshot.eps_collision);
}

std::optional<DynamicCollision> first_dynamic_collision(const Snapshot& snapshot, const RobotGroup& group,
                                                        const Trajectory& trajectory, double time_offset_of_call) {
    // Pointers into the snapshot's list. Entries with no robot, an empty trajectory or a robot of
    // the group are skipped. A degrees-of-freedom mismatch throws, and no check runs.
    std::vector<const DynamicRobotTrajectory*> moving;
    for (const auto& d : snapshot.dynamic_robot_trajectories) {
        if (!d.robot || d.trajectory.size() == 0) continue;
        if (std::find(group.robots.begin(), group.robots.end(), d.robot) != group.robots.end()) continue;
        if (d.trajectory.degrees_of_freedom != d.robot->get_degrees_of_freedom()) {
            fail(snapshot.operation, "the dynamic robot trajectory of " + describe(*d.robot) + " has " +
                                         count_text(d.trajectory.degrees_of_freedom) +
                                         " degrees of freedom where the robot has " +
                                         count_text(d.robot->get_degrees_of_freedom()));
        }
        moving.push_back(&d);
    }
    if (moving.empty()) return std::nullopt;
    // Sized once; each sample overwrites every entry.
    std::vector<RobotPosition> others(moving.size());
    Config p, v, a;
    for (std::size_t k = 0; k < trajectory.size(); ++k) {
        const double t = trajectory.times[k] + time_offset_of_call;
        for (std::size_t i = 0; i < moving.size(); ++i) {
            const auto& d = *moving[i];
            // The robot's local time is clamped to its trajectory, so it holds its first pose
            // before it starts and its last pose after it ends. Example: t = 1.5 and time_offset =
            // 2 give -0.5, which is clamped to times.front().
            const double local = std::clamp(t - d.time_offset, d.trajectory.times.front(), d.trajectory.times.back());
            // Only the position is used; v and a are reused scratch.
            d.trajectory.at_time(local, p, v, a);
            others[i] = {d.robot, p};
        }
        if (in_collision(*snapshot.scene, group, trajectory.positions[k], others)) {
            // The positions are moved out with the sample index, so the failure message can name
            // the pair as it stood then.
            return DynamicCollision{k, std::move(others)};
        }
    }
    return std::nullopt;
}

std::optional<PlanningError> meets_moving_robot(const Snapshot& snapshot, const RobotGroup& group,
                                                const Trajectory& trajectory, bool ignore_collisions,
                                                double time_offset_of_call) {
    if (ignore_collisions) return std::nullopt;
    const auto met = first_dynamic_collision(snapshot, group, trajectory, time_offset_of_call);
    if (!met) return std::nullopt;
    // The moving robots' positions at that sample go to collision_at, so the named pair can
    // include one of them.
    return collision_at(*snapshot.scene, group, trajectory.positions[met->sample],
                        "meeting a moving robot at " + text::number(trajectory.times[met->sample]) + " s", met->moving);
}

std::optional<PlanningError> check_trajectory(const Snapshot& snapshot, const RobotGroup& group,
                                              const Trajectory& trajectory, bool ignore_collisions,
                                              double time_offset) {
    const engine::MotionValidator validator = make_validator(snapshot, group, ignore_collisions);
    // When no sample is refused, the trajectory goes on to the moving-robot check.
    const auto k = engine::first_invalid_sample(trajectory, validator);
    if (!k) return meets_moving_robot(snapshot, group, trajectory, ignore_collisions, time_offset);
    // A sample the validator refuses leaves the joint limits or collides.
    const auto refused = [&](std::size_t i, const std::string& where) {
        const Config& q = trajectory.positions[i];
        // Joint limits are tested first, so a state outside them is reported as
        // JointLimitsExceeded and not as a collision.
        if (!group.joint_limits.contains(q)) {
            return error(PlanningError::JointLimitsExceeded, where + ", " + outside_limits(group, q));
        }
        return collision_at(*snapshot.scene, group, q, where);
    };
    const auto at = [&](std::size_t i) { return text::number(trajectory.times[i]) + " s"; };
    // Reports are tried in order: the start, then the goal, then sample k itself. If k passes as a
    // state, the chord from k - 1 to k is explained by collision_on.
    if (*k == 0) return refused(0, "at the start");
    const std::size_t last = trajectory.size() - 1;
    if (!validator.is_valid(trajectory.positions[last])) return refused(last, "at the goal");
    if (!validator.is_valid(trajectory.positions[*k])) return refused(*k, "at " + at(*k));
    return collision_on(*snapshot.scene, group, trajectory.positions[*k - 1], trajectory.positions[*k],
                        "between " + at(*k - 1) + " and " + at(*k), snapshot.eps_collision);
}

namespace {

// What a number of a motion may be besides finite: at least 0, or above 0.
enum class Range { at_least_zero, positive };

// One field to check: its name for the message, its value (unset means skip) and the range it must
// meet.
struct Number {
    const char* field;
    std::optional<double> value;  // unset optional fields are not checked
    Range range;
};

// NaN and infinities fail both ranges through isfinite.
bool within(double value, Range range) {
    switch (range) {
        case Range::at_least_zero: return std::isfinite(value) && value >= 0.0;
        case Range::positive: return std::isfinite(value) && value > 0.0;
    }
    // Reached only by a value cast outside the enumeration, which counts as out of range.
    return false;
}

const char* range_text(Range range) {
    switch (range) {
        case Range::at_least_zero: return "finite and at least 0";
        case Range::positive: return "finite and above 0";
    }
    return "";
}

// Throws at the first failing number in list order; the later ones are not looked at.
void require_numbers(const char* operation, std::initializer_list<Number> numbers) {
    for (const Number& n : numbers) {
        if (n.value && !within(*n.value, n.range)) {
            fail(operation, std::string(n.field) + " is " + text::number(*n.value) + ", not " + range_text(n.range));
        }
    }
}

// An enumeration field holds one of its `count` values (0 to count - 1); C++ callers can cast any.
template <typename E>
void require_member(const char* operation, const char* field, E value, int count) {
    // Example: with count 2 only 0 and 1 pass; a value cast from 5 or -1 throws.
    const int number = static_cast<int>(value);
    if (number < 0 || number >= count) {
        fail(operation, std::string(field) + " is " + std::to_string(number) + ", not one of its " +
                            std::to_string(count) + " values");
    }
}

void require_offset(const char* operation, const std::string& what, const LinearSection& section) {
    // Only the offset of a linear section is checked here.
    require_finite(operation, "the offset of the linear " + what, section.offset);
}

}  // namespace

void require_valid(const char* operation, const Motion& motion, const Point& start, const Point& goal) {
    require_finite(operation, "the start", start);
    require_finite(operation, "the goal", goal);
    for (std::size_t i = 0; i < motion.waypoints.size(); ++i) {
        require_finite(operation, "waypoint " + std::to_string(i), motion.waypoints[i]);
    }
    // The has-value test is part of the loop condition, so an unset initial_waypoints skips the
    // loop.
    for (std::size_t i = 0; motion.initial_waypoints && i < motion.initial_waypoints->size(); ++i) {
        require_finite(operation, "initial waypoint " + std::to_string(i), (*motion.initial_waypoints)[i]);
    }
    if (motion.linear_retraction) require_offset(operation, "retraction", *motion.linear_retraction);
    if (motion.linear_approach) require_offset(operation, "approach", *motion.linear_approach);
    const auto& target = motion.orientation_target;
    // The target is copied into a Config so the Config overload of require_finite can check it.
    require_finite(operation, "orientation_target", Config(target.begin(), target.end()));
    require_numbers(operation, {{"path_length_loss_weight", motion.path_length_loss_weight, Range::at_least_zero},
                                {"orientation_loss_weight", motion.orientation_loss_weight, Range::at_least_zero},
                                {"cartesian_tcp_speed_cutoff", motion.cartesian_tcp_speed_cutoff, Range::positive}});
    // Unweighted, the target is never read: only a weighted one needs a direction.
    if (motion.orientation_loss_weight > 0.0 && !detail::unit_direction({target[0], target[1], target[2]})) {
        // Reached only after the target passed the finiteness check and the weight its range
        // check.
        fail(operation, "orientation_target is " + text::triple(target[0], target[1], target[2]) +
                            ", which has no direction, while orientation_loss_weight is " +
                            text::number(motion.orientation_loss_weight));
    }
}

void require_valid(const char* operation, const LinearMotion& motion) {
    require_finite(operation, "the start", motion.start);
    require_finite(operation, "the goal", motion.goal);
}

void require_valid(const char* operation, const LowLevelMotion& motion) {
    // ExactPoint wraps the raw positions so the Point overload of require_finite can check them.
    require_finite(operation, "the start", ExactPoint(motion.start));
    require_finite(operation, "the goal", ExactPoint(motion.goal));
    for (std::size_t i = 0; i < motion.intermediate_positions.size(); ++i) {
        require_finite(operation, "intermediate position " + std::to_string(i),
                       ExactPoint(motion.intermediate_positions[i]));
    }
    require_numbers(operation, {{"minimum_duration", motion.minimum_duration, Range::at_least_zero}});
    // The counts 2, 4 and 2 are the numbers of values each enumeration may hold.
    require_member(operation, "control_interface", motion.control_interface, 2);
    require_member(operation, "synchronization", motion.synchronization, 4);
    require_member(operation, "duration_discretization", motion.duration_discretization, 2);
}

void require_valid(const char* operation, const PathFollowingMotion& motion) {
    // feasible_velocity is not checked: it is what planning reports, never what it reads.
    require_numbers(operation, {{"velocity", motion.velocity, Range::positive}});
    // reference_config is optional and is checked only when set.
    if (motion.reference_config) require_finite(operation, "reference_config", *motion.reference_config);
    // The segments are shared: one changed after its path was given is seen only here.
    for (std::size_t i = 0; i < motion.path.segments.size(); ++i) {
        const PathSegment* segment = motion.path.segments[i].get();
        const std::string which = "of segment " + std::to_string(i) + " of the path";
        // A null segment throws before the casts. Segments that are neither LinearPath nor
        // CircularPath pass unchecked.
        if (segment == nullptr) fail(operation, "segment " + std::to_string(i) + " of the path is empty");
        if (const auto* line = dynamic_cast<const LinearPath*>(segment)) {
            require_finite(operation, "the start " + which, line->start);
            require_finite(operation, "the goal " + which, line->goal);
        } else if (const auto* arc = dynamic_cast<const CircularPath*>(segment)) {
            require_finite(operation, "the start " + which, arc->start);
            // theta is a scalar, so it is tested directly and not through require_finite.
            if (!std::isfinite(arc->theta)) fail(operation, "the angle " + which + " is " + text::number(arc->theta));
            require_finite(operation, "the centre " + which, Config(arc->center.begin(), arc->center.end()));
            require_finite(operation, "the normal " + which, Config(arc->normal.begin(), arc->normal.end()));
        }
    }
}

void require_valid(const char* operation, const BimanualMotion& motion) {
    require_finite(operation, "the start", ExactPoint(motion.start));
    require_finite(operation, "the goal", ExactPoint(motion.goal));
    for (std::size_t i = 0; i < motion.waypoints.size(); ++i) {
        require_finite(operation, "waypoint " + std::to_string(i), ExactPoint(motion.waypoints[i]));
    }
    // Walks the two optional per-arm section maps, each paired with its label for messages.
    for (const auto& [sections, what] : {std::pair{&motion.linear_retraction, "retraction"},
                                         std::pair{&motion.linear_approach, "approach"}}) {
        if (!*sections) continue;
        // Each arm's name goes into the message, e.g. "retraction for 'left'".
        for (const auto& [arm, section] : **sections) {
            require_offset(operation, std::string(what) + " for '" + arm + "'", section);
        }
    }
    require_numbers(operation, {{"path_length_loss_weight", motion.path_length_loss_weight, Range::at_least_zero}});
}

}  // namespace kestro::planning
