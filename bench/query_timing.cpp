// The cost of one collision query on the workspace-clutter scene of bench/planning.py (a Panda
// with a hand box among a table, 12 boxes and 8 spheres), per kind of query, in C++ so that
// nothing but the query is timed:
//   check   check_collision at states drawn over the limits (free and colliding apart);
//   edge    free_fraction as the planner's edge certification asks it: edges of up to 1 rad from
//           free states (the search's step), and whole edges between free states (shortcuts),
//           each tried end first and then proven coarse to fine; the calls are recorded once
//           and replayed, so every build times the same queries;
//   plan    the planner itself on 100 seeded start/goal pairs of the scene (1 s cap).
// Usage: kestro_query_timing [check|edge|plan]... (all three without arguments)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "kestro/environment/environment.hpp"
#include "kestro/planner/planner.hpp"
#include "kestro/robots/robots.hpp"
#include "kestro/scene/shapes.hpp"

using namespace kestro;
using Clock = std::chrono::steady_clock;

namespace {

// bench/planning.py's clutter scene as its seeded draws place it: centre x, y, z and the box's
// sides, or a sphere's radius (sides zero).
struct Placed {
    // Scene builds a sphere when the radius is positive and a box from the sides otherwise.
    double x, y, z, sx, sy, sz, radius;
};
constexpr Placed scene_obstacles[] = {
    {0.45, 0.0, -0.021, 1.2000000476837158, 1.600000023841858, 0.03999999910593033, 0.0},
    {0.4652302480687428, 0.13087298967560504, 0.36446189156586734, 0.12039200216531754, 0.12257202714681625,
     0.06655288487672806, 0.0},
    {-0.20157274303556671, 0.35082290106359487, 0.2704509121788065, 0.08343309909105301, 0.15956448018550873,
     0.1070263534784317, 0.0},
    {0.68532954532063, -0.10120237745371664, 0.5932079194625377, 0.07506164163351059, 0.12348606437444687,
     0.14680452644824982, 0.0},
    {0.043712764082414944, 0.581472664085442, 0.6206997540641537, 0.06640314310789108, 0.13582302629947662,
     0.11910995841026306, 0.0},
    {-0.49168442868004353, -0.11713128141134126, 0.7856981514321038, 0.10727491229772568, 0.13188239932060242,
     0.14788128435611725, 0.0},
    {-0.5605206616044055, 0.32900684787347434, 0.3857188934006323, 0.14009088277816772, 0.10446210205554962,
     0.1535586714744568, 0.0},
    {-0.5651011560402941, -0.42586753533423777, 0.16557353117056856, 0.0816986933350563, 0.15654800832271576,
     0.10361618548631668, 0.0},
    {0.20487777016419678, -0.584457791966128, 0.48115653625470056, 0.09858662635087967, 0.09509105235338211,
     0.11850740760564804, 0.0},
    {-0.48646198345387404, 0.3588323215520277, 0.6296848161397217, 0.15289455652236938, 0.1456400603055954,
     0.15909896790981293, 0.0},
    {-0.31438154652980904, -0.55165236846853, 0.781541903148828, 0.15646329522132874, 0.1504696011543274,
     0.11691074818372726, 0.0},
    {-0.14195853487729151, -0.6341407930931737, 0.7568667407323512, 0.11735323816537857, 0.08849574625492096,
     0.06634605675935745, 0.0},
    {-0.6950458086735866, 0.07310538873083629, 0.1252403791432691, 0.14005953073501587, 0.10104618221521378,
     0.07507653534412384, 0.0},
    {-0.048057158579743894, 0.5005603226143623, 0.7918519709339712, 0.0, 0.0, 0.0, 0.04176760092377663},
    {-0.5838187820062103, -0.19361531647081687, 0.6606744058312388, 0.0, 0.0, 0.0, 0.0532381646335125},
    {-0.6990824668418328, 0.11400208430036188, 0.4796073176008374, 0.0, 0.0, 0.0, 0.07994035631418228},
    {-0.4414858670635886, -0.25208143139458133, 0.5597983874771106, 0.0, 0.0, 0.0, 0.04125510901212692},
    {0.39472125742932473, -0.25344739981485415, 0.5688970545222403, 0.0, 0.0, 0.0, 0.04624795913696289},
    {-0.27023668345281, 0.314761439415289, 0.3167559419286779, 0.0, 0.0, 0.0, 0.0783463791012764},
    {0.5185367380972754, -0.4905855365095752, 0.44134818791901903, 0.0, 0.0, 0.0, 0.060802917927503586},
    {0.5185808190745812, 0.3495001841783581, 0.5253719027130819, 0.0, 0.0, 0.0, 0.0648050457239151},
};

struct Scene {
    // The robot is made by the member initialiser, before the constructor body runs.
    std::shared_ptr<robots::FrankaPanda> robot = std::make_shared<robots::FrankaPanda>();
    std::shared_ptr<Environment> env;
    Scene() {
        const Box hand{0.206f, 0.056f, 0.114f};
        // The hand's centre is moved half its height along z, so the box spans from the
        // end-effector frame's origin to hand.z along z. It is set before the environment is built
        // around the robot.
        robot->set_end_effector(Obstacle(hand, Frame::from_translation(0.0, 0.0, hand.z / 2.0)));
        env = std::make_shared<Environment>(std::static_pointer_cast<Robot>(robot));
        for (const Placed& p : scene_obstacles) {
            const Frame at = Frame::from_translation(p.x, p.y, p.z);
            if (p.radius > 0.0) env->add_obstacle(Sphere{static_cast<float>(p.radius)}, at);
            else
                env->add_obstacle(Box{static_cast<float>(p.sx), static_cast<float>(p.sy), static_cast<float>(p.sz)},
                                  at);
        }
    }
};

// The index is share × size, clamped to the last element. With 100 values, 0.9 picks index 90 and
// 1.0 picks index 99, the maximum.
double percentile(std::vector<double> v, double share) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(share * static_cast<double>(v.size())))];
}

// Each joint is drawn within its limits clipped to plus or minus 2.8 rad, the same range as the
// planning benchmark.
Config uniform(const RobotArm& robot, std::mt19937& rng) {
    Config q;
    for (std::size_t j = 0; j < robot.degrees_of_freedom; ++j) {
        std::uniform_real_distribution<double> d(std::max(robot.min_position[j], -2.8),
                                                 std::min(robot.max_position[j], 2.8));
        q.push_back(d(rng));
    }
    return q;
}

Config random_free(const Environment::Snapshot& scene, const std::shared_ptr<Robot>& robot, const RobotArm& arm,
                   std::mt19937& rng) {
    // Draws repeat until the snapshot finds one free, and that state is returned.
    for (;;) {
        Config q = uniform(arm, rng);
        if (!scene.check_collision(robot, q)) return q;
    }
}

// Per call, the least time over `passes` passes through all calls: on a shared machine the least
// is the figure that other work disturbs least.
template <typename Call>
std::vector<double> timed_ns(std::size_t count, int passes, Call&& call) {
    // Times start at infinity, so the first pass always sets them. Later passes can only lower
    // them.
    std::vector<double> ns(count, INFINITY);
    for (int pass = 0; pass < passes; ++pass) {
        for (std::size_t i = 0; i < count; ++i) {
            const auto begin = Clock::now();
            call(i);
            ns[i] = std::min(ns[i], std::chrono::duration<double, std::nano>(Clock::now() - begin).count());
        }
    }
    return ns;
}

void check() {
    Scene s;
    const auto scene = s.env->snapshot();
    const std::shared_ptr<Robot> robot = s.robot;
    std::mt19937 rng(5);
    std::vector<Config> states;
    for (int i = 0; i < 20000; ++i) states.push_back(uniform(*s.robot, rng));
    // Each state's verdict is taken once before timing, so the timed lambda can discard it while
    // the times are still split into free and colliding groups.
    std::vector<char> hit(states.size());
    for (std::size_t i = 0; i < states.size(); ++i) hit[i] = scene->check_collision(robot, states[i]);
    const auto ns = timed_ns(states.size(), 3, [&](std::size_t i) { scene->check_collision(robot, states[i]); });
    std::vector<double> free_ns, hit_ns;
    for (std::size_t i = 0; i < states.size(); ++i) (hit[i] ? hit_ns : free_ns).push_back(ns[i]);
    double total = 0.0;
    for (double t : ns) total += t;
    std::printf("check   %zu states over the limits, %zu free: median free %.0f ns, colliding %.0f ns; mean %.0f ns\n",
                states.size(), free_ns.size(), percentile(free_ns, 0.5), percentile(hit_ns, 0.5),
                total / static_cast<double>(ns.size()));
}

struct Query {
    Config q, step;
};

// The planner's certification of a segment, recording what it asks.
bool certify(const Environment::Snapshot& scene, const std::shared_ptr<Robot>& robot, const Config& from,
             const Config& to, std::vector<Query>& asked) {
    // The budget allows 64 intervals plus 4 for each 0.01 rad of the largest joint move: a 1 rad
    // edge gets 64 + 400 = 464. If more intervals are needed, the edge is refused.
    constexpr double tolerance = 1e-5;
    double span = 0.0;
    for (std::size_t j = 0; j < from.size(); ++j) span = std::max(span, std::abs(to[j] - from[j]));
    const std::size_t budget = static_cast<std::size_t>(64.0 + 4.0 * std::ceil(span / 0.01));
    // open is a list of parameter intervals within [0, 1], handled in order as it grows. The
    // structured binding copies a and b, so the emplace_back calls below, which may reallocate, do
    // not affect them.
    std::vector<std::pair<double, double>> open{{0.0, 1.0}};
    Config q(from.size()), step(from.size());
    for (std::size_t i = 0; i < open.size(); ++i) {
        if (i >= budget) return false;
        const auto [a, b] = open[i];
        // Each interval is checked from its middle with a step of half its width, so the query
        // covers the whole interval around the middle.
        const double middle = 0.5 * (a + b), half = 0.5 * (b - a);
        for (std::size_t j = 0; j < q.size(); ++j) {
            q[j] = from[j] + middle * (to[j] - from[j]);
            step[j] = half * (to[j] - from[j]);
        }
        asked.push_back({q, step});
        const double f = scene.free_fraction(robot, q, step, tolerance);
        // !(f > 0.0) also refuses a NaN fraction.
        if (!(f > 0.0)) return false;
        if (f >= 1.0) continue;
        // Only the part of the interval around the middle that was proven free is dropped, and the
        // two remainders are queued. For example, [0, 1] with f = 0.5 queues [0, 0.25] and [0.75,
        // 1].
        open.emplace_back(a, middle - f * half);
        open.emplace_back(middle + f * half, b);
    }
    return true;
}

void edge() {
    Scene s;
    const auto scene = s.env->snapshot();
    const std::shared_ptr<Robot> robot = s.robot;
    std::mt19937 rng(9);
    std::vector<Query> asked;
    std::size_t edges = 0, certified = 0, refused_at_end = 0;
    for (int i = 0; i < 3000; ++i) {
        const Config from = random_free(*scene, robot, *s.robot, rng);
        Config to = uniform(*s.robot, rng);
        // Two of every three edges are scaled so that their largest joint move is at most 1 rad; a
        // span of 2.5 rad gives a factor of 0.4. Every third edge is kept whole, like a shortcut.
        if (i % 3 != 0) {  // the search's step of at most 1 rad
            double span = 0.0;
            for (std::size_t j = 0; j < to.size(); ++j) span = std::max(span, std::abs(to[j] - from[j]));
            for (std::size_t j = 0; j < to.size(); ++j) to[j] = from[j] + (to[j] - from[j]) * std::min(1.0, 1.0 / span);
        }
        ++edges;
        // The end is tested before any free_fraction call. A colliding end is refused without
        // certify, so it adds no recorded queries.
        if (scene->check_collision(robot, to)) {
            ++refused_at_end;
            continue;
        }
        certified += certify(*scene, robot, from, to, asked);
    }
    // Fractions are computed once, outside timing. Their sum, printed to 12 digits, shows whether
    // two builds gave the same answers to the same queries.
    std::vector<double> fraction(asked.size());
    for (std::size_t i = 0; i < asked.size(); ++i)
        fraction[i] = scene->free_fraction(robot, asked[i].q, asked[i].step, 1e-5);
    // The recorded calls are replayed three times, and each call's fastest pass is kept.
    const auto ns =
        timed_ns(asked.size(), 3, [&](std::size_t i) { scene->free_fraction(robot, asked[i].q, asked[i].step, 1e-5); });
    double total = 0.0, sum = 0.0;
    for (double t : ns) total += t;
    for (double f : fraction) sum += f;
    std::printf(
        "edge    %zu edges (%zu refused at their end, %zu certified): %zu free_fraction queries, median %.0f ns,"
        " p90 %.0f ns, mean %.0f ns (sum of fractions %.12f)\n",
        edges, refused_at_end, certified, asked.size(), percentile(ns, 0.5), percentile(ns, 0.9),
        total / static_cast<double>(ns.size()), sum);
}

void plan() {
    Scene s;
    const auto scene = s.env->snapshot();
    const std::shared_ptr<Robot> robot = s.robot;
    // Start and goal draws use their own seed, and the planner is reseeded with the pair's index,
    // so each pair's plan repeats from run to run.
    std::mt19937 rng(103);
    auto planner = std::make_shared<Planner>(s.env, 0.004);
    planner->max_calculation_duration = 1.0f;
    std::vector<double> ms;
    std::size_t solved = 0;
    for (unsigned i = 0; i < 100; ++i) {
        const Config start = random_free(*scene, robot, *s.robot, rng),
                     goal = random_free(*scene, robot, *s.robot, rng);
        planner->set_seed(i);
        const auto begin = Clock::now();
        auto t = planner->plan(Motion("", s.robot, start, goal));
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
        if (t) ++solved;
    }
    // The solved count is printed as a percentage because there are exactly 100 pairs. A
    // percentile of 1.0 is the slowest plan.
    std::printf("plan    100 pairs, 1 s cap: %zu %% solved, median %.1f ms, p90 %.1f ms, max %.1f ms\n", solved,
                percentile(ms, 0.5), percentile(ms, 0.9), percentile(ms, 1.0));
}

}  // namespace

int main(int argc, char** argv) {
    // With no arguments, all three parts run in order. An unknown name returns 2, after the parts
    // named before it have already run.
    std::vector<std::string> parts(argv + 1, argv + argc);
    if (parts.empty()) parts = {"check", "edge", "plan"};
    for (const std::string& part : parts) {
        if (part == "check") check();
        else if (part == "edge") edge();
        else if (part == "plan") plan();
        else {
            std::fprintf(stderr, "unknown part %s (check, edge, plan)\n", part.c_str());
            return 2;
        }
    }
}
