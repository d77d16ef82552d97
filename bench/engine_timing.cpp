// Free-space point-to-point planning timed in C++: path search (the straight segment, checked at
// 0.01 rad) plus jerk-limited time parameterisation, for 6 and 7 joints; and the duration next to
// Ruckig's phase-synchronised optimum. Goal: median at most 200 us, duration equal up to rounding.
// Most of the time goes into the trajectory's rows (three heap-allocated joint vectors per
// sample), so it grows with the number of samples: shown for three time steps.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "engine/planning.hpp"

using namespace kestro::engine;

int main() {
    for (double delta_time : {0.001, 0.004, 0.01})
        for (std::size_t dof : {6u, 7u}) {
            const KinematicLimits limits{kestro::Config(dof, 2.0), kestro::Config(dof, 10.0),
                                         kestro::Config(dof, 200.0)};
            const JointBounds bounds{kestro::Config(dof, -3.0), kestro::Config(dof, 3.0)};
            const MotionValidator validator([](const kestro::Config&) { return true; }, 0.01);
            std::mt19937 rng(1);
            std::vector<double> micros;
            double worst_excess = 0.0;
            for (int run = 0; run < 500; ++run) {
                const kestro::Config start = sample_uniform(rng, bounds), goal = sample_uniform(rng, bounds);
                const auto begin = std::chrono::steady_clock::now();
                auto motion = plan_joint_motion({start, {goal}, {}, bounds, limits, delta_time}, validator, {}, rng);
                const auto end = std::chrono::steady_clock::now();
                micros.push_back(std::chrono::duration<double, std::micro>(end - begin).count());
                const auto optimum = phase_synchronised_optimum({start, {}, {}}, {goal, {}, {}}, limits);
                if (motion && optimum && optimum->on_line) {
                    worst_excess = std::max(worst_excess, motion->trajectory.duration - optimum->duration);
                }
            }
            std::sort(micros.begin(), micros.end());
            std::printf(
                "delta_time %.3f s, %zu dof: median %.1f us, p90 %.1f us; duration - Ruckig phase optimum at most %.6f s\n",
                delta_time, dof, micros[micros.size() / 2], micros[micros.size() * 9 / 10], worst_excess);
        }
}
