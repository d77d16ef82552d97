// The planner's point-to-point planning calls: plan (points, stored motions, Motion,
// LowLevelMotion, sequences), plan_async and plan_path for a Motion.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "kestro/core/error.hpp"
#include "kestro/planner/planner.hpp"
#include "kestro/robots/robots.hpp"
#include "kinematics/chain_motion.hpp"
#include "planner/background.hpp"
#include "planner/cartesian_lines.hpp"
#include "planner/failures.hpp"
#include "planner/motion_plans.hpp"
#include "planner/points.hpp"
#include "planner/robot_group.hpp"
#include "planner/validity.hpp"

namespace kestro {

using planning::failure;
using planning::Role;

namespace {

// Rest-to-rest time of one straight section, per joint without jerk (a lower bound that ranks
// paths as the time parameterisation does), the slowest joint deciding.
double section_time(const Config& a, const Config& b, const engine::KinematicLimits& limits) {
    // The bound is computed per joint: d*acc < v*v means the joint never reaches v, so it takes a
    // triangle profile of 2*sqrt(d/acc). Otherwise it cruises, taking d/v + v/acc. For example,
    // d=1, v=1, acc=1 gives 2, and d=0.25 gives 1.
    double t = 0.0;
    for (std::size_t j = 0; j < a.size(); ++j) {
        const double d = std::abs(b[j] - a[j]);
        const double v = limits.max_velocity[j], acc = limits.max_acceleration[j];
        const double tj = d * acc < v * v ? 2.0 * std::sqrt(d / acc) : d / v + v / acc;
        // The section lasts as long as its slowest joint.
        t = std::max(t, tj);
    }
    return t;
}

// The motion's loss: its estimated duration plus the weighted path length and the largest angle
// between the TCP's z-axis and the orientation target.
engine::PathLoss make_loss(const Motion& motion, const planning::RobotGroup& group) {
    // The limits and weights are copied into the returned closure, so it outlives the group.
    const auto limits = group.limits;
    const double length_weight = motion.path_length_loss_weight;
    const double orientation_weight = motion.orientation_loss_weight;
    // The orientation term needs one arm's TCP. With a zero weight, or with no single arm, it is
    // left out.
    std::shared_ptr<RobotArm> arm = orientation_weight != 0.0 ? group.single_arm() : nullptr;
    // Scaled before it is normalised, so that a target of any finite length keeps its direction.
    const auto direction = detail::unit_direction(
        Eigen::Vector3d(motion.orientation_target[0], motion.orientation_target[1], motion.orientation_target[2]));
    // A target with no direction drops the orientation term, even when its weight is not zero.
    if (!direction) arm.reset();
    const Eigen::Vector3d target = direction.value_or(Eigen::Vector3d::Zero());
    return [limits, length_weight, orientation_weight, arm, target](const std::vector<Config>& path) {
        double duration = 0.0;
        // The path's estimated duration is the sum of the rest-to-rest times of its consecutive
        // sections.
        for (std::size_t i = 1; i < path.size(); ++i) duration += section_time(path[i - 1], path[i], limits);
        double loss = duration + length_weight * engine::path_length(path);
        if (arm) {
            double worst = 0.0;
            for (const Config& q : path) {
                // The third column of the TCP's rotation is its z-axis. The clamp keeps rounding
                // from taking the dot product outside acos's domain.
                const Eigen::Vector3d z = arm->calculate_tcp(q).linear().col(2);
                worst = std::max(worst, std::acos(std::clamp(z.dot(target), -1.0, 1.0)));
            }
            // Only the worst angle over all the path's configurations counts, not their sum.
            loss += orientation_weight * worst;
        }
        return loss;
    };
}

// A motion as the engine plans it, before the search: the robots' points resolved, the linear
// sections solved and checked.
struct PreparedMotion {
    engine::JointMotionRequest request;
    planning::Goal goal;
};

Expected<std::vector<Config>> checked_line(const planning::Snapshot& snapshot, const planning::RobotGroup& group,
                                           const std::shared_ptr<RobotArm>& arm, const Frame& from, const Frame& to,
                                           const Config& first, const engine::MotionValidator& validator,
                                           const char* what) {
    auto line = planning::cartesian_line(*arm, from, to, first);
    // A line that cannot be solved returns its own error, unchecked.
    if (!line) return line;
    for (std::size_t i = 1; i < line->size(); ++i) {
        // Each consecutive pair is checked, and the first edge refused is named as the collision.
        if (!validator.is_valid((*line)[i - 1], (*line)[i])) {
            return std::unexpected(planning::collision_on(*snapshot.scene, group, (*line)[i - 1], (*line)[i],
                                                          std::string("on the linear ") + what,
                                                          snapshot.eps_collision));
        }
    }
    return line;
}

// The joint positions of a linear section from `from` to `to`, `first` at `from`, each edge checked:
// along the Cartesian line, or approximated in joint space by one edge to the end's solution
// nearest `first` (no inverse kinematics on the way, so no singularity to pass).
Expected<std::vector<Config>> section_line(const planning::Snapshot& snapshot, const planning::RobotGroup& group,
                                           const std::shared_ptr<RobotArm>& arm, const LinearSection& section,
                                           const Frame& from, const Frame& to, const Config& first,
                                           const engine::MotionValidator& validator, const char* what) {
    // Never means the exact Cartesian line, with every step solved and checked.
    if (section.approximation == LinearSection::Approximation::Never) {
        return checked_line(snapshot, group, arm, from, to, first, validator, what);
    }
    auto end = arm->inverse_kinematics(to, first);
    if (!end) {
        return failure(PlanningError::InverseKinematics, std::string("the end of the linear ") + what +
                                                             " has no inverse-kinematics solution within the joint "
                                                             "limits");
    }
    // The approximation is a single joint-space edge, checked as a whole.
    if (!validator.is_valid(first, *end)) {
        return std::unexpected(planning::collision_on(*snapshot.scene, group, first, *end,
                                                      std::string("on the linear ") + what, snapshot.eps_collision));
    }
    // The approximated section has only two points: its start and its end.
    return std::vector<Config>{first, std::move(*end)};
}

engine::JointMotionRequest::SectionPace pace_of(const LinearSection& section, double speed) {
    // The second value is set when the section has no smooth transition. The third is set only
    // when the section stays Cartesian.
    return {speed, !section.smooth_transition, section.approximation == LinearSection::Approximation::Never};
}

// Why a motion could not be prepared, when a goal of other joints might do (the goal collides, or
// its linear approach fails), and the start that the goal's inverse kinematics started from.
enum class GoalFault { None, Collides, Approach };
// Carries what search_goal_solutions needs to try other goal solutions after a failed preparation.
struct Preparation {
    // The fault stays None for any failure that another goal solution could not cure.
    GoalFault fault = GoalFault::None;
    // This is filled once the start resolves, so further goal solutions can be sought from it.
    Config start;
    Config goal;  // the goal that collides
};

// `goal_state` stands in for the goal's own resolution (another inverse-kinematics solution).
Expected<PreparedMotion> prepare_motion(const planning::Snapshot& snapshot, const planning::RobotGroup& group,
                                        const Motion& motion, const Point& start_point, const Point& goal_point,
                                        const std::vector<JointPath>& motion_plans,
                                        const engine::MotionValidator& validator,
                                        const engine::BoundaryState* goal_state = nullptr,
                                        Preparation* note = nullptr) {
    // Reset first, so that an earlier use of the note leaves no fault behind.
    if (note) *note = {};
    planning::require_valid(snapshot.operation, motion, start_point, goal_point);
    // The speeds are checked only for the sections the motion has.
    const double retraction_speed =
        motion.linear_retraction
            ? planning::section_speed(snapshot.operation, *motion.linear_retraction, "the linear retraction")
            : 1.0;
    const double approach_speed =
        motion.linear_approach
            ? planning::section_speed(snapshot.operation, *motion.linear_approach, "the linear approach")
            : 1.0;
    const Environment::Snapshot& environment = *snapshot.scene;
    PreparedMotion out;
    engine::JointMotionRequest& request = out.request;
    request.joint_limits = group.joint_limits;
    request.limits = group.limits;
    request.delta_time = snapshot.delta_time;
    // ignore_collisions skips the point checks here, not the validator's edge checks.
    const bool check = !motion.ignore_collisions;

    // The start must be an exact point; a region is refused here.
    auto exact_start = planning::exact_or_mismatch(start_point, "start");
    if (!exact_start) return std::unexpected(exact_start.error());
    auto start = planning::resolve_exact(*exact_start, group, Role::Start);
    if (!start) return std::unexpected(start.error());
    // A colliding start is reported before the goal is even resolved.
    if (check && planning::in_collision(environment, group, start->position)) {
        return std::unexpected(planning::collision_at(environment, group, start->position, "at the start"));
    }
    request.start_velocity = start->velocity;
    request.start_acceleration = start->acceleration;
    if (note) note->start = start->position;

    // A given goal state replaces the goal's own resolution, so the goal is exact and no region
    // sampler is used.
    auto goal = goal_state ? Expected<planning::Goal>(planning::Goal{.exact = *goal_state})
                           : planning::resolve_goal(goal_point, group, start->position);
    if (!goal) return std::unexpected(goal.error());
    if (goal->exact && check && planning::in_collision(environment, group, goal->exact->position)) {
        // The colliding goal and its start are recorded, so the caller can seek other solutions
        // and name this goal if all of them collide.
        if (note) *note = {GoalFault::Collides, start->position, goal->exact->position};
        return std::unexpected(planning::collision_at(environment, group, goal->exact->position, "at the goal"));
    }

    Config previous = start->position;
    for (const ExactPoint& point : motion.waypoints) {
        // Each waypoint's resolution starts from the previous point, beginning at the start, so
        // consecutive solutions stay near each other.
        auto state = planning::resolve_exact(point, group, Role::Waypoint, previous);
        if (!state) return std::unexpected(state.error());
        if (check && planning::in_collision(environment, group, state->position)) {
            return std::unexpected(planning::collision_at(
                environment, group, state->position, "at waypoint " + std::to_string(request.waypoints.size())));
        }
        request.waypoints.push_back(state->position);
        previous = state->position;
    }

    std::shared_ptr<RobotArm> arm;
    // The arm is looked up only when a linear section exists, and is required then.
    if (motion.linear_retraction || motion.linear_approach) {
        arm = group.single_arm();
        if (!arm) return failure(PlanningError::NotSupported, "linear sections need a motion of one robot arm");
    }
    // Retraction: from the start pose to the start pose moved by the section's offset (in the TCP's frame).
    request.start = start->position;
    if (motion.linear_retraction) {
        const LinearSection& section = *motion.linear_retraction;
        const Frame from = arm->calculate_tcp(start->position);
        // The offset multiplies the pose on the right, so it moves the TCP within its own frame.
        auto line = section_line(snapshot, group, arm, section, from, Frame(from * section.offset), start->position,
                                 validator, "retraction");
        if (!line) return std::unexpected(line.error());
        // The search starts where the retraction ends. For a line [q0,q1,q2], start=q2 and
        // before=[q0,q1].
        request.start = std::move(line->back());
        request.before.assign(line->begin(), line->end() - 1);
        request.before_pace = pace_of(section, retraction_speed);
    }
    // Approach: from the goal pose moved by the offset to the goal pose, solved backwards from the goal.
    if (goal->exact) {
        request.goals = {goal->exact->position};
        request.goal_velocity = goal->exact->velocity;
        request.goal_acceleration = goal->exact->acceleration;
    } else {
        request.goal_set = goal->sampler;
    }
    if (motion.linear_approach) {
        // Checked after the goal is set, but before any section is solved.
        if (!goal->exact) {
            return failure(PlanningError::WaypointRegionMismatch,
                           "a linear approach needs an exact goal, not a region");
        }
        const LinearSection& section = *motion.linear_approach;
        const Frame to = arm->calculate_tcp(goal->exact->position);
        // The line runs from the goal outward and is reversed below. For [g,a1,a2], the goal
        // searched for is a2 and after=[a1,g].
        auto line = section_line(snapshot, group, arm, section, to, Frame(to * section.offset), goal->exact->position,
                                 validator, "approach");
        if (!line) {
            // An approach that fails here may work from another solution of the goal, so the note
            // marks it.
            if (note) note->fault = GoalFault::Approach;
            return std::unexpected(line.error());
        }
        request.goals = {line->back()};
        request.after.assign(line->rbegin() + 1, line->rend());
        request.after_pace = pace_of(section, approach_speed);
    }

    // Seeds are given only when the motion has no waypoints. initial_waypoints take precedence
    // over recorded plans.
    if (request.waypoints.empty()) {
        if (motion.initial_waypoints) {
            for (const ExactPoint& point : *motion.initial_waypoints) {
                auto state = planning::resolve_exact(point, group, Role::Waypoint, start->position);
                if (!state) return std::unexpected(state.error());
                request.seeds.push_back(state->position);
            }
        } else {
            for (const JointPath& path : motion_plans) {
                // The first recorded plan with the group's number of joints is used, and only its
                // interior vertices; a plan of two vertices gives no seeds.
                if (path.size() >= 2 && path.front().size() == group.dof) {
                    request.seeds.assign(path.begin() + 1, path.end() - 1);
                    break;
                }
            }
        }
    }
    out.goal = std::move(*goal);
    return out;
}

// A Cartesian goal has several joint solutions. The one nearest the reference is planned first,
// as it always was; when it collides, its approach fails or no path to it is found, the others
// follow, nearest first. At most this many solutions are considered, and at most this many path
// searches run (each with the call's step budget), so that a goal that fails costs a bounded
// multiple of what it did; all of them share the call's deadline.
constexpr std::size_t goal_solutions_considered = 8;
constexpr std::size_t goal_path_searches = 4;

// Only these failures depend on which joint solution of the goal was chosen; any other would
// repeat with every solution.
bool another_goal_may_do(engine::PlanningFailure::Code code) {
    using C = engine::PlanningFailure::Code;
    return code == C::GoalInvalid || code == C::PathNotFound || code == C::TimingFailed;
}

template <class T>
struct Searched {
    PreparedMotion prepared;
    T result;
};

// Prepares the motion and runs `search` (PreparedMotion -> engine::PlanningResult<T>) on it,
// passing on to the goal's further solutions as above. A failure is the nearest solution's,
// unless every solution collides at the goal.
template <class Search>
auto search_goal_solutions(const planning::Snapshot& snapshot, const planning::RobotGroup& group, const Motion& motion,
                           const Point& start_point, const Point& goal_point, const std::vector<JointPath>& plans,
                           const engine::MotionValidator& validator, const Search& search)
    -> Expected<Searched<typename std::invoke_result_t<Search, const PreparedMotion&>::value_type>> {
    using T = typename std::invoke_result_t<Search, const PreparedMotion&>::value_type;
    Preparation note;
    // The first preparation resolves the goal itself, normally to the solution nearest the start.
    auto prepared = prepare_motion(snapshot, group, motion, start_point, goal_point, plans, validator, nullptr, &note);
    std::size_t searches = 0;
    std::optional<PlanningError> nearest_failure;
    if (prepared) {
        auto found = search(*prepared);
        if (found) return Searched<T>{std::move(*prepared), std::move(*found)};
        nearest_failure = from_engine_failure(found.error(), snapshot, group, prepared->request, &prepared->goal);
        // A failure unrelated to the goal is returned at once, and other solutions are not tried.
        if (!another_goal_may_do(found.error().code)) return std::unexpected(std::move(*nearest_failure));
        ++searches;
    } else {
        // A preparation that failed for any reason other than the goal is final as well.
        if (note.fault == GoalFault::None) return std::unexpected(prepared.error());
        nearest_failure = prepared.error();
    }
    // Further solutions are sought from the start that the first preparation resolved.
    const auto further = planning::further_goal_solutions(goal_point, group, note.start, goal_solutions_considered);
    // The counts include the nearest solution, so they can be compared with further.size() + 1
    // below.
    std::size_t colliding = note.fault == GoalFault::Collides ? 1 : 0;
    std::size_t considered = 1;
    for (const engine::BoundaryState& goal : further) {
        // Once the search budget or the deadline runs out, the loop stops, and whatever follows is
        // reported as the nearest failure.
        if (searches >= goal_path_searches || snapshot.deadline().expired()) break;
        ++considered;
        Preparation other;
        auto alternative =
            prepare_motion(snapshot, group, motion, start_point, goal_point, plans, validator, &goal, &other);
        if (!alternative) {
            // A bool adds 1 only when this solution also collides at the goal.
            colliding += other.fault == GoalFault::Collides;
            continue;
        }
        ++searches;
        auto found = search(*alternative);
        if (found) return Searched<T>{std::move(*alternative), std::move(*found)};
        // A failure unrelated to the goal ends the loop, yet the reported failure stays the
        // nearest solution's.
        if (!another_goal_may_do(found.error().code)) break;
    }
    // The message is the collision one only when more than one solution was considered, all of
    // them were, and every one collided. For example, 3 further solutions plus the nearest, all
    // colliding, gives 4 == 4 == 3+1.
    if (colliding > 1 && colliding == considered && considered == further.size() + 1) {
        return std::unexpected(planning::collision_at(
            *snapshot.scene, group, note.goal,
            "at the goal, every one of the " + std::to_string(considered) +
                " inverse-kinematics solutions collides; at the nearest"));
    }
    return std::unexpected(std::move(*nearest_failure));
}

// The kept start of a motion that follows another: the previous trajectory's last state.
template <class M>
void start_from(M& motion, const Trajectory& previous, const planning::RobotCopies& copies) {
    // These motion types start at the previous trajectory's last waypoint.
    if constexpr (std::is_same_v<M, Motion> || std::is_same_v<M, LinearMotion> || std::is_same_v<M, LowLevelMotion>) {
        motion.start = planning::end_waypoint(previous);
    } else if constexpr (std::is_same_v<M, PathFollowingMotion>) {
        // A path-following motion keeps its path and only takes the last position as its
        // reference.
        motion.reference_config = previous.back().position;
    } else if constexpr (std::is_same_v<M, BimanualMotion>) {
        if (!motion.robot || !motion.robot->left || !motion.robot->right) return;
        const Config q = previous.back().position;
        const auto left_arm = copies.of(motion.robot->left), right_arm = copies.of(motion.robot->right);
        const std::size_t left = left_arm->get_degrees_of_freedom();
        // The last position is split between the arms, left first. With 7 and 6 joints, a position
        // of 13 values gives the left arm its first 7. Missing robots or a different total leave
        // the start as it was.
        if (q.size() != left + right_arm->get_degrees_of_freedom()) return;
        MultiRobotPoint start;
        start.emplace(left_arm->name, Config(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(left)));
        start.emplace(right_arm->name, Config(q.begin() + static_cast<std::ptrdiff_t>(left), q.end()));
        motion.start = std::move(start);
    }
}

}  // namespace

namespace planning {

Expected<PlannedTrajectory> plan_motion(Call& call, const Motion& motion, const Point& start_point,
                                        const Point& goal_point, double time_offset) {
    // A copy: a finer collision resolution found below stays with this motion.
    Snapshot snapshot = call.snapshot;
    // Plans recorded under this motion's name serve as seeds for the search.
    const auto plans = call.planner().get_motion_plan(motion.name);
    const RobotGroup group = make_group(snapshot, motion.robot);
    const engine::PathLoss loss = make_loss(motion, group);
    // Certified segments cover every sample laid on them or between them. Edges checked at
    // states pre_eps_collision apart (several robots at once) do not: a sample between two
    // checked states can graze an obstacle, so every sample is checked, and a grazing motion is
    // searched again at a finer resolution while the deadline allows.
    for (int attempt = 0;; ++attempt) {
        // The validator is rebuilt on each attempt, because eps_collision may have been made
        // finer.
        const engine::MotionValidator validator = make_validator(snapshot, group, motion.ignore_collisions);
        auto searched = search_goal_solutions(
            snapshot, group, motion, start_point, goal_point, plans, validator, [&](const PreparedMotion& prepared) {
                // Each search gets a generator seeded the same way, so a given seed repeats its
                // result.
                std::mt19937 rng(snapshot.seed);
                return engine::plan_joint_motion(prepared.request, validator, snapshot.search, rng, loss);
            });
        if (!searched) return std::unexpected(searched.error());
        const engine::JointMotionRequest& request = searched->prepared.request;
        engine::JointMotion* planned = &searched->result;
        Trajectory& trajectory = planned->trajectory;

        // A TCP speed above the cutoff: the same path again under limits slowed in time by the ratio.
        const auto arm = group.single_arm();
        // The TCP speed is limited only for a single arm, and only with a positive cutoff.
        if (arm && motion.cartesian_tcp_speed_cutoff && *motion.cartesian_tcp_speed_cutoff > 0.0) {
            const engine::BoundaryState start{planned->vertices.front(), request.start_velocity,
                                              request.start_acceleration};
            const engine::BoundaryState goal{planned->vertices.back(), request.goal_velocity,
                                             request.goal_acceleration};
            engine::KinematicLimits limits = group.limits;
            const engine::PathPace pace = engine::pace_of(request, planned->vertices.size());
            // Up to 3 retimings while the deadline allows. Each one scales the limits by
            // cutoff/fastest with a small margin: a fastest of 2 and a cutoff of 1 gives 0.4995.
            for (int slowed = 0; slowed < 3 && !snapshot.deadline().expired(); ++slowed) {
                double fastest = 0.0;
                for (std::size_t k = 0; k < trajectory.size(); ++k) {
                    fastest =
                        std::max(fastest, arm->calculate_tcp_speed(trajectory.positions[k], trajectory.velocities[k]));
                }
                if (fastest <= *motion.cartesian_tcp_speed_cutoff) break;
                limits = engine::slowed(limits, *motion.cartesian_tcp_speed_cutoff / fastest * 0.999);
                auto slower = engine::time_joint_motion(planned->vertices, start, goal, limits, snapshot.delta_time,
                                                        snapshot.deadline(), &validator, pace);
                // When a retiming fails, the trajectory timed so far is kept.
                if (!slower) break;
                trajectory = std::move(*slower);
            }
        }

        // Robots that move during the call are checked at their time, offset by when this motion
        // starts.
        if (auto met = meets_moving_robot(snapshot, group, trajectory, motion.ignore_collisions, time_offset)) {
            return std::unexpected(std::move(*met));
        }
        if (!motion.ignore_collisions && !certifies_segments(*snapshot.scene, group)) {
            const bool grazes = std::any_of(trajectory.positions.begin(), trajectory.positions.end(),
                                            [&](const Config& q) { return in_collision(*snapshot.scene, group, q); });
            if (grazes) {
                if (attempt < 3 && !snapshot.deadline().expired()) {
                    // Each pass makes the resolution four times finer, for at most 3 passes: 0.01
                    // becomes 0.0025, then 0.000625, then 0.00015625. A fourth grazing result
                    // fails.
                    snapshot.eps_collision /= 4.0;
                    continue;
                }
                return failure(PlanningError::PathNotFound,
                               "every motion found grazes an obstacle between "
                               "its collision checks");
            }
        }
        trajectory.motion = motion.name;
        // The vertices go back with the trajectory, so a sequence can chain them.
        return PlannedTrajectory{std::move(trajectory), std::move(planned->vertices)};
    }
}

Expected<Planned<PathCommand>> plan_motion_path(Call& call, const Motion& motion, const Point& start_point,
                                                const Point& goal_point) {
    const Snapshot& snapshot = call.snapshot;
    const RobotGroup group = make_group(snapshot, motion.robot);
    // One search with one validator: unlike plan_motion, there is no retiming and no finer pass.
    const engine::MotionValidator validator = make_validator(snapshot, group, motion.ignore_collisions);
    const engine::PathLoss loss = make_loss(motion, group);
    auto found = search_goal_solutions(snapshot, group, motion, start_point, goal_point,
                                       call.planner().get_motion_plan(motion.name), validator,
                                       [&](const PreparedMotion& prepared) {
                                           std::mt19937 rng(snapshot.seed);
                                           return engine::search_joint_motion(prepared.request, validator,
                                                                              snapshot.search, rng, loss);
                                       });
    if (!found) return std::unexpected(found.error());
    const engine::JointMotion* searched = &found->result;
    const PreparedMotion* prepared = &found->prepared;
    // The controller moves straight between the vertices without blending: the path that was
    // checked. The linear sections' segments are the first and the last, at their own speed, and
    // Cartesian unless they are approximated in joint space.
    const std::vector<Config>& vertices = searched->vertices;
    const engine::JointMotionRequest& request = prepared->request;
    const std::size_t linear_before = request.before.size();
    // For 10 vertices with 2 before and 2 after, segments ending at indices 1–2 belong to the
    // retraction and those ending at 8–9 to the approach.
    const std::size_t linear_after = vertices.size() - request.after.size();
    PathCommand command;
    command.start = vertices.front();
    for (std::size_t i = 1; i < vertices.size(); ++i) {
        // A repeated vertex adds no segment, but the index still counts it, so the section bounds
        // above stay aligned.
        if (vertices[i] == vertices[i - 1]) continue;
        // Segments outside the linear sections keep these defaults.
        SegmentCommand segment{vertices[i], 0.0, 1.0, false};
        if (i <= linear_before || i >= linear_after) {
            const auto& pace = i <= linear_before ? request.before_pace : request.after_pace;
            segment.max_speed = pace.speed;
            segment.is_cartesian_linear = pace.straight;
        }
        command.segments.push_back(std::move(segment));
    }
    return Planned<PathCommand>{std::move(command), std::move(found->result.vertices)};
}

Expected<PlannedTrajectory> plan_low_level(Call& call, const LowLevelMotion& motion) {
    const Snapshot& snapshot = call.snapshot;
    const auto group = make_group(snapshot, motion.robot);
    // Position control decides whether joint limits apply to the intermediate positions below.
    const bool position_control = motion.control_interface == LowLevelMotion::ControlInterface::Position;
    require_valid(snapshot.operation, motion);

    engine::BoundaryState states[2];
    for (int i = 0; i < 2; ++i) {
        const Waypoint& w = i == 0 ? motion.start : motion.goal;
        auto state = resolve_exact(ExactPoint(w), group, i == 0 ? Role::Start : Role::Goal);
        // A limits failure is tolerated only under velocity control, and only when the position
        // has one value for each joint; any other failure is returned.
        if (!state) {
            // Velocity control leaves positions alone, so their limits do not apply.
            const bool limits_only = state.error().code() == PlanningError::JointLimitsExceeded.code() ||
                                     state.error().code() == PlanningError::GoalOutsideLimits.code();
            if (!(limits_only && !position_control && w.position.size() == group.dof)) {
                return std::unexpected(state.error());
            }
            // The waypoint is used as given, with a missing velocity or acceleration taken as zero
            // for every joint.
            state = engine::BoundaryState{w.position, w.velocity.empty() ? Config(group.dof, 0.0) : w.velocity,
                                          w.acceleration.empty() ? Config(group.dof, 0.0) : w.acceleration};
            if (state->velocity.size() != group.dof || state->acceleration.size() != group.dof) {
                return failure(PlanningError::DegreesOfFreedom, "a boundary state has the wrong length");
            }
        }
        states[i] = std::move(*state);
    }
    for (const Config& q : motion.intermediate_positions) {
        // Every intermediate position must have one value for each joint, whatever the control
        // interface.
        if (q.size() != group.dof) {
            return failure(PlanningError::DegreesOfFreedom, "an intermediate position has " + std::to_string(q.size()) +
                                                                " values where the robots have " +
                                                                std::to_string(group.dof) + " degrees of freedom");
        }
        if (position_control && !within_limits(group, q)) {
            return failure(PlanningError::JointLimitsExceeded,
                           "at an intermediate position, " + planning::outside_limits(group, q));
        }
    }
    engine::TimingSettings settings;
    // These casts carry the motion's settings into the engine's enums by value.
    settings.control_interface = static_cast<engine::ControlInterface>(motion.control_interface);
    settings.synchronization = static_cast<engine::Synchronization>(motion.synchronization);
    settings.duration_discretization = static_cast<engine::DurationDiscretization>(motion.duration_discretization);
    settings.minimum_duration = motion.minimum_duration;
    auto timed = engine::time_state_to_state(states[0], states[1], motion.intermediate_positions, group.limits,
                                             snapshot.delta_time, settings);
    if (!timed) {
        return failure(PlanningError::PathNotFound, "no motion within the limits: " + timed.error().message);
    }
    timed->motion = motion.name;
    // The vertices are the start, the intermediate positions in order, then the goal.
    std::vector<Config> vertices{states[0].position};
    vertices.insert(vertices.end(), motion.intermediate_positions.begin(), motion.intermediate_positions.end());
    vertices.push_back(states[1].position);
    return PlannedTrajectory{std::move(*timed), std::move(vertices)};
}

}  // namespace planning

namespace {

Point point_of(const std::optional<ExactPoint>& given, const Point& otherwise) {
    // A given point overrides the motion's own, whichever type of exact point it holds.
    return given ? std::visit([](const auto& p) { return Point(p); }, *given) : otherwise;
}

// Any motion, within a call; `time_offset` is when it starts within the call's motions.
Expected<planning::PlannedTrajectory> plan_any(planning::Call& call, const AnyMotion& any, double time_offset) {
    // Dispatches on the motion's type. A low-level motion is planned without the time offset.
    return std::visit(
        [&](const auto& motion) -> Expected<planning::PlannedTrajectory> {
            using M = std::decay_t<decltype(motion)>;
            if constexpr (std::is_same_v<M, Motion>) {
                return planning::plan_motion(call, motion, motion.start, motion.goal, time_offset);
            } else if constexpr (std::is_same_v<M, LinearMotion>) {
                return planning::plan_linear(call, motion, time_offset);
            } else if constexpr (std::is_same_v<M, LowLevelMotion>) {
                return planning::plan_low_level(call, motion);
            } else if constexpr (std::is_same_v<M, PathFollowingMotion>) {
                return planning::plan_path_following(call, motion, time_offset);
            } else {
                return planning::plan_bimanual_motion(call, motion, time_offset);
            }
        },
        any);
}

}  // namespace

// An unnamed Motion from start to goal, planned as a single call.
Expected<Trajectory> Planner::plan(const Point& start, const Point& goal) { return plan(Motion("", start, goal)); }

Expected<Trajectory> Planner::plan(const Motion& motion, const std::optional<ExactPoint>& start,
                                   const std::optional<ExactPoint>& goal) {
    planning::Call call(*this);
    // The call is opened before planning, and finish closes it with the result.
    return call.finish(
        planning::plan_motion(call, motion, point_of(start, motion.start), point_of(goal, motion.goal), 0.0));
}

Expected<Trajectory> Planner::plan(const std::string& name, const std::optional<ExactPoint>& start,
                                   const std::optional<ExactPoint>& goal) {
    planning::Call call(*this);
    auto stored = find_motion(name);
    // An unknown name becomes a failure recorded by the call, where get_motion would fail instead.
    if (!stored) {
        return call.finish(Expected<planning::PlannedTrajectory>(
            failure(PlanningError::MotionNotFound, "the planner has no motion named '" + name + "'")));
    }
    auto planned = std::visit(
        [&](auto& motion) -> Expected<planning::PlannedTrajectory> {
            using M = std::decay_t<decltype(motion)>;
            if constexpr (std::is_same_v<M, Motion>) {
                return planning::plan_motion(call, motion, point_of(start, motion.start), point_of(goal, motion.goal),
                                             0.0);
            } else if constexpr (std::is_same_v<M, LinearMotion>) {
                // A linear motion takes the given points as they are.
                if (start) motion.start = *start;
                if (goal) motion.goal = *goal;
            } else if constexpr (std::is_same_v<M, LowLevelMotion>) {
                // A low-level motion accepts a joint position or a waypoint for either end; any
                // other kind fails.
                for (auto [given, field] : {std::pair{&start, &motion.start}, std::pair{&goal, &motion.goal}}) {
                    if (!*given) continue;
                    if (const auto* q = std::get_if<Config>(&**given)) {
                        *field = Waypoint(*q);
                    } else if (const auto* w = std::get_if<Waypoint>(&**given)) {
                        *field = *w;
                    } else {
                        return failure(PlanningError::NotSupported,
                                       "a low-level motion starts and ends at joint positions or waypoints");
                    }
                }
            } else if constexpr (std::is_same_v<M, BimanualMotion>) {
                // A bimanual motion accepts only multi-robot points for its ends.
                for (auto [given, field] : {std::pair{&start, &motion.start}, std::pair{&goal, &motion.goal}}) {
                    if (!*given) continue;
                    if (const auto* map = std::get_if<MultiRobotPoint>(&**given)) {
                        *field = *map;
                    } else {
                        return failure(PlanningError::NotSupported,
                                       "a bimanual motion starts and ends at multi-robot points");
                    }
                }
            } else {
                // A path-following motion is where its path is: a start guides the inverse kinematics.
                if (start) {
                    if (const auto* q = std::get_if<Config>(&*start)) motion.reference_config = *q;
                    if (const auto* w = std::get_if<Waypoint>(&*start)) motion.reference_config = w->position;
                }
            }
            // The stored motion is planned as a copy changed by the points given; the store keeps
            // the original.
            return plan_any(call, motion, 0.0);
        },
        *stored);
    return call.finish(std::move(planned));
}

Expected<Trajectory> Planner::plan(const LowLevelMotion& motion) {
    planning::Call call(*this);
    return call.finish(planning::plan_low_level(call, motion));
}

Expected<std::vector<Trajectory>> Planner::plan(const std::vector<AnyMotion>& motions) {
    // One call: one budget, one deadline and one record for the whole sequence, whose moving
    // robots run on from its start.
    planning::Call call(*this);
    planning::Planned<std::vector<Trajectory>> planned;
    double time_offset = 0.0;
    // Each motion after the first starts from the previous trajectory's end, whatever start it had
    // of its own.
    for (std::size_t i = 0; i < motions.size(); ++i) {
        AnyMotion motion = motions[i];
        if (!planned.value.empty()) {
            std::visit([&](auto& m) { start_from(m, planned.value.back(), call.snapshot.copies); }, motion);
        }
        auto result = plan_any(call, motion, time_offset);
        if (!result) {
            return call.finish(Expected<planning::Planned<std::vector<Trajectory>>>(
                std::unexpected(planning::in_sequence(result.error(), motion_name(motion), i, motions.size()))));
        }
        auto& vertices = planned.vertices;
        const auto& more = result->vertices;
        // Each later motion's first vertex repeats the previous last one, so it is skipped, unless
        // either list is empty.
        vertices.insert(vertices.end(), more.begin() + (vertices.empty() || more.empty() ? 0 : 1), more.end());
        // Offsets add up: durations of 1.5 and 2.0 start the third motion at 3.5.
        time_offset += result->value.duration;
        planned.value.push_back(std::move(result->value));
    }
    return call.finish(Expected<planning::Planned<std::vector<Trajectory>>>(std::move(planned)));
}

FutureExpectedTrajectory Planner::plan_async(const Point& start, const Point& goal) {
    return plan_async(Motion("", start, goal));
}

FutureExpectedTrajectory Planner::plan_async(const Motion& motion, const std::optional<ExactPoint>& start,
                                             const std::optional<ExactPoint>& goal) {
    // The points are resolved now, and the motion and points are copied into the background task.
    Point from = point_of(start, motion.start), to = point_of(goal, motion.goal);
    return planning::in_background(*this, [motion, from = std::move(from), to = std::move(to)](planning::Call& call) {
        return call.finish(planning::plan_motion(call, motion, from, to, 0.0));
    });
}

Expected<PathCommand> Planner::plan_path(const Motion& motion, const std::optional<ExactPoint>& start,
                                         const std::optional<ExactPoint>& goal) {
    // This call is opened under the name "plan_path", unlike the plan calls.
    planning::Call call(*this, "plan_path");
    return call.finish(
        planning::plan_motion_path(call, motion, point_of(start, motion.start), point_of(goal, motion.goal)));
}

}  // namespace kestro
