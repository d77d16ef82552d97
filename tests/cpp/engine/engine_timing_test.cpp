/*
 * Tests the time parameterisation of joint motions with randomised and hand-built cases. Helpers
 * draw limits, sample steps, configurations and boundary states from one seeded generator, so each
 * test is reproducible. Every timed result goes through expect_keeps_limits, which checks the
 * limits and that positions, velocities and accelerations agree with one another. Geometric
 * helpers (line, polyline and segment distances) check where samples lie. Ball wraps an exact
 * obstacle test in a MotionValidator and counts its queries, so the tests can compare chord checks
 * with box proofs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "engine/time_parameterisation.hpp"
#include "kestro/core/error.hpp"

namespace {

using kestro::Config;
using kestro::Trajectory;
using namespace kestro::engine;

// One drawn problem: per-joint limits and the sampling step that go together in a case.
struct Problem {
    KinematicLimits limits;
    double delta_time;
};

// Draws are interleaved per joint (velocity, acceleration, jerk), so the same seed and dof always
// give the same problem; changing the order of draws changes every later case.
Problem random_problem(std::mt19937& rng, std::size_t dof) {
    Problem p;
    for (std::size_t i = 0; i < dof; ++i) {
        p.limits.max_velocity.push_back(uniform(rng, 0.5, 3.0));
        p.limits.max_acceleration.push_back(uniform(rng, 1.0, 12.0));
        p.limits.max_jerk.push_back(uniform(rng, 5.0, 200.0));
    }
    // The step is indexed from these three values, so cases cover both fine and coarse sampling.
    const double steps[] = {0.001, 0.004, 0.01};
    p.delta_time = steps[uniform_index(rng, 3)];
    return p;
}

// Joints drawn in [-3, 3]; no joint bounds are involved in timing, so any value is a valid
// position.
Config random_config(std::mt19937& rng, std::size_t dof) {
    Config q(dof);
    for (double& v : q) v = uniform(rng, -3.0, 3.0);
    return q;
}

// A state that can be left or reached without breaking a limit: the velocity reached once the
// acceleration is taken down to zero stays below the limit.
BoundaryState moving_state(std::mt19937& rng, const Config& position, const KinematicLimits& limits) {
    // Worked bound: bringing acceleration a to zero at jerk jmax adds a²/(2 jmax) of velocity, at
    // most 0.4 vmax because a² <= 0.8 vmax jmax; with |v| <= 0.5 vmax the total stays at 0.9 vmax.
    // Example: vmax 1, amax 12, jmax 5 gives a = min(3.6, 2) = 2 and 4/10 = 0.4.
    BoundaryState s{position, {}, {}};
    for (std::size_t i = 0; i < position.size(); ++i) {
        const double vmax = limits.max_velocity[i], amax = limits.max_acceleration[i], jmax = limits.max_jerk[i];
        s.velocity.push_back(uniform(rng, -0.5, 0.5) * vmax);
        const double a = std::min(0.3 * amax, std::sqrt(0.8 * vmax * jmax));
        s.acceleration.push_back(uniform(rng, -1.0, 1.0) * a);
    }
    return s;
}

// An empty boundary velocity or acceleration means zero, so expectations compare against a zero
// vector of the right size.
Config or_zero(const Config& values, std::size_t dof) { return values.empty() ? Config(dof, 0.0) : values; }

// The sampled motion keeps every limit and is one consistent motion: consecutive samples agree
// with the velocities and accelerations by the trapezoid rule within what bounded jerk allows.
// Accelerations are continuous and change at most max_jerk per unit of time, so their finite
// difference over any step is a mean jerk, bounded by the limit wherever the step falls,
// stretched profile or not.
void expect_keeps_limits(const Trajectory& t, const KinematicLimits& limits, double dt) {
    // Sizes of all sample arrays must agree before any indexing below.
    ASSERT_NO_THROW(t.check_consistent("test"));
    const std::size_t n = t.size();
    ASSERT_GE(n, 1u);
    EXPECT_EQ(t.times.front(), 0.0);
    // Duration is a whole number of steps: profiles are padded or stretched onto the sample grid.
    EXPECT_DOUBLE_EQ(t.duration, static_cast<double>(n - 1) * dt);
    EXPECT_EQ(t.times.back(), t.duration);
    for (std::size_t k = 0; k < n; ++k) {
        // Times are compared exactly to k * dt, so they must be computed by multiplication;
        // summing dt step by step would drift and fail here.
        ASSERT_EQ(t.times[k], static_cast<double>(k) * dt);
        for (std::size_t j = 0; j < t.degrees_of_freedom; ++j) {
            ASSERT_LE(std::abs(t.velocities[k][j]), limits.max_velocity[j]) << "step " << k << " joint " << j;
            ASSERT_LE(std::abs(t.accelerations[k][j]), limits.max_acceleration[j]) << "step " << k << " joint " << j;
            if (k + 1 < n) {
                const double jmax = limits.max_jerk[j];
                // Finite difference of accelerations over one step is a mean jerk; the 1e-6
                // relative slack covers rounding only.
                const double jerk = (t.accelerations[k + 1][j] - t.accelerations[k][j]) / dt;
                ASSERT_LE(std::abs(jerk), jmax * (1 + 1e-6)) << "step " << k << " joint " << j;
                const double dv = t.velocities[k + 1][j] - t.velocities[k][j];
                // Acceleration with slope at most jmax is integrated by the trapezoid rule with
                // error at most jmax dt²/4, plus a small absolute slack.
                ASSERT_NEAR(dv, dt * (t.accelerations[k][j] + t.accelerations[k + 1][j]) / 2,
                            jmax * dt * dt / 4 + 1e-8);
                const double dp = t.positions[k + 1][j] - t.positions[k][j];
                // Velocity whose derivative changes at most at rate jmax gives a trapezoid error
                // of at most jmax dt³/12 for positions.
                ASSERT_NEAR(dp, dt * (t.velocities[k][j] + t.velocities[k + 1][j]) / 2, jmax * dt * dt * dt / 12 + 1e-8)
                    << "step " << k << " of " << n << " joint " << j;
            }
        }
    }
}

// Projects each sample onto the infinite line through a and b and checks it lies on it within
// 1e-9; a and b must differ, and samples past either end still pass since lambda is not clamped.
void expect_on_line(const Trajectory& t, const Config& a, const Config& b) {
    double dd = 0.0;
    for (std::size_t j = 0; j < a.size(); ++j) dd += (b[j] - a[j]) * (b[j] - a[j]);
    for (const Config& p : t.positions) {
        double lambda = 0.0;
        for (std::size_t j = 0; j < a.size(); ++j) lambda += (p[j] - a[j]) * (b[j] - a[j]);
        lambda /= dd;
        for (std::size_t j = 0; j < a.size(); ++j) {
            ASSERT_NEAR(p[j], a[j] + lambda * (b[j] - a[j]), 1e-9);
        }
    }
}

// Straight rest-to-rest moves: each must start and end exactly, be on the line, and compare with
// the phase-synchronised optimum.
TEST(EngineTiming, StraightMotionsAreOnTheLineAndPhaseOptimalUpToOneStep) {
    std::mt19937 rng(11);
    int compared = 0;
    for (int c = 0; c < 200; ++c) {
        // Degrees of freedom from 1 upward, so single-joint moves are covered too.
        const std::size_t dof = 1 + uniform_index(rng, 7);
        const Problem p = random_problem(rng, dof);
        const Config a = random_config(rng, dof), b = random_config(rng, dof);
        const auto t = time_path({a, b}, p.limits, p.delta_time);
        ASSERT_TRUE(t.has_value()) << t.error().message;
        expect_keeps_limits(*t, p.limits, p.delta_time);
        EXPECT_EQ(t->positions.front(), a);
        EXPECT_EQ(t->positions.back(), b);
        EXPECT_EQ(t->velocities.front(), Config(dof, 0.0));
        EXPECT_EQ(t->velocities.back(), Config(dof, 0.0));
        EXPECT_EQ(t->accelerations.back(), Config(dof, 0.0));
        expect_on_line(*t, a, b);
        // Rest boundaries are given as empty velocity and acceleration.
        const auto optimum = phase_synchronised_optimum({a, {}, {}}, {b, {}, {}}, p.limits);
        ASSERT_TRUE(optimum.has_value());
        // Never faster than Ruckig (which may leave the line when phase synchronisation fails);
        // when Ruckig keeps the line, the same optimum rounded up to whole steps.
        EXPECT_GE(t->duration, optimum->duration * (1 - 1e-9));
        // Only when the optimum keeps the line is the upper bound meaningful; those cases are
        // counted.
        if (optimum->on_line) {
            ++compared;
            // Rounding the optimum up to whole steps adds less than one dt, with relative slack
            // for rounding.
            EXPECT_LT(t->duration, optimum->duration + p.delta_time * (1 + 1e-6));
        }
    }
    // Ensures the upper bound was actually exercised in enough cases rather than skipped.
    EXPECT_GT(compared, 50);
}

// State-to-state timing over every synchronisation mode, both discretisations, optional minimum
// duration and up to two intermediate positions, with rest or moving boundaries.
TEST(EngineTiming, StateToStateKeepsBoundariesAndLimitsInEverySetting) {
    std::mt19937 rng(12);
    for (int c = 0; c < 400; ++c) {
        const std::size_t dof = 1 + uniform_index(rng, 7);
        const Problem p = random_problem(rng, dof);
        // About one case in three starts and ends at rest.
        const bool at_rest = uniform_index(rng, 3) == 0;
        const BoundaryState start = at_rest ? BoundaryState{random_config(rng, dof), {}, {}}
                                            : moving_state(rng, random_config(rng, dof), p.limits);
        const BoundaryState goal = at_rest ? BoundaryState{random_config(rng, dof), {}, {}}
                                           : moving_state(rng, random_config(rng, dof), p.limits);
        TimingSettings settings;
        // The casts rely on the drawn indices naming the enumerators: four synchronisation modes,
        // two discretisations.
        settings.synchronization = static_cast<Synchronization>(uniform_index(rng, 4));
        settings.duration_discretization = static_cast<DurationDiscretization>(uniform_index(rng, 2));
        if (uniform_index(rng, 3) == 0) settings.minimum_duration = uniform(rng, 0.0, 6.0);
        std::vector<Config> intermediate;
        // The loop runs i times for the drawn i, so zero, one or two intermediates.
        for (std::size_t i = uniform_index(rng, 3); i-- > 0;) intermediate.push_back(random_config(rng, dof));

        // Prints every drawn setting so a failing case can be identified and rerun.
        SCOPED_TRACE(testing::Message() << "case " << c << " sync " << int(settings.synchronization) << " discrete "
                                        << int(settings.duration_discretization) << " min "
                                        << settings.minimum_duration.value_or(-1) << " inter " << intermediate.size()
                                        << " rest " << at_rest);
        const auto t = time_state_to_state(start, goal, intermediate, p.limits, p.delta_time, settings);
        ASSERT_TRUE(t.has_value()) << t.error().message;
        expect_keeps_limits(*t, p.limits, p.delta_time);
        EXPECT_EQ(t->positions.front(), start.position);
        EXPECT_EQ(t->positions.back(), goal.position);
        EXPECT_EQ(t->velocities.front(), or_zero(start.velocity, dof));
        EXPECT_EQ(t->accelerations.front(), or_zero(start.acceleration, dof));
        EXPECT_EQ(t->velocities.back(), or_zero(goal.velocity, dof));
        EXPECT_EQ(t->accelerations.back(), or_zero(goal.acceleration, dof));
        if (settings.minimum_duration) {
            EXPECT_GE(t->duration, *settings.minimum_duration - 1e-9);
        }
        // Each intermediate must appear as an exact sample, so timing must place a sample on it.
        for (const Config& q : intermediate) {
            EXPECT_NE(std::find(t->positions.begin(), t->positions.end(), q), t->positions.end());
        }
        // Only rest-to-rest without intermediates under phase synchronisation is expected to stay
        // on the line.
        if (at_rest && intermediate.empty() && settings.synchronization == Synchronization::Phase) {
            expect_on_line(*t, start.position, goal.position);
        }
    }
}

// Velocity control: the end position is free, so only the start position and the goal velocity and
// acceleration are checked exactly.
TEST(EngineTiming, VelocityControlReachesTheGoalVelocityWithinLimits) {
    std::mt19937 rng(13);
    for (int c = 0; c < 100; ++c) {
        const std::size_t dof = 1 + uniform_index(rng, 7);
        const Problem p = random_problem(rng, dof);
        const BoundaryState start = moving_state(rng, random_config(rng, dof), p.limits);
        const BoundaryState goal = moving_state(rng, random_config(rng, dof), p.limits);
        TimingSettings settings;
        settings.control_interface = ControlInterface::Velocity;
        const auto t = time_state_to_state(start, goal, {}, p.limits, p.delta_time, settings);
        ASSERT_TRUE(t.has_value()) << t.error().message;
        expect_keeps_limits(*t, p.limits, p.delta_time);
        EXPECT_EQ(t->positions.front(), start.position);
        EXPECT_EQ(t->velocities.back(), goal.velocity);
        EXPECT_EQ(t->accelerations.back(), goal.acceleration);
    }
}

// Random paths of three or more vertices timed once stopping and once blending at each vertex.
TEST(EngineTiming, PathsStopOrBlendThroughEveryVertex) {
    std::mt19937 rng(14);
    for (int c = 0; c < 150; ++c) {
        const std::size_t dof = 2 + uniform_index(rng, 6);
        const Problem p = random_problem(rng, dof);
        std::vector<Config> path;
        for (std::size_t i = 3 + uniform_index(rng, 3); i-- > 0;) path.push_back(random_config(rng, dof));
        const auto stop = time_path(path, p.limits, p.delta_time, {VertexTransition::Stop});
        const auto blend = time_path(path, p.limits, p.delta_time, {VertexTransition::Blend});
        ASSERT_TRUE(stop && blend);
        // Both timings must keep limits and hit every vertex as an exact sample.
        for (const Trajectory* t : {&*stop, &*blend}) {
            expect_keeps_limits(*t, p.limits, p.delta_time);
            EXPECT_EQ(t->positions.front(), path.front());
            EXPECT_EQ(t->positions.back(), path.back());
            for (const Config& q : path) {
                EXPECT_NE(std::find(t->positions.begin(), t->positions.end(), q), t->positions.end());
            }
        }
        // Stopping: at rest at every vertex, and on the segment between.
        std::size_t vertex = 0;
        // Walks samples in order, matching vertices one after another; reaching path.size() proves
        // each vertex occurs in order, and at each match the motion is at rest.
        for (std::size_t k = 0; k < stop->size(); ++k) {
            if (stop->positions[k] == path[vertex]) {
                EXPECT_EQ(stop->velocities[k], Config(dof, 0.0));
                ++vertex;
                // Leaving here keeps path[vertex] from being read past the end.
                if (vertex == path.size()) break;
            }
        }
        EXPECT_EQ(vertex, path.size());
        // Blending may only save time compared with stopping.
        EXPECT_LE(blend->duration, stop->duration);
    }
}

// Smallest distance from q to any segment, using the clamped projection; consecutive vertices must
// differ, and a path of fewer than two vertices gives infinity.
double distance_to_polyline(const Config& q, const std::vector<Config>& path) {
    double best = INFINITY;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        const Config& a = path[i];
        const Config& b = path[i + 1];
        double dd = 0.0, dot = 0.0;
        for (std::size_t j = 0; j < q.size(); ++j) {
            dd += (b[j] - a[j]) * (b[j] - a[j]);
            dot += (q[j] - a[j]) * (b[j] - a[j]);
        }
        const double t = std::clamp(dot / dd, 0.0, 1.0);
        double d2 = 0.0;
        for (std::size_t j = 0; j < q.size(); ++j) d2 += std::pow(q[j] - (a[j] + t * (b[j] - a[j])), 2);
        best = std::min(best, std::sqrt(d2));
    }
    return best;
}

// Checked against a validator that accepts only the polyline, every blend must be dropped, giving
// exactly the all-stops duration.
TEST(EngineTiming, BlendingFallsBackToStopsWhereTheCurveIsInvalid) {
    // Only the polyline itself is valid: blending leaves it near the vertices, so checking what is
    // executed must turn every blended vertex back into a stop.
    const KinematicLimits limits{{1.0, 1.0, 1.0}, {2.0, 2.0, 2.0}, {20.0, 20.0, 20.0}};
    const std::vector<Config> path{{0.0, 0.0, 0.0}, {1.0, 1.0, 0.2}, {2.0, 0.3, 0.5}, {2.5, 1.0, 1.0}};
    const auto free = time_path(path, limits, 0.001);
    ASSERT_TRUE(free);
    // Precondition of the test: the unchecked blend really leaves the polyline by more than 1e-3.
    const bool leaves = std::any_of(free->positions.begin(), free->positions.end(),
                                    [&](const Config& q) { return distance_to_polyline(q, path) > 1e-3; });
    ASSERT_TRUE(leaves);
    // State check only, at resolution 0.001; with the tolerance of 1e-9 nothing off the polyline
    // passes.
    const MotionValidator validator([&](const Config& q) { return distance_to_polyline(q, path) < 1e-9; }, 0.001);
    // Empty options (the default transitions) with the validator that checks executed samples.
    const auto checked = time_path(path, limits, 0.001, {}, &validator);
    ASSERT_TRUE(checked);
    for (const Config& q : checked->positions) {
        ASSERT_LT(distance_to_polyline(q, path), 1e-9);
    }
    const auto stops = time_path(path, limits, 0.001, {VertexTransition::Stop});
    // Exact equality: the checked timing must reduce to the stops timing, not something close.
    EXPECT_EQ(checked->duration, stops->duration);
    EXPECT_LT(free->duration, stops->duration);
}

// A ball of joint space that the motion must keep out of, with exact tests for states, chords
// and boxes, counting what the timing asks.
struct Ball {
    // Obstacle centre and radius; counters are mutable so the const validators capturing this can
    // count calls, and callers reset them between runs.
    Config centre;
    double radius;
    mutable std::size_t segments = 0, boxes = 0;

    // Distance from the centre to the closest point of segment ab; with a == b it is a point
    // distance, used as the state check.
    double to_segment(const Config& a, const Config& b) const {
        double dd = 0.0, dot = 0.0;
        for (std::size_t j = 0; j < a.size(); ++j) {
            dd += (b[j] - a[j]) * (b[j] - a[j]);
            dot += (centre[j] - a[j]) * (b[j] - a[j]);
        }
        const double t = dd > 0.0 ? std::clamp(dot / dd, 0.0, 1.0) : 0.0;
        double d2 = 0.0;
        for (std::size_t j = 0; j < a.size(); ++j) d2 += std::pow(centre[j] - (a[j] + t * (b[j] - a[j])), 2);
        return std::sqrt(d2);
    }
    // Without boxes: state and segment checks. With boxes: the segment check takes a deadline it
    // ignores, and an exact box check is added. The Ball must outlive the returned validator.
    MotionValidator validator(bool with_boxes) const {
        auto state = [this](const Config& q) { return to_segment(q, q) > radius; };
        auto segment = [this](const Config& a, const Config& b) {
            ++segments;
            return to_segment(a, b) > radius;
        };
        if (!with_boxes) return MotionValidator(state, segment);
        auto bounded = [segment](const Config& a, const Config& b, const Deadline&) { return segment(a, b); };
        return MotionValidator(state, bounded, [this](const Config& lower, const Config& upper) {
            ++boxes;
            double d2 = 0.0;
            for (std::size_t j = 0; j < centre.size(); ++j) {
                // Per-axis gap from centre to the box, zero when the centre lies within that
                // axis's range; e.g. lower 1, upper 2, centre 0.5 gives 0.5, centre 1.5 gives 0.
                d2 += std::pow(std::max({lower[j] - centre[j], 0.0, centre[j] - upper[j]}), 2);
            }
            return std::sqrt(d2) > radius;
        });
    }
};

// Chord and box validators must yield identical motions, and when nothing is near, box proofs
// should need far fewer queries.
TEST(EngineTiming, BoxProofsOfBlendsAgreeWithChordChecksAndCostFewQueries) {
    const KinematicLimits limits{{1.0, 1.0, 1.0}, {2.0, 2.0, 2.0}, {20.0, 20.0, 20.0}};
    const std::vector<Config> path{{0.0, 0.0, 0.0}, {1.0, 1.0, 0.2}, {2.0, 0.3, 0.5}, {2.5, 1.0, 1.0}};
    const double dt = 0.004;
    const auto free = time_path(path, limits, dt);
    const auto stops = time_path(path, limits, dt, {VertexTransition::Stop});
    ASSERT_TRUE(free && stops);
    ASSERT_LT(free->duration, stops->duration);
    // Far from the motion, and around the blend's sample farthest from the polyline: clear of
    // the polyline, but in the way of the blend that cuts a corner.
    const Config inside =
        *std::max_element(free->positions.begin(), free->positions.end(), [&](const Config& a, const Config& b) {
            return distance_to_polyline(a, path) < distance_to_polyline(b, path);
        });
    const double gap = distance_to_polyline(inside, path);
    for (const bool in_the_way : {false, true}) {
        // The far ball is clear of every sample, so nothing should change.
        const Ball ball = in_the_way ? Ball{inside, 0.5 * gap} : Ball{{5.0, 5.0, 5.0}, 1.0};
        const bool blend_enters = std::any_of(free->positions.begin(), free->positions.end(),
                                              [&](const Config& q) { return ball.to_segment(q, q) <= ball.radius; });
        ASSERT_EQ(blend_enters, in_the_way);
        const MotionValidator chords = ball.validator(false), boxes = ball.validator(true);
        const auto by_chords = time_path(path, limits, dt, {}, &chords);
        // The same Ball counts for both validators, so chord checks are read and cleared before
        // the box run.
        const std::size_t chord_checks = ball.segments;
        ball.segments = 0;
        const auto by_boxes = time_path(path, limits, dt, {}, &boxes);
        ASSERT_TRUE(by_chords && by_boxes);
        EXPECT_EQ(by_boxes->positions, by_chords->positions);
        for (std::size_t k = 1; k < by_boxes->size(); ++k) {
            // Exact chord test on consecutive executed samples confirms the box-proven motion
            // stays clear.
            ASSERT_GT(ball.to_segment(by_boxes->positions[k - 1], by_boxes->positions[k]), ball.radius) << k;
        }
        if (in_the_way) {
            // Blocking the blend forces a stop at a vertex, which costs time.
            EXPECT_GT(by_boxes->duration, free->duration);  // a vertex came to rest again
        } else {
            EXPECT_EQ(by_boxes->positions, free->positions);
            // A chord check per sample against a few boxes for the whole motion.
            EXPECT_GT(chord_checks, free->size() / 2);
            // A chord per sample for the chord validator, against fewer than 20 queries in total
            // with boxes.
            EXPECT_LT(ball.boxes + ball.segments, 20u);
        }
    }
    // A box check that proves nothing leaves every chord to the segment check: the same motion.
    const Ball far{{5.0, 5.0, 5.0}, 1.0};
    // A box check that always returns false: every chord falls back to the segment check and the
    // result must equal the free timing.
    const MotionValidator unproven([&](const Config& q) { return far.to_segment(q, q) > far.radius; },
                                   [&](const Config& a, const Config& b, const Deadline&) {
                                       return far.to_segment(a, b) > far.radius;
                                   },
                                   [](const Config&, const Config&) { return false; });
    const auto fallback = time_path(path, limits, dt, {}, &unproven);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->positions, free->positions);
}

// Goals a rounding error from the start, or within reached_tolerance of it, end on the exact goal
// in every setting, in at most one step when no minimum duration asks for more. The limits
// scaled by 1e6 show that the line is timed in the joints' own units: scaled to a unit line, a
// distance of 2e-9 there asked Ruckig for limits near 1e16 and it found no profile.
TEST(EngineTiming, GoalsARoundingErrorAwayEndOnTheExactGoal) {
    // Goals from the exact start up to 1e-6 away, timed by time_path and by state-to-state in all
    // 16 combinations of settings, at two limit scales.
    const Config start{0.0, -1.2, 2.0};
    const auto moved = [&](std::size_t joint, double to) {
        Config goal = start;
        goal[joint] = to;
        return goal;
    };
    const std::vector<Config> goals{
        start,
        moved(0, std::numeric_limits<double>::denorm_min()),
        moved(0, 1e-300),
        moved(1, std::nextafter(-1.2, 0.0)),
        moved(2, 2.0 + 1e-15),
        moved(1, -1.2 + 1e-13),
        {1e-12, -1.2 - 1e-12, 2.0 + 1e-12},
        moved(2, 2.0 + 1e-9),
        moved(2, 2.0 + 2e-9),
        moved(0, 1e-6),
    };
    std::vector<TimingSettings> settings;
    for (const auto synchronization : {Synchronization::Phase, Synchronization::Time,
                                       Synchronization::TimeIfNecessary, Synchronization::None}) {
        for (const auto discretization : {DurationDiscretization::Continuous, DurationDiscretization::Discrete}) {
            // Either no minimum duration or 0.5 s.
            for (const std::optional<double> minimum : {std::optional<double>{}, std::optional<double>{0.5}}) {
                settings.push_back({ControlInterface::Position, synchronization, discretization, minimum});
            }
        }
    }
    const double dt = 0.004;
    // Multiplying every limit by 1e6 checks the tiny distances are timed in joint units.
    for (const double scale : {1.0, 1e6}) {
        const KinematicLimits limits{{3.1 * scale, 3.1 * scale, 2.6 * scale},
                                     {10.0 * scale, 10.0 * scale, 12.0 * scale},
                                     {100.0 * scale, 100.0 * scale, 800.0 * scale}};
        for (const Config& goal : goals) {
            // Goals within reached_tolerance must take one sample if equal to the start, else
            // exactly one step, when no minimum applies.
            const bool reached = max_joint_distance(start, goal) <= reached_tolerance;
            const auto check = [&](const TimingResult<Trajectory>& t, std::optional<double> minimum) {
                ASSERT_TRUE(t) << t.error().message;
                expect_keeps_limits(*t, limits, dt);
                EXPECT_EQ(t->positions.front(), start);
                // Exact equality, even for a denormal offset: the final sample must be the given
                // goal.
                EXPECT_EQ(t->positions.back(), goal);
                EXPECT_EQ(t->velocities.back(), Config(3, 0.0));
                EXPECT_EQ(t->accelerations.back(), Config(3, 0.0));
                if (minimum) {
                    EXPECT_GE(t->duration, *minimum - 1e-9);
                } else if (reached) {
                    EXPECT_EQ(t->size(), goal == start ? 1u : 2u);
                }
            };
            SCOPED_TRACE(::testing::Message() << "scale " << scale << " goal " << goal[0] << " " << goal[1] << " "
                                              << goal[2]);
            check(time_path({start, goal}, limits, dt), std::nullopt);
            for (const TimingSettings& setting : settings) {
                SCOPED_TRACE(::testing::Message() << "synchronization " << int(setting.synchronization)
                                                  << " discrete " << int(setting.duration_discretization)
                                                  << " minimum " << setting.minimum_duration.value_or(-1));
                check(time_state_to_state({start, {}, {}}, {goal, {}, {}}, {}, limits, dt, setting),
                      setting.minimum_duration);
            }
        }
    }
}

// Degenerate and malformed inputs: zero motion, waiting, and inputs that throw or fail.
TEST(EngineTiming, EdgeCasesAndMalformedInput) {
    const KinematicLimits limits{{1.0}, {1.0}, {1.0}};
    // Equal endpoints give a single sample and zero duration.
    const auto still = time_path({{0.5}, {0.5}}, limits, 0.01);
    ASSERT_TRUE(still);
    EXPECT_EQ(still->size(), 1u);
    EXPECT_EQ(still->duration, 0.0);
    // Worked number: 0.255 s at 0.01 is 25.5 steps, rounded up to 26, so 27 samples and duration
    // 0.26.
    const auto waiting = time_state_to_state({{0.5}}, {{0.5}}, {}, limits, 0.01, {.minimum_duration = 0.255});
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->size(), 27u);
    EXPECT_EQ(waiting->positions.back(), Config{0.5});

    // Mismatched sizes, zero step, a NaN position and a zero acceleration limit each throw instead
    // of returning a failure.
    EXPECT_THROW((void)time_path({{0.0}, {1.0, 2.0}}, limits, 0.01), kestro::KestroError);
    EXPECT_THROW((void)time_path({{0.0}, {1.0}}, limits, 0.0), kestro::KestroError);
    EXPECT_THROW((void)time_path({{0.0}, {NAN}}, limits, 0.01), kestro::KestroError);
    EXPECT_THROW((void)time_path({{0.0}, {1.0}}, {{1.0}, {0.0}, {1.0}}, 0.01), kestro::KestroError);
    // A goal velocity beyond the limit cannot be reached: a failure, not a trajectory.
    const auto beyond = time_state_to_state({{0.0}}, {{1.0}, {2.0}, {}}, {}, limits, 0.01);
    ASSERT_FALSE(beyond);
    EXPECT_EQ(beyond.error().code, TimingFailure::Code::InvalidInput);
}

}  // namespace

// Distance from q to the single segment ab, via a two-vertex polyline.
double distance_to_segment(const Config& q, const Config& a, const Config& b) {
    return distance_to_polyline(q, {a, b});
}

// Pace options: a slowed section, a straight section and a stop at an interior vertex; the result
// must honour each and take longer than plain timing.
TEST(EngineTiming, APaceSlowsSectionsStopsAtVerticesAndKeepsSectionsStraight) {
    std::mt19937 rng(21);
    for (int c = 0; c < 100; ++c) {
        const std::size_t dof = 2 + uniform_index(rng, 6);
        const Problem p = random_problem(rng, dof);
        std::vector<Config> path;
        for (std::size_t i = 4 + uniform_index(rng, 3); i-- > 0;) path.push_back(random_config(rng, dof));
        const std::size_t n = path.size();
        // Section indices in [0, n-1) and an interior stop vertex in [1, n-1).
        const std::size_t slow = uniform_index(rng, n - 1), straight = uniform_index(rng, n - 1);
        const std::size_t stop = 1 + uniform_index(rng, n - 2);
        const double speed = uniform(rng, 0.05, 0.9);
        // The stop is marked on a duplicate of its vertex: merging must keep it.
        std::vector<Config> given = path;
        // The duplicate sits right after the stop vertex, so given has n + 1 vertices and n
        // sections.
        given.insert(given.begin() + static_cast<std::ptrdiff_t>(stop) + 1, path[stop]);
        PathTimingOptions options;
        options.pace.speeds.assign(n, 1.0);
        options.pace.stops.assign(n + 1, false);
        options.pace.straight.assign(n, false);
        // Maps a section of path to given: the zero-length section stop between the vertex and its
        // duplicate shifts later ones by one; e.g. stop 2 maps section 2 to 3.
        const auto given_section = [&](std::size_t i) { return i < stop ? i : i + 1; };
        options.pace.speeds[given_section(slow)] = speed;
        options.pace.straight[given_section(straight)] = true;
        // The stop is marked on the duplicate, index stop + 1 in given, so merging duplicates must
        // carry the mark over.
        options.pace.stops[stop + 1] = true;
        const auto paced = time_path(given, p.limits, p.delta_time, options);
        const auto plain = time_path(path, p.limits, p.delta_time);
        ASSERT_TRUE(paced && plain);
        expect_keeps_limits(*paced, p.limits, p.delta_time);
        std::vector<std::size_t> at;
        // First sample index of each vertex of path, matched in order.
        for (std::size_t k = 0, i = 0; k < paced->size() && i < n; ++k) {
            if (paced->positions[k] == path[i]) at.push_back(k), ++i;
        }
        ASSERT_EQ(at.size(), n);
        EXPECT_EQ(paced->velocities[at[stop]], Config(dof, 0.0));
        EXPECT_EQ(paced->accelerations[at[stop]], Config(dof, 0.0));
        // On the slowed section each joint stays within the given fraction of its velocity limit.
        for (std::size_t k = at[slow]; k <= at[slow + 1]; ++k) {
            for (std::size_t j = 0; j < dof; ++j) {
                EXPECT_LE(std::abs(paced->velocities[k][j]), speed * p.limits.max_velocity[j] * (1 + 1e-9));
            }
        }
        for (std::size_t k = at[straight]; k <= at[straight + 1]; ++k) {
            ASSERT_LT(distance_to_segment(paced->positions[k], path[straight], path[straight + 1]), 1e-9);
        }
        // A full stop and a slowed section must make the paced motion longer than the plain one.
        EXPECT_GT(paced->duration, plain->duration);
    }
    const std::vector<Config> path{{0.0}, {1.0}, {2.0}};
    PathTimingOptions wrong;
    // One speed for two sections, then a zero speed, must each throw.
    wrong.pace.speeds = {1.0};
    EXPECT_THROW(time_path(path, {{1.0}, {1.0}, {1.0}}, 0.01, wrong), kestro::KestroError);
    wrong.pace.speeds = {1.0, 0.0};
    EXPECT_THROW(time_path(path, {{1.0}, {1.0}, {1.0}}, 0.01, wrong), kestro::KestroError);
}
