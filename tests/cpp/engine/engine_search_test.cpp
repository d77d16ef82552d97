#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/planning.hpp"
#include "kestro/core/error.hpp"

namespace {

using kestro::Config;
using namespace kestro::engine;

// A wall across joints 0 and 1 with a gap only at q1 > 1.5: the straight way from q0 = -1 to
// q0 = 1 is blocked, the way round exists.
bool outside_wall(const Config& q) { return !(std::abs(q[0]) < 0.3 && q[1] < 1.5); }

// Checking at a resolution sees states at most that far apart per joint, so the checked wall is
// padded by it: then no point between two checked states can lie in the true wall.
constexpr double resolution = 0.01;
bool outside_padded_wall(const Config& q) { return !(std::abs(q[0]) < 0.3 + resolution && q[1] < 1.5 + resolution); }

JointBounds box(std::size_t dof, double half) { return {Config(dof, -half), Config(dof, half)}; }

KinematicLimits limits(std::size_t dof) { return {Config(dof, 2.0), Config(dof, 8.0), Config(dof, 80.0)}; }

Config point(std::size_t dof, double q0, double rest = 0.0) {
    Config q(dof, rest);
    q[0] = q0;
    return q;
}

// Every edge checked again, independently and far more finely than the search did.
void expect_valid_path(const std::vector<Config>& path, const JointBounds& bounds) {
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        for (int k = 0; k <= 1000; ++k) {
            const Config q = interpolate(path[i], path[i + 1], k / 1000.0);
            ASSERT_TRUE(outside_wall(q)) << "edge " << i << " at " << k;
            ASSERT_TRUE(bounds.contains(q));
        }
    }
}

TEST(EngineSearch, GoesAroundAnObstacleIn2DAnd7D) {
    for (std::size_t dof : {2u, 7u}) {
        const JointBounds bounds = box(dof, 2.5);
        const MotionValidator validator(outside_padded_wall, resolution);
        std::mt19937 rng(3);
        PathSearchSettings settings;
        settings.max_optimization_steps = 200;
        const Config start = point(dof, -1.0), goal = point(dof, 1.0, 0.1);
        const auto found = find_path({start, {goal}, bounds, {}}, validator, settings, rng);
        ASSERT_TRUE(found) << found.error().message;
        EXPECT_FALSE(found->stats.straight);
        EXPECT_GT(found->stats.iterations, 0u);
        EXPECT_EQ(found->path.front(), start);
        EXPECT_EQ(found->path.back(), goal);
        expect_valid_path(found->path, bounds);
        EXPECT_LE(found->stats.length, found->stats.found_length);
        // The way round the wall is at least the two legs over its end.
        EXPECT_GE(found->stats.length, 2 * std::hypot(1.0 - 0.3, 1.5) - 1e-9);

        // Planned and timed: every executed sample is valid, blended or not.
        const auto motion =
            plan_joint_motion({start, {goal}, {}, bounds, limits(dof), 0.002}, validator, settings, rng);
        ASSERT_TRUE(motion) << motion.error().message;
        EXPECT_EQ(motion->trajectory.positions.front(), start);
        EXPECT_EQ(motion->trajectory.positions.back(), goal);
        for (const Config& q : motion->trajectory.positions) {
            ASSERT_TRUE(outside_wall(q));
        }
    }
}

// A wall far thinner than the spacing of state checks, so that only a segment's proof sees it:
// the search and the shortening, which decide on state checks where a proof is to be had, must
// still return nothing but proven edges (or stretches of them).
struct ThinWall {
    static constexpr double half = 0.002;
    mutable std::vector<std::pair<Config, Config>> proven;
    mutable std::size_t refused = 0;

    static bool state(const Config& q) { return !(std::abs(q[0]) < half && q[1] < 1.5); }
    // Exact: the stretch of the segment inside the slab |q0| < half stays at q1 >= 1.5.
    static bool segment(const Config& a, const Config& b) {
        double t0 = 0.0, t1 = 1.0;
        const double d = b[0] - a[0];
        if (d == 0.0) {
            if (std::abs(a[0]) >= half) return true;
        } else {
            const double u = (-half - a[0]) / d, v = (half - a[0]) / d;
            t0 = std::max(t0, std::min(u, v));
            t1 = std::min(t1, std::max(u, v));
            if (t0 >= t1) return true;
        }
        return std::min(a[1] + t0 * (b[1] - a[1]), a[1] + t1 * (b[1] - a[1])) >= 1.5;
    }
    MotionValidator validator() const {
        return MotionValidator(state, [this](const Config& a, const Config& b) {
            const bool valid = segment(a, b);
            if (valid) {
                proven.emplace_back(a, b);
            } else {
                ++refused;
            }
            return valid;
        });
    }
    // On an edge that was proven (a shortcut starts and ends part way along edges).
    bool was_proven(const Config& a, const Config& b) const {
        const auto on = [](const Config& q, const Config& p0, const Config& p1) {
            double dd = 0.0, dot = 0.0;
            for (std::size_t j = 0; j < q.size(); ++j) {
                dd += (p1[j] - p0[j]) * (p1[j] - p0[j]);
                dot += (q[j] - p0[j]) * (p1[j] - p0[j]);
            }
            const double t = dd > 0.0 ? dot / dd : 0.0;
            if (t < -1e-12 || t > 1 + 1e-12) return false;
            for (std::size_t j = 0; j < q.size(); ++j) {
                if (std::abs(q[j] - (p0[j] + t * (p1[j] - p0[j]))) > 1e-12) return false;
            }
            return true;
        };
        return std::any_of(proven.begin(), proven.end(), [&](const auto& edge) {
            return on(a, edge.first, edge.second) && on(b, edge.first, edge.second);
        });
    }
};

TEST(EngineSearch, EdgesDecidedOnStateChecksReachTheResultOnlyProven) {
    std::size_t refused = 0;
    for (std::size_t dof : {2u, 7u}) {
        for (unsigned seed = 1; seed <= 4; ++seed) {
            const ThinWall wall;
            const MotionValidator validator = wall.validator();
            const JointBounds bounds = box(dof, 2.5);
            PathSearchSettings settings;
            settings.eps_steering = 1.0;
            settings.max_optimization_steps = 64;
            std::mt19937 rng(seed);
            const auto found =
                find_path({point(dof, -1.0), {point(dof, 1.0, 0.1)}, bounds, {}}, validator, settings, rng);
            ASSERT_TRUE(found) << found.error().message;
            for (std::size_t i = 0; i + 1 < found->path.size(); ++i) {
                EXPECT_TRUE(ThinWall::segment(found->path[i], found->path[i + 1])) << "edge " << i;
                EXPECT_TRUE(wall.was_proven(found->path[i], found->path[i + 1])) << "edge " << i;
            }
            refused += wall.refused;
        }
    }
    // The state checks did let edges through the wall, and their proofs kept them out.
    EXPECT_GT(refused, 0u);
}

TEST(EngineSearch, TakesTheStraightSegmentWhenItIsFree) {
    const MotionValidator validator([](const Config&) { return true; }, 0.01);
    std::mt19937 rng(1);
    const auto found = find_path({{0.0, 0.0}, {{1.0, 2.0}}, box(2, 3.0), {}}, validator, {}, rng);
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->stats.straight);
    EXPECT_EQ(found->path, (std::vector<Config>{{0.0, 0.0}, {1.0, 2.0}}));
}

TEST(EngineSearch, SameSeedSameMotionBitForBitAlsoInParallelThreads) {
    const std::size_t dof = 7;
    const JointBounds bounds = box(dof, 2.5);
    const MotionValidator validator(outside_wall, 0.01);
    PathSearchSettings settings;
    settings.max_optimization_steps = 100;
    const JointMotionRequest request{point(dof, -1.0), {point(dof, 1.0)}, {}, bounds, limits(dof), 0.004};
    auto plan = [&](unsigned seed) {
        std::mt19937 rng(seed);
        auto motion = plan_joint_motion(request, validator, settings, rng);
        EXPECT_TRUE(motion);
        return std::move(*motion);
    };
    const JointMotion first = plan(42);
    const JointMotion again = plan(42);
    EXPECT_EQ(first.vertices, again.vertices);
    EXPECT_EQ(first.trajectory.positions, again.trajectory.positions);
    EXPECT_EQ(first.trajectory.accelerations, again.trajectory.accelerations);
    EXPECT_NE(first.vertices, plan(43).vertices);

    std::vector<JointMotion> results(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&, i] { results[i] = plan(42); });
    }
    for (auto& thread : threads) thread.join();
    for (const JointMotion& result : results) {
        EXPECT_EQ(result.vertices, first.vertices);
        EXPECT_EQ(result.trajectory.positions, first.trajectory.positions);
    }
}

TEST(EngineSearch, PlansLegByLegBetweenFixedVerticesAndLeavesMovingEndsMoving) {
    const MotionValidator validator(outside_wall, 0.01);
    PathSearchSettings settings;
    settings.max_optimization_steps = 50;
    JointMotionRequest request{{-1.0, 0.0}, {{1.0, 0.0}}, {}, box(2, 2.5), limits(2), 0.004};
    request.before = {{-1.5, 0.0}};
    request.waypoints = {{-1.0, 1.8}, {1.0, 1.8}};
    request.after = {{1.5, 0.0}};
    std::mt19937 rng(4);
    const auto motion = plan_joint_motion(request, validator, settings, rng);
    ASSERT_TRUE(motion) << motion.error().message;
    // Each leg is straight and free, so each is its own segment; the fixed vertices stay in place.
    const std::vector<Config> expected{{-1.5, 0.0}, {-1.0, 0.0}, {-1.0, 1.8}, {1.0, 1.8}, {1.0, 0.0}, {1.5, 0.0}};
    EXPECT_EQ(motion->vertices, expected);
    EXPECT_EQ(motion->trajectory.positions.front(), expected.front());
    EXPECT_EQ(motion->trajectory.positions.back(), expected.back());
    EXPECT_TRUE(samples_valid(motion->trajectory, validator));

    // Arriving at speed: timed state to state, the samples checked; a goal set when no goal is given.
    request.before = request.after = {};
    request.goals = {};
    request.goal_set = box_goal_sampler({{1.0, -0.5}, {1.5, 0.5}});
    request.goal_velocity = {0.5, 0.0};
    const auto moving = plan_joint_motion(request, validator, settings, rng);
    ASSERT_TRUE(moving) << moving.error().message;
    EXPECT_EQ(moving->trajectory.velocities.back(), request.goal_velocity);
    EXPECT_GE(moving->trajectory.positions.back()[0], 1.0);
    EXPECT_TRUE(samples_valid(moving->trajectory, validator));
    // Leaving at a speed that carries the motion into the wall before it can turn back: the
    // straight segment is free, its timing is not.
    request.waypoints = {};
    request.start = {-0.5, 0.0};
    request.start_velocity = {1.9, 0.0};
    request.goal_set = {};
    request.goals = {{-0.6, 0.0}};
    request.goal_velocity = {};
    const auto through = plan_joint_motion(request, validator, settings, rng);
    ASSERT_FALSE(through);
    EXPECT_EQ(through.error().code, PlanningFailure::Code::TimingFailed);
    EXPECT_NE(through.error().message.find("collision-free"), std::string::npos) << through.error().message;
}

TEST(EngineSearch, FailuresAreReturnedWithTheirCause) {
    const MotionValidator validator(outside_wall, 0.01);
    const JointBounds bounds = box(2, 2.0);
    std::mt19937 rng(5);
    auto code = [&](const PathProblem& problem, PathSearchSettings settings = {}) {
        const auto found = find_path(problem, validator, settings, rng);
        EXPECT_FALSE(found);
        return found ? PathFailure::Code{} : found.error().code;
    };
    EXPECT_EQ(code({{-3.0, 0.0}, {{1.0, 0.0}}, bounds, {}}), PathFailure::Code::StartOutsideLimits);
    EXPECT_EQ(code({{0.0, 0.0}, {{1.0, 0.0}}, bounds, {}}), PathFailure::Code::StartInvalid);
    EXPECT_EQ(code({{-1.0, 0.0}, {{1.0, 2.5}}, bounds, {}}), PathFailure::Code::GoalOutsideLimits);
    EXPECT_EQ(code({{-1.0, 0.0}, {{0.1, 0.0}}, bounds, {}}), PathFailure::Code::GoalInvalid);
    // The wall reaches the top of the box here: no way round.
    const MotionValidator closed([](const Config& q) { return std::abs(q[0]) >= 0.3; }, 0.01);
    PathSearchSettings few;
    few.max_steps = 300;
    const auto none = find_path({{-1.0, 0.0}, {{1.0, 0.0}}, bounds, {}}, closed, few, rng);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().code, PathFailure::Code::NotFound);
    // A deadline already passed ends the search at once.
    PathSearchSettings late;
    late.deadline.at = Clock::now();
    const auto timed_out = find_path({{-1.0, 0.0}, {{1.0, 0.0}}, bounds, {}}, validator, late, rng);
    ASSERT_FALSE(timed_out);
    EXPECT_EQ(timed_out.error().code, PathFailure::Code::NotFound);
    EXPECT_THROW((void)find_path({{-1.0, 0.0}, {{1.0}}, bounds, {}}, validator, {}, rng), kestro::KestroError);
}

TEST(EngineSearch, SeedsThatFormAValidPathAreTaken) {
    const MotionValidator validator(outside_wall, 0.01);
    PathSearchSettings settings;
    settings.shortcut_steps = 0;
    std::mt19937 rng(9);
    const std::vector<Config> seeds{{-1.0, 1.8}, {1.0, 1.8}};
    const auto found = find_path({{-1.0, 0.0}, {{1.0, 0.0}}, box(2, 2.0), seeds}, validator, settings, rng);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, (std::vector<Config>{{-1.0, 0.0}, {-1.0, 1.8}, {1.0, 1.8}, {1.0, 0.0}}));
    EXPECT_EQ(found->stats.iterations, 0u);
}

TEST(EngineSearch, GoalSetPrefersTheNearestValidGoal) {
    const MotionValidator validator(outside_wall, 0.01);
    const JointBounds bounds = box(2, 2.5);
    const JointBounds region{{0.5, -2.0}, {2.0, 2.0}};
    const GoalSampler sampler = box_goal_sampler(region);
    std::mt19937 rng(21);
    std::mt19937 replay = rng;
    const auto found = find_path_to_goal_set({-1.0, 1.8}, sampler, bounds, {}, validator, {}, rng);
    ASSERT_TRUE(found) << found.error().message;
    const Config reached = found->path.back();
    EXPECT_TRUE(region.contains(reached));
    // The same draws again: the goal taken is the one nearest to the start.
    double nearest = INFINITY;
    for (int i = 0; i < 8; ++i) nearest = std::min(nearest, distance({-1.0, 1.8}, *sampler(replay)));
    EXPECT_EQ(distance({-1.0, 1.8}, reached), nearest);

    const GoalSampler inside_wall = box_goal_sampler({{-0.2, -1.0}, {0.2, 1.0}});
    const auto none = find_path_to_goal_set({-1.0, 0.0}, inside_wall, bounds, {}, validator, {}, rng);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().code, PathFailure::Code::NoGoal);
}

TEST(EngineSearch, ValidatorChecksSegmentsAtItsResolution) {
    int calls = 0;
    const MotionValidator validator(
        [&](const Config& q) {
            ++calls;
            return !(q[0] > 0.5 && q[0] < 0.505);  // thinner than most steps
        },
        0.004);
    EXPECT_FALSE(validator.is_valid(Config{0.0}, Config{1.0}));
    calls = 0;
    EXPECT_TRUE(validator.is_valid(Config{0.0}, Config{0.4}));
    EXPECT_EQ(calls, 2 + 99);  // both ends and 99 interior states
}

}  // namespace
