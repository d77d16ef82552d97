/*
 * Tests the planner's Cartesian and multi-arm motions on robots built from model names. It covers
 * linear motions, path following at a set TCP speed, bimanual YuMi motions, moving a trajectory
 * from one arm to another, and the Trainer's validity and loss figures. expect_keeps_limits checks
 * every sample of a trajectory against the robot's position, velocity, acceleration and jerk
 * limits, the fixed time step and rest at both ends. expect_on_line checks that each TCP lies on a
 * straight segment, turned as the interpolation at its share of the way. Failed plans return an
 * error value, and the tests compare its PlanningError code.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "kestro/core/error.hpp"
#include "kestro/planner/planner.hpp"
#include "kestro/planner/trainer.hpp"
#include "kestro/robots/robots.hpp"

using kestro::Config;
using kestro::Frame;
using kestro::Planner;
using kestro::PlanningError;
using kestro::Trajectory;

namespace {

std::shared_ptr<kestro::RobotArm> arm(const char* model) {
    // dynamic_pointer_cast gives a null pointer when the model named is not a RobotArm.
    return std::dynamic_pointer_cast<kestro::RobotArm>(kestro::Robot::from_model(model));
}

Frame shifted(const Frame& pose, double x, double y, double z, double turn = 0.0) {
    // The translation is multiplied on the left, so it moves the pose in the base frame. The turn
    // is multiplied on the right, so it acts in the pose's own frame. With the default turn of 0
    // the pose is only moved.
    return Frame(Frame::from_translation(x, y, z) * pose * Frame::from_euler(0, 0, 0, 0, turn, turn / 2));
}

// Limits at every sample, the jerk as the finite difference of accelerations, and times at
// whole steps.
void expect_keeps_limits(const Trajectory& t, const kestro::Robot& robot, double dt) {
    // Consistency is checked first, so the loops below can index positions, velocities and
    // accelerations for every sample and joint.
    ASSERT_NO_THROW(t.check_consistent("test"));
    const auto lower = robot.get_min_position(), upper = robot.get_max_position();
    const auto vmax = robot.get_max_velocity(), amax = robot.get_max_acceleration(), jmax = robot.get_max_jerk();
    for (std::size_t k = 0; k < t.size(); ++k) {
        // Sample k must sit at k times dt. For example, with dt 0.004, sample 250 sits at 1.0 s.
        ASSERT_NEAR(t.times[k], static_cast<double>(k) * dt, 1e-9);
        for (std::size_t j = 0; j < t.degrees_of_freedom; ++j) {
            ASSERT_GE(t.positions[k][j], lower[j]);
            ASSERT_LE(t.positions[k][j], upper[j]);
            ASSERT_LE(std::abs(t.velocities[k][j]), vmax[j]) << "step " << k << " joint " << j;
            ASSERT_LE(std::abs(t.accelerations[k][j]), amax[j]) << "step " << k << " joint " << j;
            if (k + 1 < t.size()) {
                // Jerk is never stored, so it is rebuilt from consecutive accelerations. The 1e-6
                // relative margin allows for rounding in that division.
                const double jerk = (t.accelerations[k + 1][j] - t.accelerations[k][j]) / dt;
                ASSERT_LE(std::abs(jerk), jmax[j] * (1 + 1e-6)) << "step " << k << " joint " << j;
            }
        }
    }
    // The first and last samples must be exactly at rest, with no tolerance.
    for (const std::size_t k : {std::size_t{0}, t.size() - 1}) {
        for (std::size_t j = 0; j < t.degrees_of_freedom; ++j) {
            EXPECT_EQ(t.velocities[k][j], 0.0);
            EXPECT_EQ(t.accelerations[k][j], 0.0);
        }
    }
}

// Every sample's TCP lies on the segment from `a` to `b`, turned as the slerp at its share.
void expect_on_line(const Trajectory& t, const kestro::RobotArm& robot, const Frame& a, const Frame& b) {
    const Eigen::Vector3d d = b.translation() - a.translation();
    for (const Config& q : t.positions) {
        const Frame tcp = robot.calculate_tcp(q);
        // share is the TCP's projection onto a to b as a fraction of the segment, clamped to [0,
        // 1]. A TCP halfway along gives 0.5, and the expected frame is then interpolated halfway
        // in position and orientation.
        const double share = std::clamp((tcp.translation() - a.translation()).dot(d) / d.squaredNorm(), 0.0, 1.0);
        const Frame expected = a.interpolate(share, b);
        ASSERT_LT(expected.translational_distance(tcp), 1e-5);
        ASSERT_LT(expected.angular_distance(tcp), 1e-4);
    }
}

// Each YuMi arm's default position, moved where the two arms are free of each other.
std::pair<Config, Config> yumi_free_start(const std::shared_ptr<kestro::robots::ABBYuMiIRB14000>& yumi,
                                          const kestro::Environment& environment) {
    Config whole = yumi->left->default_position;
    // The left arm's joints come first and the right arm's follow, which is the layout the whole
    // YuMi configuration uses here. The split below puts the first seven values on the left arm.
    whole.insert(whole.end(), yumi->right->default_position.begin(), yumi->right->default_position.end());
    const auto free = environment.get_collision_free_joint_position_nearby(whole, yumi);
    EXPECT_TRUE(free.has_value());
    return {Config(free->begin(), free->begin() + 7), Config(free->begin() + 7, free->end())};
}

}  // namespace

TEST(LinearMotion, StaysOnTheLineWithinTheLimitsAndReachesTheGoal) {
    auto robot = arm("UniversalUR5e");
    // The second argument is the time step, which must match the dt passed to expect_keeps_limits.
    auto planner = std::make_shared<Planner>(robot, 0.004);
    const Config start = robot->default_position;
    const Frame a = robot->calculate_tcp(start);
    // The goal is moved by 0.15, -0.1 and 0.08 and turned by 0.3, so that position and orientation
    // both change along the line.
    const Frame b = shifted(a, 0.15, -0.1, 0.08, 0.3);
    kestro::LinearMotion motion("line", robot, start, kestro::CartesianWaypoint(b));
    auto result = planner->plan(motion);
    ASSERT_TRUE(result.has_value()) << result.error().description();
    EXPECT_EQ(result->motion, "line");
    EXPECT_EQ(result->positions.front(), start);
    EXPECT_LT(robot->calculate_tcp(result->positions.back()).translational_distance(b), 1e-6);
    expect_keeps_limits(*result, *robot, 0.004);
    expect_on_line(*result, *robot, a, b);

    // A joint goal on the same line: reached exactly, by the same path.
    motion.goal = result->positions.back();
    auto again = planner->plan(motion);
    ASSERT_TRUE(again.has_value()) << again.error().description();
    EXPECT_EQ(again->positions.back(), result->positions.back());
    expect_on_line(*again, *robot, a, b);
}

TEST(LinearMotion, RedundantArmEndsInTheGivenJointGoal) {
    auto robot = arm("FrankaPanda");
    auto planner = std::make_shared<Planner>(robot, 0.002);
    const Config start = robot->default_position;
    const Frame a = robot->calculate_tcp(start);
    // The IK is seeded with the start. The arm has more joints than the pose fixes, so the test
    // can demand that the plan end in this exact configuration and not just at the same TCP.
    auto goal = robot->inverse_kinematics(shifted(a, 0.1, 0.1, -0.05), start);
    ASSERT_TRUE(goal.has_value());
    auto result = planner->plan(kestro::LinearMotion("", robot, start, *goal));
    ASSERT_TRUE(result.has_value()) << result.error().description();
    EXPECT_EQ(result->positions.back(), *goal);
    expect_keeps_limits(*result, *robot, 0.002);
    expect_on_line(*result, *robot, a, robot->calculate_tcp(*goal));
}

TEST(LinearMotion, FailuresAreReturnedWithTheirCodes) {
    auto robot = arm("UniversalUR5e");
    auto environment = std::make_shared<kestro::Environment>(robot);
    // The planner is built on an environment so that obstacles added later are seen.
    auto planner = std::make_shared<Planner>(environment, 0.004);
    const Config start = robot->default_position;
    const Frame a = robot->calculate_tcp(start);
    const auto code = [&](const kestro::LinearMotion& motion) {
        auto result = planner->plan(motion);
        // A success maps to Success's code, so that every case compares one integer.
        return result ? PlanningError::Success.code() : result.error().code();
    };
    // A two-value start for a six-joint arm is refused as a degrees-of-freedom error.
    EXPECT_EQ(code({"", robot, Config{0.0, 0.0}, start}), PlanningError::DegreesOfFreedom.code());
    Config outside = start;
    // A joint value of 100 is outside the limits. As the start it gives JointLimitsExceeded, and
    // as the goal it gives GoalOutsideLimits.
    outside[0] = 100.0;
    EXPECT_EQ(code({"", robot, outside, start}), PlanningError::JointLimitsExceeded.code());
    EXPECT_EQ(code({"", robot, start, outside}), PlanningError::GoalOutsideLimits.code());
    // Out of reach: the line leaves the workspace.
    EXPECT_EQ(code({"", robot, start, kestro::CartesianWaypoint(shifted(a, 3.0, 0, 0))}),
              PlanningError::InverseKinematics.code());
    // A box on the line: a collision only when collisions count.
    const Frame b = shifted(a, 0.0, 0.0, -0.3);
    // The box sits halfway along the 0.3 drop from a to b, right on the line.
    environment->add_obstacle(kestro::Box{0.05f, 0.05f, 0.05f}, shifted(a, 0.0, 0.0, -0.15) * Frame());
    kestro::LinearMotion through("", robot, start, kestro::CartesianWaypoint(b));
    // The same motion succeeds while collisions are ignored, which is the default in this test,
    // and fails with Collision once they are checked.
    EXPECT_EQ(code(through), PlanningError::Success.code());
    through.ignore_collisions = false;
    EXPECT_EQ(code(through), PlanningError::Collision.code());
}

TEST(PathFollowing, FollowsThePathAtTheConstantVelocityAndReportsTooFastOnes) {
    auto robot = arm("UniversalUR10e");
    auto planner = std::make_shared<Planner>(robot, 0.002);
    const Frame a = robot->calculate_tcp(robot->default_position);
    const auto path = kestro::Path::from_waypoints({a, shifted(a, 0.2, 0, 0), shifted(a, 0.2, 0.2, 0)}, 0.05);
    // The motion asks for a TCP speed of 0.05. With soft_failure off, a speed the joints cannot
    // reach is returned as an error.
    kestro::PathFollowingMotion motion("weld", robot, path, 0.05);
    motion.soft_failure = false;
    motion.reference_config = robot->default_position;
    auto result = planner->plan(motion);
    ASSERT_TRUE(result.has_value()) << result.error().description();
    expect_keeps_limits(*result, *robot, 0.002);
    // Cruising at the velocity; every TCP within reach of the path's samples.
    std::size_t cruising = 0;
    // Only interior samples are checked, since the ends are at rest. A sample counts as cruising
    // above 99 percent of 0.05, and more than half of the samples must be cruising.
    for (std::size_t k = 1; k + 1 < result->size(); ++k) {
        const double speed = robot->calculate_tcp_speed(result->positions[k], result->velocities[k]);
        ASSERT_LE(speed, 0.05 * (1 + 1e-6));
        if (speed > 0.05 * 0.99) ++cruising;
    }
    EXPECT_GT(cruising, result->size() / 2);
    // Each TCP must lie within 3e-4 of one of these densely spaced points on the path.
    const auto samples = path.sample_positions(0.0005, 1.0);
    for (const Config& q : result->positions) {
        const Frame tcp = robot->calculate_tcp(q);
        double nearest = INFINITY;
        for (const Frame& p : samples) nearest = std::min(nearest, p.translational_distance(tcp));
        ASSERT_LT(nearest, 3e-4);
    }
    EXPECT_LT(robot->calculate_tcp(result->positions.back()).translational_distance(path.position(path.length)), 1e-6);

    // A speed of 50 is beyond the joints. It fails as JointLimitsExceeded until soft_failure is
    // turned on. The plan then keeps the limits and ends sooner than the 0.05 plan.
    motion.velocity = 50.0;
    auto too_fast = planner->plan(motion);
    ASSERT_FALSE(too_fast.has_value());
    EXPECT_EQ(too_fast.error().code(), PlanningError::JointLimitsExceeded.code());
    motion.soft_failure = true;
    auto feasible = planner->plan(motion);
    ASSERT_TRUE(feasible.has_value()) << feasible.error().description();
    expect_keeps_limits(*feasible, *robot, 0.002);
    EXPECT_LT(feasible->duration, result->duration);
}

TEST(Bimanual, SectionsAndTheJointMotionJoinWithinTheLimits) {
    auto yumi = std::make_shared<kestro::robots::ABBYuMiIRB14000>();
    auto planner = std::make_shared<Planner>(std::static_pointer_cast<kestro::Robot>(yumi), 0.004);
    const auto [left, right] = yumi_free_start(yumi, *planner->environment);
    Config left_goal = left, right_goal = right;
    // The left arm's first joint turns by -0.3 and the right arm's by +0.3, so both arms move in
    // one motion.
    left_goal[0] -= 0.3;
    right_goal[0] += 0.3;
    kestro::MultiRobotPoint start{{yumi->left->name, left}, {yumi->right->name, right}};
    kestro::MultiRobotPoint goal{{yumi->left->name, left_goal}, {yumi->right->name, right_goal}};
    kestro::BimanualMotion motion("both", yumi, start, goal);
    // Only the left arm has a retraction: a linear move of 0.02 down in its own frame.
    motion.linear_retraction = kestro::MultiRobotLinearSection{
        {yumi->left->name, kestro::LinearSection(Frame::from_translation(0, 0, -0.02))}};
    auto result = planner->plan(motion);
    ASSERT_TRUE(result.has_value()) << result.error().description();
    Config whole = left, whole_goal = left_goal;
    whole.insert(whole.end(), right.begin(), right.end());
    whole_goal.insert(whole_goal.end(), right_goal.begin(), right_goal.end());
    EXPECT_EQ(result->positions.front(), whole);
    EXPECT_EQ(result->positions.back(), whole_goal);
    expect_keeps_limits(*result, *yumi, 0.004);
    // Every sample of the combined trajectory is checked for collisions, not just the ends.
    for (const Config& q : result->positions) ASSERT_FALSE(planner->environment->check_collision(yumi, q));

    // plan_path gives the command as segments. The retraction must come first as a Cartesian
    // linear segment, and the last segment must end at the whole goal.
    auto command = planner->plan_path(motion);
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(command->start, whole);
    ASSERT_GE(command->segments.size(), 2u);
    EXPECT_TRUE(command->segments.front().is_cartesian_linear);
    EXPECT_EQ(command->segments.back().goal, whole_goal);
}

TEST(Bimanual, CoordinatedFollowerKeepsItsOffsetToTheLeader) {
    auto yumi = std::make_shared<kestro::robots::ABBYuMiIRB14000>();
    auto planner = std::make_shared<Planner>(std::static_pointer_cast<kestro::Robot>(yumi), 0.004);
    const auto [left, right] = yumi_free_start(yumi, *planner->environment);
    const Frame l0 = yumi->left->calculate_tcp(left), r0 = yumi->right->calculate_tcp(right);
    // offset is the right TCP's pose in the left TCP's frame at the start.
    const Frame offset = Frame(l0.inverse(Eigen::Isometry) * r0);
    const Frame l1 = Frame(Frame::from_translation(0.0, 0.0, 0.03) * l0);
    kestro::MultiRobotPoint start{{yumi->left->name, left}, {yumi->right->name, right}};
    kestro::MultiRobotPoint goal{{yumi->left->name, kestro::CartesianWaypoint(l1)},
                                 {yumi->right->name, kestro::CartesianWaypoint(Frame(l1 * offset), right)}};
    kestro::BimanualMotion motion("", yumi, start, goal);
    // With coordination on, every sample must keep the right TCP at the starting offset from the
    // left one, within 1e-5.
    motion.is_coordinated = true;
    auto result = planner->plan(motion);
    ASSERT_TRUE(result.has_value()) << result.error().description();
    expect_keeps_limits(*result, *yumi, 0.004);
    for (const Config& q : result->positions) {
        const Config ql(q.begin(), q.begin() + 7), qr(q.begin() + 7, q.end());
        const Frame relative =
            Frame(yumi->left->calculate_tcp(ql).inverse(Eigen::Isometry) * yumi->right->calculate_tcp(qr));
        ASSERT_LT(relative.translational_distance(offset), 1e-5);
    }
    EXPECT_LT(yumi->left->calculate_tcp(Config(result->positions.back().begin(), result->positions.back().begin() + 7))
                  .translational_distance(l1),
              1e-6);
}

TEST(Transfer, FollowsTheTcpAndComesBackOnARoundTrip) {
    auto from = arm("UniversalUR5e");
    auto to = arm("UniversalUR10e");
    auto planner = std::make_shared<Planner>(std::static_pointer_cast<kestro::Robot>(from), 0.004);
    const Config start = from->default_position;
    const Frame a = from->calculate_tcp(start);
    auto source =
        planner->plan(kestro::LinearMotion("", from, start, kestro::CartesianWaypoint(shifted(a, 0.1, 0.05, 0))));
    ASSERT_TRUE(source.has_value());
    // The offset is multiplied on the right, so the target arm's TCP sits 0.02 along the source
    // TCP's own z axis.
    const Frame offset = Frame::from_translation(0.0, 0.0, 0.02);
    auto moved = planner->transfer_trajectory(*source, from, to, offset);
    ASSERT_TRUE(moved.has_value()) << moved.error().description();
    ASSERT_EQ(moved->size(), source->size());
    EXPECT_EQ(moved->degrees_of_freedom, 6u);
    for (std::size_t k = 0; k < source->size(); ++k) {
        const Frame expected = Frame(from->calculate_tcp(source->positions[k]) * offset);
        ASSERT_LT(to->calculate_tcp(moved->positions[k]).translational_distance(expected), 1e-6);
    }
    // The inverse offset carries the trajectory back to the first arm, and every joint must come
    // back within 1e-6.
    auto back = planner->transfer_trajectory(*moved, to, from, offset.inverse(Eigen::Isometry));
    ASSERT_TRUE(back.has_value());
    for (std::size_t k = 0; k < source->size(); ++k) {
        for (std::size_t j = 0; j < 6; ++j) ASSERT_NEAR(back->positions[k][j], source->positions[k][j], 1e-6);
    }

    // A 5 m offset puts the TCP out of the target arm's reach, which fails as InverseKinematics.
    auto far = planner->transfer_trajectory(*source, from, to, Frame::from_translation(5.0, 0, 0));
    ASSERT_FALSE(far.has_value());
    EXPECT_EQ(far.error().code(), PlanningError::InverseKinematics.code());
    // The trajectory holds six joints per sample, but the source arm named is the Panda, so the
    // joint counts do not match.
    auto wrong = planner->transfer_trajectory(*source, arm("FrankaPanda"), to);
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error().code(), PlanningError::DegreesOfFreedom.code());
}

TEST(Trainer, ValidityLossAndDuration) {
    auto robot = arm("UniversalUR5e");
    auto environment = std::make_shared<kestro::Environment>(robot);
    kestro::Motion motion("m", robot, Config(6, 0.0), Config(6, 0.0));
    // Loss is duration plus 0.5 times path length.
    motion.path_length_loss_weight = 0.5;
    kestro::Trainer trainer(environment, motion, 1);
    const Config start = robot->default_position;
    Config goal = start, middle = start;
    goal[0] += 1.0;
    middle[0] += 0.5;
    middle[1] += 0.2;
    EXPECT_TRUE(trainer.is_direct_motion_valid(kestro::Waypoint(start), kestro::Waypoint(goal)));
    Config outside = start;
    outside[0] = 100.0;
    EXPECT_FALSE(trainer.is_direct_motion_valid(kestro::Waypoint(start), kestro::Waypoint(outside)));

    // Only joint 0 moves, by 1.0, so the path length is 1.0 and the loss must be the duration plus
    // 0.5.
    const auto direct = trainer.calculate_motion_with_waypoints(kestro::Waypoint(start), kestro::Waypoint(goal), {});
    EXPECT_TRUE(direct.is_valid);
    EXPECT_GT(direct.duration, 0.0);
    EXPECT_NEAR(direct.loss, direct.duration + 0.5 * 1.0, 1e-12);
    const auto through =
        trainer.calculate_motion_with_waypoints(kestro::Waypoint(start), kestro::Waypoint(goal), {middle});
    EXPECT_TRUE(through.is_valid);
    // The detour through middle makes the path longer, so the loss rises.
    EXPECT_GT(through.loss, direct.loss);
    // The same middle given twice makes the motion invalid.
    EXPECT_FALSE(
        trainer.calculate_motion_with_waypoints(kestro::Waypoint(start), kestro::Waypoint(goal), {middle, middle})
            .is_valid);

    // A box around the TCP's way makes the same motion invalid.
    environment->add_obstacle(kestro::Box{3.0f, 3.0f, 0.02f}, Frame::from_translation(0, 0, 0.3));
    // Going from low to high passes through the thin box 0.3 up, so the same check now fails.
    const Config low = {0.0, -0.3, 0.3, 0.0, 0.0, 0.0}, high = {0.0, -1.57, 0.0, 0.0, 0.0, 0.0};
    EXPECT_FALSE(trainer.is_direct_motion_valid(kestro::Waypoint(low), kestro::Waypoint(high)));
    // A configuration of the wrong size throws KestroError instead of returning invalid, both as
    // an endpoint and as a middle waypoint.
    EXPECT_THROW(trainer.is_direct_motion_valid(kestro::Waypoint(Config{0.0}), kestro::Waypoint(goal)),
                 kestro::KestroError);
    EXPECT_THROW(trainer.calculate_motion_with_waypoints(kestro::Waypoint(start), kestro::Waypoint(goal), {{1.0}}),
                 kestro::KestroError);
}
