// Forward and inverse kinematics of every catalogue arm timed in C++, for bench/kinematics.py:
// one line per arm, "name dof fk_ns ik_median_us ik_solved ik_poses", tab-separated.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kestro/robots/robots.hpp"
#include "robots/catalogue/catalogue.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Both YuMi rows are built directly, with the side taken from the name's suffix. Every other row
// goes through the model factory and is cast to an arm; dynamic_pointer_cast gives null if that
// model is not a RobotArm.
std::shared_ptr<kestro::RobotArm> make_arm(std::string_view row_name) {
    using Yumi = kestro::robots::ABBYuMiIRB14000;
    if (row_name == "ABBYuMiIRB14000Left" || row_name == "ABBYuMiIRB14000Right") {
        return std::make_shared<Yumi::Arm>(row_name.ends_with("Left") ? Yumi::Arm::Side::Left : Yumi::Arm::Side::Right);
    }
    return std::dynamic_pointer_cast<kestro::RobotArm>(kestro::Robot::from_model(std::string(row_name)));
}

std::vector<std::vector<double>> random_positions(const kestro::RobotArm& arm, int count) {
    // A fixed seed gives every arm the same sequence of draws, so the timings and solved counts
    // repeat from run to run.
    std::mt19937_64 generator(2024);
    std::vector<std::vector<double>> positions(count, std::vector<double>(arm.degrees_of_freedom));
    for (auto& q : positions) {
        for (std::size_t i = 0; i < q.size(); ++i) {
            // Each joint is drawn uniformly within its own position limits.
            q[i] = std::uniform_real_distribution<double>(arm.min_position[i], arm.max_position[i])(generator);
        }
    }
    return positions;
}

// Nanoseconds per forward kinematics call, the best of several rounds.
double time_forward(const kestro::RobotArm& arm, const std::vector<std::vector<double>>& positions) {
    double best = 1e300;
    double sink = 0.0;
    for (int round = 0; round < 20; ++round) {
        const auto start = Clock::now();
        for (int repeat = 0; repeat < 20; ++repeat) {
            for (const auto& q : positions) {
                sink += arm.calculate_tcp(q).translation().x();
            }
        }
        const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        // Each round makes 20 passes over all positions. With 1000 positions, the round's
        // nanoseconds are therefore divided by 20000 calls, and the fastest round is kept.
        best = std::min(best, ns / (20.0 * positions.size()));
    }
    if (sink == 0.123456789) {
        std::puts("");  // keeps the loop from being optimised away
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    // An optional first argument sets how many positions each arm is tested at, 1000 by default.
    // std::stoi throws on text that is not a number.
    const int poses = argc > 1 ? std::stoi(argv[1]) : 1000;
    for (const auto& row : kestro::catalogue::rows()) {
        const auto arm = make_arm(row.name);
        const auto positions = random_positions(*arm, poses);
        const double forward_ns = time_forward(*arm, positions);
        std::vector<double> times;
        int solved = 0;
        for (const auto& q : positions) {
            // The target pose is computed before the clock starts, so only the inverse solve is
            // timed. A pose counts as solved whenever any solution is returned.
            const kestro::Frame pose = arm->calculate_tcp(q);
            const auto start = Clock::now();
            solved += arm->inverse_kinematics(pose, std::nullopt).has_value();
            times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
        // nth_element places the median without a full sort. For an even count it takes the upper
        // of the two middle values.
        std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
        // The row name is a string_view with no terminating null, so it is printed with an
        // explicit length.
        std::printf("%.*s\t%zu\t%.1f\t%.2f\t%d\t%d\n", static_cast<int>(row.name.size()), row.name.data(),
                    arm->degrees_of_freedom, forward_ns, times[times.size() / 2], solved, poses);
    }
}
