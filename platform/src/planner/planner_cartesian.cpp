// Cartesian planning calls of the planner: linear motions, path following, bimanual motions and
// the transfer of a trajectory from one arm to another.

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/fail.hpp"
#include "core/text.hpp"
#include "engine/cartesian.hpp"
#include "engine/planning.hpp"
#include "kestro/core/error.hpp"
#include "kestro/planner/planner.hpp"
#include "kestro/robots/robots.hpp"
#include "planner/cartesian_lines.hpp"
#include "planner/failures.hpp"
#include "planner/motion_plans.hpp"
#include "planner/points.hpp"
#include "planner/robot_group.hpp"
#include "planner/timing.hpp"
#include "planner/validity.hpp"

namespace kestro {

namespace {

using engine::CartesianTrack;
using engine::JointSpline;
using planning::failure;
using planning::Role;

// Plans Cartesian motions and returns them as timed trajectories, or as a segment command, each
// with the configurations it passes through as vertices. A linear motion resolves a start at rest
// and its goals, builds a linear trajectory and checks it for collisions. Path following splits
// the path into pieces that join without a corner, samples each piece as a joint spline starting
// where the last one ended, then times all pieces at one shared cruise velocity. Both bimanual
// entry points share plan_bimanual, which builds either a leader/follower motion along straight
// lines or a retraction, a joint-space middle and an approach. Transfer maps every sample's TCP
// through an offset onto another arm by inverse kinematics, then derives velocities and
// accelerations. Each public Planner call runs its planning function inside a Call and returns
// what finish makes of the result.
constexpr Failures fail{"planner"};

// Joints of a transferred motion that move further than this (rad) between two samples have
// jumped to another solution branch.
constexpr double transfer_max_jump = 0.5;

// A point of a Cartesian motion: resolved as every motion resolves it, and at rest.
Expected<Config> rest_point(const ExactPoint& point, const planning::RobotGroup& group, Role role,
                            const std::optional<Config>& ik_reference = std::nullopt) {
    // Errors from resolving or from the rest check are passed on unchanged. After the rest check
    // succeeds, only the position of the resolved state is returned.
    auto state = planning::resolve_exact(point, group, role, ik_reference);
    if (!state) return std::unexpected(state.error());
    if (auto rest = planning::require_rest(*state, role); !rest) return std::unexpected(rest.error());
    return std::move(state->position);
}

// Where a path turns without a tangent, the TCP must stop: its velocity would jump there.
bool smooth_join(const PathSegment& before, const PathSegment& after) {
    const double lb = before.length(), la = after.length();
    // The step is at most 1e-6 and at most half of either segment, so both finite differences stay
    // inside their own segment. A zero-length segment gives a step of 0, and a NaN length also
    // fails the > test, so either one counts as a corner.
    const double step = std::min({1e-6, lb / 2.0, la / 2.0});
    if (!(step > 0.0)) return false;
    const Frame b0 = before.position(lb - step), b1 = before.position(lb);
    const Frame a0 = after.position(0.0), a1 = after.position(step);
    // These are tangents per unit of path parameter: the translation over the last step of before,
    // and over the first step of after.
    const Eigen::Vector3d tb = (b1.translation() - b0.translation()) / step;
    const Eigen::Vector3d ta = (a1.translation() - a0.translation()) / step;
    // The relative rotation across each step, as angle times axis divided by the step, gives an
    // angular rate that can be compared like the linear one.
    const Eigen::AngleAxisd rb(Eigen::Matrix3d(b1.linear() * b0.linear().transpose()));
    const Eigen::AngleAxisd ra(Eigen::Matrix3d(a1.linear() * a0.linear().transpose()));
    const Eigen::Vector3d wb = rb.angle() * rb.axis() / step, wa = ra.angle() * ra.axis() / step;
    // Example: a line along x followed by a line along y gives tangents (1,0,0) and (0,1,0). Their
    // difference is about 1.41, far above 1e-3, so the TCP must stop between them.
    return (tb - ta).norm() < 1e-3 && (wb - wa).norm() < 1e-3;
}

// A run of segments followed without a stop.
struct Piece {
    std::vector<std::shared_ptr<PathSegment>> segments;
    // Parallel to segments: lengths[i] is the length of segments[i], and length is their sum.
    std::vector<double> lengths;
    double length = 0.0;

    // Maps an arc length over the whole piece to the segment holding it. A point exactly on a
    // boundary goes to the earlier segment, and anything past the end clamps to the end of the
    // last segment. Example: with lengths {2, 3}, s = 4 gives segments[1] at 2, and s = 6 gives
    // segments[1] at 3.
    Frame position(double s) const {
        for (std::size_t i = 0; i < segments.size(); ++i) {
            if (s <= lengths[i] || i + 1 == segments.size()) return segments[i]->position(std::min(s, lengths[i]));
            s -= lengths[i];
        }
        return segments.back()->position(lengths.back());
    }
};

// The segments are present and finite (require_valid); a length that is not finite still throws,
// as it would otherwise pass for no length.
std::vector<Piece> pieces_of(const Path& path, const char* operation) {
    std::vector<Piece> pieces;
    for (std::size_t i = 0; i < path.segments.size(); ++i) {
        const auto& segment = path.segments[i];
        const double length = segment->length();
        // This throws before the length test below, because a NaN length would otherwise just fail
        // that test and be skipped silently.
        fail.require_finite(operation, "the length of segment " + std::to_string(i) + " of the path", length);
        // Segments no longer than reached_pose_tolerance are dropped. The next smoothness test
        // therefore compares against the last segment that was kept. If every segment is this
        // short, the result has no pieces.
        if (!(length > reached_pose_tolerance)) continue;
        // A new piece starts at the first kept segment and after every join that smooth_join
        // rejects, so each piece can be followed without stopping.
        if (pieces.empty() || !smooth_join(*pieces.back().segments.back(), *segment)) pieces.emplace_back();
        pieces.back().segments.push_back(segment);
        pieces.back().lengths.push_back(length);
        pieces.back().length += length;
    }
    return pieces;
}

}  // namespace

// --- Linear motions ---------------------------------------------------------------------------

Expected<planning::PlannedTrajectory> planning::plan_linear(Call& call, const LinearMotion& motion,
                                                            double time_offset) {
    const Snapshot& snapshot = call.snapshot;
    const RobotGroup group = make_group(snapshot, motion.robot);
    // The group is built before validation, so a robot that cannot form a group fails before the
    // motion's own checks run.
    require_valid(snapshot.operation, motion);
    auto start = rest_point(motion.start, group, Role::Start);
    if (!start) return std::unexpected(start.error());
    auto goals = resolve_targets(motion.goal, group);
    if (!goals) return std::unexpected(goals.error());
    auto trajectory =
        linear_trajectory(group, *start, *goals, snapshot.delta_time, snapshot.deadline(), "linear motion");
    if (!trajectory) return std::unexpected(trajectory.error());
    // check_trajectory returns a failure only on collision; an empty result lets the plan through.
    // ignore_collisions is forwarded as given.
    if (auto collision = check_trajectory(snapshot, group, *trajectory, motion.ignore_collisions, time_offset)) {
        return std::unexpected(*collision);
    }
    trajectory->motion = motion.name;
    // Only the two ends are reported as vertices, however many goals the linear trajectory passes
    // through.
    std::vector<Config> vertices{trajectory->positions.front(), trajectory->positions.back()};
    return PlannedTrajectory{std::move(*trajectory), std::move(vertices)};
}

// --- Path following ---------------------------------------------------------------------------

Expected<planning::PlannedTrajectory> planning::plan_path_following(Call& call, const PathFollowingMotion& motion,
                                                                    double time_offset) {
    const Snapshot& snapshot = call.snapshot;
    const RobotGroup group = make_group(snapshot, motion.robot);
    const auto arm = group.single_arm();
    if (!arm) fail(snapshot.operation, "a path-following motion needs one robot arm");
    // An empty path is rejected here, before require_valid and before the path is asked for its
    // position at 0.
    if (motion.path.segments.empty()) fail(snapshot.operation, "the path of the motion has no segments");
    require_valid(snapshot.operation, motion);
    const std::vector<Piece> pieces = pieces_of(motion.path, snapshot.operation);
    // The start is the pose of the path at 0, paired with motion.reference_config. It is resolved
    // and required at rest like the start of any other motion.
    auto start = rest_point(CartesianWaypoint(motion.path.position(0.0), motion.reference_config), group, Role::Start);
    if (!start) return std::unexpected(start.error());
    std::vector<JointSpline> splines;
    std::vector<Config> vertices{*start};
    for (const Piece& piece : pieces) {
        engine::CartesianPathRequest request;
        // Each piece starts from the end knot of the piece before it, so the joint solution
        // carries over across the stops.
        request.start = vertices.back();
        request.length = piece.length;
        request.joint_limits = group.joint_limits;
        request.deadline = snapshot.deadline();
        // The engine samples u in [0, 1], which is scaled to arc length within the piece. The
        // lambda refers to the piece by reference, which holds because pieces outlives the
        // request.
        request.tracks.push_back({arm.get(), 0, [&piece](double u) { return piece.position(u * piece.length); }, {}});
        auto spline = engine::sample_cartesian_path(request);
        if (!spline) return std::unexpected(cartesian_error(spline.error(), "path following"));
        vertices.push_back(spline->knots().back());
        splines.push_back(std::move(*spline));
    }
    // One cruise velocity for the whole path: the requested one, or the fastest every piece allows.
    double feasible = INFINITY;
    // The shared velocity is limited by the slowest piece. If pieces is empty, feasible stays
    // infinite and the requested velocity is used unchanged.
    for (const JointSpline& spline : splines) feasible = std::min(feasible, spline.feasible_velocity(group.limits));
    // Example: a request of 0.5 m/s with pieces allowing 0.3 and 0.2 gives feasible = 0.2. The
    // call then fails with JointLimitsExceeded, unless soft_failure is set, in which case the path
    // cruises at 0.2.
    if (motion.velocity > feasible && !motion.soft_failure) {
        const text::Apart shown = text::apart(motion.velocity, feasible);
        return failure(PlanningError::JointLimitsExceeded, "the path velocity " + shown.value +
                                                               " m/s breaks the joint limits; at most " + shown.bound +
                                                               " m/s is feasible");
    }
    const double velocity = std::min(motion.velocity, feasible);
    // The trajectory begins at rest at the start, and each piece's timed spline is appended after
    // it, so every stop between pieces appears in time.
    Trajectory trajectory = rest_at(*start);
    double reached = 0.0;  // a piece too short to reach the velocity keeps below it
    for (const JointSpline& spline : splines) {
        double top = 0.0;
        // time_spline writes the top velocity the piece actually reached into top.
        auto timed = time_spline(spline, group.limits, snapshot.delta_time, velocity, &top);
        if (!timed) return std::unexpected(timed.error());
        trajectory.append(*timed);
        // The highest speed any piece reached is reported back through motion.feasible_velocity.
        // With no pieces, it is 0 and the trajectory only rests at the start.
        reached = std::max(reached, top);
    }
    // Unlike the linear motion, this flag is the negation of check_collision.
    if (auto collision = check_trajectory(snapshot, group, trajectory, !motion.check_collision, time_offset)) {
        return std::unexpected(*collision);
    }
    motion.feasible_velocity = reached;
    trajectory.motion = motion.name;
    return PlannedTrajectory{std::move(trajectory), std::move(vertices)};
}

// --- Bimanual motions -------------------------------------------------------------------------

namespace {

// A bimanual motion in three parts, each from rest to rest: the linear retraction, the
// joint-space motion through the waypoints, the linear approach (the outer two may be empty).
struct BimanualPlan {
    Config start;
    // Empty when the motion has no linear retraction. The same holds for approach when there is no
    // linear approach.
    std::optional<Trajectory> retraction;
    Trajectory middle;
    std::vector<Config> middle_vertices;
    std::optional<Trajectory> approach;
    // Filled from section_targets and kept at 1.0 when a section is absent. plan_bimanual_path
    // uses them as the max_speed of the linear segments.
    double retraction_speed = 1.0, approach_speed = 1.0;  // the sections' slowest
};

// Shared by plan_bimanual_motion and plan_bimanual_path. The start, the goal and every waypoint
// are resolved at rest, with the start passed as the reference for the goal and the waypoints. A
// coordinated motion then returns early with only middle filled in. Any other motion gets optional
// linear sections around a joint-space middle that the engine searches.
Expected<BimanualPlan> plan_bimanual(const planning::Snapshot& snapshot, const BimanualMotion& motion,
                                     const planning::RobotGroup& group) {
    planning::require_valid(snapshot.operation, motion);
    BimanualPlan plan;
    auto start = rest_point(motion.start, group, Role::Start);
    if (!start) return std::unexpected(start.error());
    plan.start = *start;
    auto goal = rest_point(motion.goal, group, Role::Goal, *start);
    if (!goal) return std::unexpected(goal.error());
    std::vector<Config> waypoints;
    for (const MultiRobotPoint& point : motion.waypoints) {
        auto q = rest_point(point, group, Role::Waypoint, *start);
        if (!q) return std::unexpected(q.error());
        waypoints.push_back(std::move(*q));
    }
    const double dt = snapshot.delta_time;

    if (motion.is_coordinated) {
        // The arm count is checked before the linear sections, and the follower index below
        // assumes exactly two arms.
        if (group.arms.size() != 2) fail(snapshot.operation, "a coordinated motion needs a robot of two arms");
        if (motion.linear_retraction || motion.linear_approach) {
            return failure(PlanningError::NotSupported,
                           "a coordinated motion moves both arms as one; it has no linear sections of its own");
        }
        // Without a leader_arm, the first arm of the group leads.
        std::size_t leader = 0;
        if (motion.leader_arm) {
            // The call's arms are copies: the leader is known by its id.
            const auto found = std::find_if(group.arms.begin(), group.arms.end(),
                                            [&](const auto& a) { return a.arm->id == motion.leader_arm->id; });
            if (found == group.arms.end())
                fail(snapshot.operation, "the leader arm is not an arm of the motion's robot");
            leader = static_cast<std::size_t>(found - group.arms.begin());
        }
        const std::size_t follower = 1 - leader;
        const RobotArm& lead = *group.arms[leader].arm;
        const RobotArm& follow = *group.arms[follower].arm;
        // The follower's TCP as seen from the leader's TCP at the start. The follower keeps this
        // pose relative to the leader throughout the motion.
        const Frame offset = Frame(lead.calculate_tcp(group.arm_part(*start, leader)).inverse(Eigen::Isometry) *
                                   follow.calculate_tcp(group.arm_part(*start, follower)));
        // The leader's TCP on straight lines through the waypoints, the follower at the offset.
        std::vector<Config> stops = waypoints;
        stops.push_back(*goal);
        plan.middle = planning::rest_at(*start);
        plan.middle_vertices = {*start};
        for (const Config& stop : stops) {
            const Frame lead_goal = lead.calculate_tcp(group.arm_part(stop, leader));
            const Frame follow_goal = follow.calculate_tcp(group.arm_part(stop, follower));
            const Frame expected = Frame(lead_goal * offset);
            // Every waypoint and the goal must keep the start offset within 1e-6 in distance and
            // in angle; otherwise the coordinated motion is refused.
            if (expected.translational_distance(follow_goal) > 1e-6 || expected.angular_distance(follow_goal) > 1e-6) {
                return failure(PlanningError::InverseKinematics,
                               "the follower's goal or waypoint is not at its start offset to the leader");
            }
            // Each stop's line starts from the leader's TCP at the previous vertex, so consecutive
            // lines meet exactly.
            const Config from = plan.middle_vertices.back();
            auto line = std::make_shared<LinearPath>(lead.calculate_tcp(group.arm_part(from, leader)), lead_goal);
            const double length = line->length();
            engine::CartesianPathRequest request;
            request.start = from;
            request.length = length;
            request.joint_limits = group.joint_limits;
            request.deadline = snapshot.deadline();
            // Both tracks follow the same line, the follower's transformed by the offset. Each
            // track also carries its arm's joints at the stop.
            CartesianTrack lead_track{&lead, group.arms[leader].offset,
                                      [line, length](double u) { return line->position(u * length); },
                                      group.arm_part(stop, leader)};
            CartesianTrack follow_track{&follow, group.arms[follower].offset,
                                        [line, length, offset](double u) {
                                            return Frame(line->position(u * length) * offset);
                                        },
                                        group.arm_part(stop, follower)};
            request.tracks = {lead_track, follow_track};
            auto spline = engine::sample_cartesian_path(request);
            if (!spline) return std::unexpected(planning::cartesian_error(spline.error(), "coordinated motion"));
            // Each line is timed on its own and appended to middle, starting from rest_at start.
            auto timed = planning::time_spline(*spline, group.limits, dt);
            if (!timed) return std::unexpected(timed.error());
            plan.middle.append(*timed);
            plan.middle_vertices.push_back(stop);
        }
        return plan;
    }

    Config from = *start;
    if (motion.linear_retraction) {
        double speed = 1.0;
        // section_targets writes the section's speed into speed, which linear_trajectory also
        // receives.
        const auto targets = planning::section_targets(group, *start, *motion.linear_retraction, speed);
        auto retraction =
            planning::linear_trajectory(group, *start, targets, dt, snapshot.deadline(), "linear retraction", speed);
        if (!retraction) return std::unexpected(retraction.error());
        plan.retraction_speed = speed;
        // The joint-space middle starts where the retraction ends.
        from = retraction->positions.back();
        plan.retraction = std::move(*retraction);
    }
    Config to = *goal;
    if (motion.linear_approach) {
        // Planned backwards from the goal, then reversed: the approach ends exactly at the goal.
        double speed = 1.0;
        const auto targets = planning::section_targets(group, *goal, *motion.linear_approach, speed);
        auto approach =
            planning::linear_trajectory(group, *goal, targets, dt, snapshot.deadline(), "linear approach", speed);
        if (!approach) return std::unexpected(approach.error());
        plan.approach_speed = speed;
        // Before the reversal, the last position is the one farthest from the goal. That is where
        // the middle must end, and the reversed approach starts there.
        to = approach->positions.back();
        plan.approach = approach->reverse();
    }
    const engine::MotionValidator validator = planning::make_validator(snapshot, group, false);
    // The search is seeded from snapshot.seed, so the same snapshot repeats the same joint-space
    // search.
    std::mt19937 rng(snapshot.seed);
    engine::JointMotionRequest request{from, {to}, {}, group.joint_limits, group.limits, dt};
    request.waypoints = std::move(waypoints);
    auto middle = engine::plan_joint_motion(request, validator, snapshot.search, rng);
    // Engine failures are translated with the snapshot, the group and the request that produced
    // them.
    if (!middle) return std::unexpected(planning::from_engine_failure(middle.error(), snapshot, group, request));
    plan.middle_vertices = std::move(middle->vertices);
    plan.middle = std::move(middle->trajectory);
    return plan;
}

}  // namespace

Expected<planning::PlannedTrajectory> planning::plan_bimanual_motion(Call& call, const BimanualMotion& motion,
                                                                     double time_offset) {
    const Snapshot& snapshot = call.snapshot;
    const RobotGroup group = make_group(snapshot, motion.robot);
    auto plan = plan_bimanual(snapshot, motion, group);
    if (!plan) return std::unexpected(plan.error());
    // The pieces are appended in order after a rest at the start: retraction, middle, then
    // approach.
    Trajectory trajectory = rest_at(plan->start);
    std::vector<Config> vertices{plan->start};
    if (plan->retraction) trajectory.append(*plan->retraction);
    trajectory.append(plan->middle);
    vertices.insert(vertices.end(), plan->middle_vertices.begin(), plan->middle_vertices.end());
    if (plan->approach) {
        trajectory.append(*plan->approach);
        vertices.push_back(plan->approach->positions.back());
    }
    // std::unique removes only adjacent duplicates. Example: a coordinated plan's middle_vertices
    // begins with the start again, so {start, start, w1, ...} becomes {start, w1, ...}.
    vertices.erase(std::unique(vertices.begin(), vertices.end()), vertices.end());
    // Passing false means collisions are always checked for a bimanual motion.
    if (auto collision = check_trajectory(snapshot, group, trajectory, false, time_offset)) {
        return std::unexpected(*collision);
    }
    trajectory.motion = motion.name;
    return PlannedTrajectory{std::move(trajectory), std::move(vertices)};
}

Expected<planning::Planned<PathCommand>> planning::plan_bimanual_path(Call& call, const BimanualMotion& motion) {
    const Snapshot& snapshot = call.snapshot;
    auto plan = plan_bimanual(snapshot, motion, make_group(snapshot, motion.robot));
    if (!plan) return std::unexpected(plan.error());
    PathCommand command;
    command.start = plan->start;
    std::vector<Config> vertices{plan->start};
    // A goal equal to the last vertex is skipped, so no segment ever has zero length. Middle
    // segments use the default speed of 1.0.
    const auto add = [&](const Config& goal, bool linear, double speed = 1.0) {
        if (goal == vertices.back()) return;
        SegmentCommand segment;
        segment.goal = goal;
        segment.max_speed = speed;
        segment.is_cartesian_linear = linear;
        command.segments.push_back(std::move(segment));
        vertices.push_back(goal);
    };
    if (plan->retraction) add(plan->retraction->positions.back(), true, plan->retraction_speed);
    // Index 0 is skipped because it is the configuration the middle starts from. The middle's
    // segments are Cartesian-linear only for a coordinated motion.
    for (std::size_t i = 1; i < plan->middle_vertices.size(); ++i) add(plan->middle_vertices[i], motion.is_coordinated);
    if (plan->approach) add(plan->approach->positions.back(), true, plan->approach_speed);
    return Planned<PathCommand>{std::move(command), std::move(vertices)};
}

// The two-argument calls below rely on the declared default of time_offset. Only plan_path passes
// its own operation name to Call.
Expected<Trajectory> Planner::plan(const LinearMotion& motion) {
    planning::Call call(*this);
    return call.finish(planning::plan_linear(call, motion));
}

Expected<Trajectory> Planner::plan(const PathFollowingMotion& motion) {
    planning::Call call(*this);
    return call.finish(planning::plan_path_following(call, motion));
}

Expected<Trajectory> Planner::plan(const BimanualMotion& motion) {
    planning::Call call(*this);
    return call.finish(planning::plan_bimanual_motion(call, motion));
}

Expected<PathCommand> Planner::plan_path(const BimanualMotion& motion) {
    planning::Call call(*this, "plan_path");
    return call.finish(planning::plan_bimanual_path(call, motion));
}

// --- Transfer ---------------------------------------------------------------------------------

Expected<Trajectory> Planner::transfer_trajectory(const Trajectory& trajectory,
                                                  const std::shared_ptr<RobotArm>& robot_from,
                                                  const std::shared_ptr<RobotArm>& robot_to, const Frame& offset) {
    // Both handles, the trajectory's consistency, the offset and every position are checked before
    // any inverse kinematics runs.
    if (!robot_from || !robot_to) fail("transfer_trajectory", "a robot arm handle is empty");
    trajectory.check_consistent("transfer_trajectory");
    planning::require_finite("transfer_trajectory", "the offset", offset);
    for (std::size_t k = 0; k < trajectory.positions.size(); ++k) {
        planning::require_finite("transfer_trajectory", "position " + std::to_string(k) + " of the trajectory",
                                 trajectory.positions[k]);
    }
    if (trajectory.degrees_of_freedom != robot_from->degrees_of_freedom) {
        return failure(PlanningError::DegreesOfFreedom, "the trajectory has " +
                                                            std::to_string(trajectory.degrees_of_freedom) +
                                                            " degrees of freedom, the arm it comes from " +
                                                            std::to_string(robot_from->degrees_of_freedom));
    }
    const std::size_t n = trajectory.size();
    const std::size_t dof = robot_to->degrees_of_freedom;
    // The result has the receiving arm's degrees of freedom but shares the source's id, motion,
    // duration and sample times.
    Trajectory result(dof);
    result.id = trajectory.id;
    result.motion = trajectory.motion;
    result.duration = trajectory.duration;
    result.times = trajectory.times;
    result.positions.reserve(n);
    const engine::JointBounds bounds{robot_to->min_position, robot_to->max_position};
    for (std::size_t k = 0; k < n; ++k) {
        // The offset is applied on the right, so it is expressed in the source arm's TCP frame.
        const Frame target = Frame(robot_from->calculate_tcp(trajectory.positions[k]) * offset);
        std::optional<Config> q;
        if (k == 0) {
            // The first sample has no reference, so inverse_kinematics is free to choose the
            // branch that the rest of the transfer then follows.
            q = robot_to->inverse_kinematics(target, std::nullopt);
        } else {
            const Config& previous = result.positions.back();
            // Later samples are solved from the previous solution. If that fails or leaves the
            // receiving arm's joint bounds, inverse_kinematics is tried with the previous solution
            // as reference.
            q = engine::solve_pose_from(*robot_to, target, previous, &previous);
            if (!q || !bounds.contains(*q)) q = robot_to->inverse_kinematics(target, previous);
            // Another solution branch is no continuation of the motion.
            if (q && engine::max_joint_distance(*q, previous) > transfer_max_jump) {
                return failure(PlanningError::InverseKinematics, "the joints of the receiving arm would jump at " +
                                                                     text::number(trajectory.times[k]) + " s");
            }
        }
        if (!q) {
            return failure(PlanningError::InverseKinematics, "the receiving arm cannot reach the TCP pose at " +
                                                                 text::number(trajectory.times[k]) + " s");
        }
        result.positions.push_back(std::move(*q));
    }
    // Velocities and accelerations by central differences; the ends keep the source's state of
    // rest where it is at rest.
    const auto differentiate = [&](const std::vector<Config>& values, const std::vector<Config>& source_ends) {
        std::vector<Config> rates(n, Config(dof, 0.0));
        for (std::size_t k = 0; k < n; ++k) {
            // Inner samples use central differences, and the two ends use one-sided ones. Example:
            // times 0, 0.1, 0.2 and positions 0, 0.05, 0.2 give rates 0.5, 1.0 and 1.5.
            const std::size_t a = k == 0 ? 0 : k - 1, b = k + 1 == n ? k : k + 1;
            const double span = result.times[b] - result.times[a];
            // A zero or negative time span leaves that rate at 0. A single sample gives a = b = 0,
            // so it stays at rest.
            if (!(span > 0.0)) continue;
            for (std::size_t j = 0; j < dof; ++j) rates[k][j] = (values[b][j] - values[a][j]) / span;
        }
        const auto still = [](const Config& c) {
            return std::all_of(c.begin(), c.end(), [](double v) { return v == 0.0; });
        };
        // An end is forced to zero only where every joint of the source's value there is exactly
        // 0.
        if (n > 0 && still(source_ends.front())) std::fill(rates.front().begin(), rates.front().end(), 0.0);
        if (n > 0 && still(source_ends.back())) std::fill(rates.back().begin(), rates.back().end(), 0.0);
        return rates;
    };
    result.velocities = differentiate(result.positions, trajectory.velocities);
    // Accelerations are differentiated from the new velocities, not the source's, but their ends
    // follow the source's accelerations.
    result.accelerations = differentiate(result.velocities, trajectory.accelerations);
    return result;
}

}  // namespace kestro
