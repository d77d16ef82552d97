// The planner timed in C++ for bench/planning.py (from Python the binding would add its own
// cost). Four parts, each with its goal:
//   free   free-space point-to-point, 6 and 7 dof: median plan time (goal <= 200 us including
//          time parameterisation) and duration next to Ruckig's phase-synchronised optimum
//          (goal: equal up to rounding to delta_time);
//   clutter an arm reaching into a shelf beside a table and 20 boxes, 100 random start/goal pairs
//          with a 1 s cap: success (goal >= 99 %) and median time (goal <= 20 ms);
//   threads 8 threads planning the cluttered problems at once, each with its own planner:
//          speed-up over one thread (goal >= 6 on 8 cores);
//   sweep  random problems (free space and clutter, 6 and 7 dof) checked sample by sample:
//          limits (jerk by finite differences, 1e-6 relative), exact ends, collisions.
// Usage: kestro_planning_timing [free|clutter|threads|sweep N]...
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/time_parameterisation.hpp"
#include "kestro/environment/environment.hpp"
#include "kestro/planner/planner.hpp"
#include "kestro/robots/robots.hpp"
#include "kestro/scene/shapes.hpp"

using namespace kestro;
using Clock = std::chrono::steady_clock;

namespace {

// The vector is taken by value, so the caller's order is kept. An even count gives the upper
// middle value, and an empty vector gives NaN, which prints as nan.
double median(std::vector<double> v) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

Config random_free(const Environment& env, const std::shared_ptr<RobotArm>& robot, std::mt19937& rng) {
    // Joints are drawn within their limits clipped to plus or minus 2.8 rad. After 100000
    // colliding draws the process exits, so no caller ever receives a position in collision.
    for (int attempt = 0; attempt < 100000; ++attempt) {
        Config q;
        for (std::size_t j = 0; j < robot->degrees_of_freedom; ++j) {
            std::uniform_real_distribution<double> d(std::max(robot->min_position[j], -2.8),
                                                     std::min(robot->max_position[j], 2.8));
            q.push_back(d(rng));
        }
        if (!env.check_collision(robot, q)) return q;
    }
    std::fprintf(stderr, "no free position\n");
    std::exit(1);
}

void add_box(Environment& env, double x, double y, double z, double sx, double sy, double sz) {
    // Box takes floats, so the sizes are narrowed. The frame places the box's centre at x, y, z.
    env.add_obstacle(Box(static_cast<float>(sx), static_cast<float>(sy), static_cast<float>(sz)),
                     Frame::from_translation(x, y, z));
}

// A table in front of the arm, a shelf of two boards on it and 20 boxes on table and boards.
std::shared_ptr<Environment> cluttered(const std::shared_ptr<RobotArm>& robot, unsigned seed) {
    auto env = std::make_shared<Environment>(std::static_pointer_cast<Robot>(robot));
    // The top's centre at z -0.02 with thickness 0.04 puts its upper surface at z = 0.
    add_box(*env, 0.6, 0.0, -0.02, 0.8, 1.4, 0.04);   // table top
    add_box(*env, 0.85, 0.0, 0.35, 0.3, 1.0, 0.02);   // shelf: middle board
    add_box(*env, 0.85, 0.0, 0.7, 0.3, 1.0, 0.02);    // top board
    add_box(*env, 1.0, 0.0, 0.35, 0.02, 1.0, 0.7);    // back
    add_box(*env, 0.85, -0.5, 0.35, 0.3, 0.02, 0.7);  // sides
    add_box(*env, 0.85, 0.5, 0.35, 0.3, 0.02, 0.7);
    // The seed alone decides the boxes' draws. Clutter, threads and sweep all pass 7, so they plan
    // in the same scene.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int i = 0; i < 20; ++i) {
        const double s = 0.04 + 0.06 * u(rng);
        // Box sides run from 0.04 to 0.10. A centre at s / 2 rests a box on the table surface at z
        // = 0. The middle board's centre is at 0.35 with thickness 0.02, so its surface is at 0.36
        // and the top board's at 0.71; adding s / 2 rests boxes 10 to 14 on the middle board and
        // 15 to 19 on the top board.
        if (i < 10) {  // on the table, in front of the shelf
            add_box(*env, 0.3 + 0.35 * u(rng), -0.6 + 1.2 * u(rng), s / 2, s, s, s);
        } else {  // on the boards
            add_box(*env, 0.8 + 0.1 * u(rng), -0.4 + 0.8 * u(rng), (i < 15 ? 0.36 : 0.71) + s / 2, s, s, s);
        }
    }
    return env;
}

struct Problem {
    Config start, goal;
};

std::vector<Problem> problems(const Environment& env, const std::shared_ptr<RobotArm>& robot, std::size_t n,
                              unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<Problem> out;
    // Start and goal are drawn one after the other from a single generator, so the set depends
    // only on the seed and the scene.
    for (std::size_t i = 0; i < n; ++i) out.push_back({random_free(env, robot, rng), random_free(env, robot, rng)});
    return out;
}

void free_space() {
    for (double delta_time : {0.001, 0.004}) {
        for (int model = 0; model < 2; ++model) {
            std::shared_ptr<RobotArm> robot = model == 0
                                                  ? std::shared_ptr<RobotArm>(std::make_shared<robots::UniversalUR5e>())
                                                  : std::make_shared<robots::FrankaPanda>();
            auto env = std::make_shared<Environment>(std::static_pointer_cast<Robot>(robot));
            // A fresh environment and planner are made for each robot and time step, with the
            // generator reset to seed 1.
            auto planner = std::make_shared<Planner>(env, delta_time);
            std::mt19937 rng(1);
            std::vector<double> straight_us, all_us;
            double worst_excess = 0.0;
            std::size_t straight = 0, total = 0;
            for (int run = 0; run < 300; ++run) {
                const Config a = random_free(*env, robot, rng), b = random_free(*env, robot, rng);
                const auto begin = Clock::now();
                auto t = planner->plan(Point(a), Point(b));
                const double us = std::chrono::duration<double, std::micro>(Clock::now() - begin).count();
                // Unsolved pairs are skipped, so they count toward neither median nor total.
                if (!t) continue;
                ++total;
                all_us.push_back(us);
                // The comparison with the optimum is limited to plans with exactly two
                // intermediate positions, meaning a single straight segment from start to goal.
                if (planner->last_intermediate_positions.size() != 2) continue;
                ++straight;
                straight_us.push_back(us);
                const engine::KinematicLimits limits{robot->max_velocity, robot->max_acceleration, robot->max_jerk};
                const auto optimum = engine::phase_synchronised_optimum({a, {}, {}}, {b, {}, {}}, limits);
                // Excess is taken only where an optimum exists and has on_line set. worst_excess
                // starts at 0, so a plan shorter than the optimum never lowers it.
                if (optimum && optimum->on_line) worst_excess = std::max(worst_excess, t->duration - optimum->duration);
            }
            std::printf(
                "free    %-14s %zu dof, dt %.3f s: straight segment %zu of %zu solved pairs, median %.0f us"
                " (all solved: %.0f us); duration - Ruckig phase optimum at most %.4f s (dt %.4f)\n",
                robot->model.c_str(), robot->degrees_of_freedom, delta_time, straight, total, median(straight_us),
                median(all_us), worst_excess, delta_time);
        }
    }
}

struct ClutterRun {
    std::size_t solved = 0;
    std::vector<double> ms;
};

ClutterRun run_clutter(const std::shared_ptr<RobotArm>& robot, const std::shared_ptr<Environment>& env,
                       const std::vector<Problem>& set, unsigned seed) {
    // Each run gets a fresh planner with a 0.004 s time step, a 1 s cap and its own seed, so runs
    // with different seeds can differ on the same problems.
    auto planner = std::make_shared<Planner>(env, 0.004);
    planner->max_calculation_duration = 1.0f;
    planner->set_seed(seed);
    ClutterRun run;
    for (const Problem& p : set) {
        const auto begin = Clock::now();
        auto t = planner->plan(Motion("", robot, p.start, p.goal));
        run.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
        // Time is recorded for failed plans too, so the median and the tail include runs that hit
        // the cap.
        if (t) ++run.solved;
    }
    return run;
}

void clutter() {
    auto robot = std::make_shared<robots::UniversalUR5e>();
    auto env = cluttered(robot, 7);
    const auto set = problems(*env, robot, 100, 11);
    const ClutterRun run = run_clutter(robot, env, set, 1);
    auto sorted = run.ms;
    std::sort(sorted.begin(), sorted.end());
    std::printf(
        "clutter UniversalUR5e, shelf + table + 20 boxes, 100 pairs, 1 s cap: %zu %% solved, median %.1f ms,"
        " p90 %.1f ms, max %.1f ms\n",
        run.solved, median(run.ms), sorted[sorted.size() * 9 / 10], sorted.back());
}

void threads() {
    auto robot = std::make_shared<robots::UniversalUR5e>();
    auto env = cluttered(robot, 7);
    const auto set = problems(*env, robot, 100, 11);
    // Every thread shares the same robot, environment and problem set but gets its own planner
    // through run_clutter, seeded i + 1. The results are discarded; only the wall time until all
    // threads join is measured.
    const auto timed = [&](unsigned count) {
        const auto begin = Clock::now();
        std::vector<std::thread> pool;
        for (unsigned i = 0; i < count; ++i) pool.emplace_back([&, i] { run_clutter(robot, env, set, i + 1); });
        for (auto& t : pool) t.join();
        return std::chrono::duration<double>(Clock::now() - begin).count();
    };
    const double one = timed(1);
    const double eight = timed(8);
    // Eight threads do eight times the work, so the speed-up is 8 × one / eight. For example, 2 s
    // for one thread and 4 s for eight gives 4.
    std::printf(
        "threads 8 planners at once on %u hardware threads: %.2f s for 8 x 100 problems against %.2f s for"
        " 1 x 100: speed-up %.2f\n",
        std::thread::hardware_concurrency(), eight, one, 8.0 * one / eight);
}

void sweep(std::size_t n) {
    std::size_t failures = 0, limit_violations = 0, colliding = 0, ends = 0, samples = 0;
    // hardware_concurrency may return 0, hence at least one worker.
    const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
    std::atomic<std::size_t> next{0};
    std::mutex m;
    const auto work = [&](unsigned w) {
        std::shared_ptr<RobotArm> robots_[2] = {std::make_shared<robots::UniversalUR5e>(),
                                                std::make_shared<robots::FrankaPanda>()};
        // Robot and environment are picked by i % 2 and i % 4. Indices 0 to 3 give UR5e free,
        // Panda free, UR5e cluttered and Panda cluttered, and the parities always match, so each
        // environment gets its own robot.
        std::shared_ptr<Environment> envs[4] = {
            std::make_shared<Environment>(std::static_pointer_cast<Robot>(robots_[0])),
            std::make_shared<Environment>(std::static_pointer_cast<Robot>(robots_[1])), cluttered(robots_[0], 7),
            cluttered(robots_[1], 7)};
        // Each worker draws starts and goals from its own generator, seeded by worker number.
        // Which pair a problem index receives therefore depends on how indices fall to workers,
        // while the planner's seed is the index itself.
        std::mt19937 rng(1000 + w);
        std::size_t f = 0, lv = 0, c = 0, e = 0, s = 0;
        // The shared atomic counter hands out each index once. A worker stops at the first index
        // it takes that is n or more.
        for (std::size_t i = next++; i < n; i = next++) {
            const auto& robot = robots_[i % 2];
            const auto& env = envs[i % 4];
            Planner planner(env, 0.004);
            planner.set_seed(static_cast<std::uint32_t>(i));
            planner.max_calculation_duration = 1.0f;
            const Config a = random_free(*env, robot, rng), b = random_free(*env, robot, rng);
            auto t = planner.plan(Motion("", robot, a, b));
            if (!t) {
                ++f;
                continue;
            }
            // Ends must equal start and goal exactly, element for element, to count as exact.
            if (t->positions.front() != a || t->positions.back() != b) ++e;
            // This time step is the same 0.004 s the planner is built with above. Jerk is the
            // change in acceleration between samples divided by it.
            const double dt = 0.004;
            for (std::size_t k = 0; k < t->size(); ++k) {
                ++s;
                for (std::size_t j = 0; j < robot->degrees_of_freedom; ++j) {
                    // Velocity, acceleration and position are checked against the limits as they
                    // are. Jerk gets 1e-6 relative slack: with a limit of 200, a difference of 0.8
                    // over 0.004 s (jerk 200) passes. The break counts a sample once, however many
                    // joints exceed.
                    const bool bad = std::abs(t->velocities[k][j]) > robot->max_velocity[j] ||
                                     std::abs(t->accelerations[k][j]) > robot->max_acceleration[j] ||
                                     t->positions[k][j] < robot->min_position[j] ||
                                     t->positions[k][j] > robot->max_position[j] ||
                                     (k > 0 && std::abs(t->accelerations[k][j] - t->accelerations[k - 1][j]) / dt >
                                                   robot->max_jerk[j] * (1 + 1e-6));
                    if (bad) {
                        ++lv;
                        break;
                    }
                }
                // Collisions are counted per sample, apart from limit violations, so one sample
                // can add to both counts.
                if (env->check_collision(robot, t->positions[k])) ++c;
            }
        }
        // Counts are kept per worker and merged under the lock once, after its last problem.
        std::lock_guard lock(m);
        failures += f;
        limit_violations += lv;
        colliding += c;
        ends += e;
        samples += s;
    };
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < workers; ++w) pool.emplace_back(work, w);
    for (auto& t : pool) t.join();
    std::printf(
        "sweep   %zu random problems (UR5e and Panda, free and cluttered): %zu not solved within 1 s,"
        " %zu samples checked: %zu limit violations, %zu colliding samples, %zu inexact ends\n",
        n, failures, samples, limit_violations, colliding, ends);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string part = argv[i];
        if (part == "free") free_space();
        else if (part == "clutter") clutter();
        else if (part == "threads") threads();
        else if (part == "sweep") sweep(i + 1 < argc ? std::stoul(argv[++i]) : 10000);
        // Flushing after each part shows its line before the next part's output.
        std::fflush(stdout);
    }
}
