/*
 * Tests a UR5e Planner: its seeded draw_seed stream, which is reproducible and kept separate for
 * each planner even across threads; motion plans loaded from kestro-plan files, which replace only
 * the motions a file names and are rejected whole when any path is faulty; refusal of null
 * handles; and motions read from a project.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "kestro/core/error.hpp"
#include "kestro/planner/planner.hpp"
#include "kestro/robots/robots.hpp"
#include "tests/cpp/support/temp_dir.hpp"

using kestro::JointPath;
using kestro::Planner;
using kestro::testing_support::TempDir;
using kestro::testing_support::write_file;

namespace {

// Each call builds a fresh planner for the UR5e model, with its own generator.
std::shared_ptr<Planner> ur5e_planner() {
    return std::make_shared<Planner>(kestro::Robot::from_model("UniversalUR5e"));
}

// Returns count draws in the order they were made.
std::vector<std::uint32_t> draws(Planner& planner, int count) {
    std::vector<std::uint32_t> result;
    for (int i = 0; i < count; ++i) result.push_back(planner.draw_seed());
    return result;
}

}  // namespace

TEST(Planner, GeneratorStartsFromTheFixedSeedAndRepeatsAfterReseeding) {
    auto first = ur5e_planner();
    auto second = ur5e_planner();
    // Two fresh planners produce the same stream. Reseeding with default_seed restarts that stream
    // from its beginning.
    const auto fresh = draws(*first, 8);
    EXPECT_EQ(fresh, draws(*second, 8));
    first->set_seed(Planner::default_seed);
    EXPECT_EQ(draws(*first, 8), fresh);
    first->set_seed(7);
    second->set_seed(7);
    EXPECT_EQ(draws(*first, 8), draws(*second, 8));
    first->set_seed(8);
    second->set_seed(7);
    // Different seeds must give different streams of 8 draws.
    EXPECT_NE(draws(*first, 8), draws(*second, 8));
}

TEST(Planner, SeedFromTheSystemDiffersBetweenPlanners) {
    std::set<std::vector<std::uint32_t>> streams;
    for (int i = 0; i < 4; ++i) {
        auto planner = ur5e_planner();
        // A nullopt seed takes entropy from the system, so the four planners' streams of four
        // draws are expected to differ.
        planner->set_seed(std::nullopt);
        streams.insert(draws(*planner, 4));
    }
    EXPECT_EQ(streams.size(), 4u);  // 4 equal 128-bit draws by chance: never
}

TEST(Planner, PlannersInThreadsKeepTheirOwnStreams) {
    // Drawing from one planner on many threads must not disturb another planner's stream.
    auto quiet = ur5e_planner();
    auto busy = ur5e_planner();
    std::vector<std::thread> threads;
    // The threads capture busy by reference and are joined before it goes out of scope.
    for (int t = 0; t < 4; ++t) threads.emplace_back([&] { draws(*busy, 1000); });
    const auto stream = draws(*quiet, 16);
    for (auto& thread : threads) thread.join();
    auto reference = ur5e_planner();
    // A fresh reference planner gives the same 16 values as quiet, so quiet kept the default
    // stream despite the busy threads.
    EXPECT_EQ(stream, draws(*reference, 16));
}

TEST(Planner, MotionPlansAreReplacedPerMotionAndKeptWhenAFileIsFaulty) {
    TempDir dir;
    auto planner = ur5e_planner();
    EXPECT_TRUE(planner->get_motion_plan("reach").empty());
    // KESTRO_TEST_DATA is a string literal joined to the path. The file holds two paths for
    // "reach" and one for "jog".
    planner->load_motion_plan(KESTRO_TEST_DATA "/project/plans/reach.kestro-plan");
    const std::vector<JointPath> reach = planner->get_motion_plan("reach");
    ASSERT_EQ(reach.size(), 2u);
    EXPECT_EQ(reach[0].size(), 3u);
    EXPECT_EQ(reach[1].back(), (std::vector<double>{0.4, -1.2, 1.3, -1.7, -1.57, 0.1}));
    EXPECT_EQ(planner->get_motion_plan("jog").size(), 1u);

    write_file(dir / "next.kestro-plan",
               R"({"format": "kestro-plan", "version": 1,
                   "paths": [{"motion": "reach", "positions": [[1, 1, 1, 1, 1, 1], [2, 2, 2, 2, 2, 2]]}]})");
    // The new file names only "reach", so only that motion's paths are replaced.
    planner->load_motion_plan(dir / "next.kestro-plan");
    ASSERT_EQ(planner->get_motion_plan("reach").size(), 1u);
    EXPECT_EQ(planner->get_motion_plan("reach")[0][1][0], 2.0);
    EXPECT_EQ(planner->get_motion_plan("jog").size(), 1u);  // other motions keep their paths

    // The first path is fine, the second is not: nothing of the file is taken.
    write_file(dir / "bad.kestro-plan",
               R"({"format": "kestro-plan", "version": 1,
                   "paths": [{"motion": "jog", "positions": [[3, 3], [4, 4]]},
                             {"motion": "reach", "positions": [[1, 1]]}]})");
    EXPECT_THROW(planner->load_motion_plan(dir / "bad.kestro-plan"), kestro::KestroError);
    EXPECT_EQ(planner->get_motion_plan("jog")[0][0].size(), 6u);
}

TEST(Planner, EmptyHandlesAreRefused) {
    // A null environment or a null robot is refused at construction.
    EXPECT_THROW(Planner(std::shared_ptr<kestro::Environment>()), kestro::KestroError);
    EXPECT_THROW(Planner(std::shared_ptr<kestro::Robot>(), 0.01), kestro::KestroError);
}

TEST(Planner, ProjectPlannerSharesItselfAndItsMotionsNameTheirRobots) {
    auto planner = Planner::load_from_project_file(KESTRO_TEST_DATA "/project");
    // shared_from_this returns the same pointer, so the loaded planner is owned by a shared_ptr.
    EXPECT_EQ(planner->shared_from_this(), planner);
    // get_motion returns a variant. motion_name accepts it directly, and an unknown name throws.
    const auto reach = planner->get_motion("reach");
    ASSERT_TRUE(std::holds_alternative<kestro::Motion>(reach));
    EXPECT_EQ(std::get<kestro::Motion>(reach).robot, planner->environment->get_robot("arm"));
    EXPECT_EQ(kestro::motion_name(planner->get_motion("handover")), "handover");
    EXPECT_THROW(planner->get_motion("nothing"), kestro::KestroError);
}
