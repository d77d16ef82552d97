#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "environment/collision_model.hpp"
#include "kestro/environment/environment.hpp"
#include "kestro/robots/robot.hpp"
#include "kestro/robots/robots.hpp"
#include "robots/catalogue/catalogue.hpp"

namespace {

using kestro::Environment;
using kestro::RobotArm;
using kestro::catalogue::ArmModelRow;

constexpr double deg = std::numbers::pi / 180.0;

struct CatalogueArm : RobotArm {
    explicit CatalogueArm(const std::string& model) : RobotArm(model) {}
};

std::shared_ptr<RobotArm> make_arm(const std::string& name) {
    if (name.starts_with("ABBYuMiIRB14000")) return std::make_shared<CatalogueArm>(name);
    return std::dynamic_pointer_cast<RobotArm>(kestro::Robot::from_model(name));
}

// The share of seeded uniform positions within the limits that the environment finds in
// self-collision.
double self_collision_rate(const std::shared_ptr<RobotArm>& arm, int samples = 2000, float margin = 0.0f) {
    Environment environment(arm, margin);
    std::mt19937_64 engine(11);
    int hits = 0;
    std::vector<double> q(arm->degrees_of_freedom);
    for (int s = 0; s < samples; ++s) {
        for (std::size_t j = 0; j < q.size(); ++j) {
            q[j] = std::uniform_real_distribution<double>(arm->min_position[j], arm->max_position[j])(engine);
        }
        hits += environment.check_collision(q);
    }
    return static_cast<double>(hits) / samples;
}

// Per model, the share measured with the base columns the arms stand on (the plain two-apart rule
// gave 44-80 % for most arms). A drift either way means the geometry or the pairs changed.
const std::map<std::string, double> expected_rates = {
    {"ABBGoFaCRB1500010", 0.318}, {"ABBIRB1200590", 0.083},       {"ABBIRB1200770", 0.043},
    {"ABBIRB1300714", 0.065},     {"ABBIRB130010115", 0.149},     {"ABBIRB1600612", 0.173},
    {"ABBIRB260012185", 0.195},   {"ABBIRB460060205", 0.218},     {"ABBIRB5720125300", 0.057},
    {"ABBIRB6640185280", 0.081},  {"ABBIRB6700150320", 0.044},    {"ABBIRB6700155285", 0.081},
    {"FanucCRX30iA", 0.087},      {"FanucLR10iA10", 0.130},       {"FanucLRMate200iD7L", 0.083},
    {"FanucM20iB25", 0.230},      {"FanucM20iD25", 0.222},        {"FanucM710iC45M", 0.216},
    {"FanucM710iC50", 0.271},     {"FlexivRizon4", 0.089},        {"FlexivRizon4S", 0.089},
    {"FlexivRizon10", 0.018},     {"FlexivRizon10S", 0.018},      {"FrankaPanda", 0.093},
    {"KinovaGen37DoF", 0.008},    {"KukaIiwa7", 0.001},           {"KukaKR6R700sixx", 0.186},
    {"KukaKR70R2100", 0.207},     {"MecademicMeca500", 0.017},    {"UfactoryXArm7", 0.132},
    {"UniversalUR5e", 0.215},     {"UniversalUR10", 0.192},       {"UniversalUR10e", 0.192},
    {"UniversalUR20", 0.197},     {"YaskawaGP12", 0.197},         {"YaskawaGP50", 0.255},
    {"YaskawaGP180", 0.051},      {"YaskawaGP180120", 0.114},     {"YaskawaHC10", 0.069},
    {"YaskawaHC20", 0.124},       {"ABBYuMiIRB14000Left", 0.126}, {"ABBYuMiIRB14000Right", 0.126},
};

TEST(SelfCollision, RandomPositionsCollideAtPlausibleRatesForEveryArm) {
    ASSERT_EQ(expected_rates.size(), kestro::catalogue::rows().size());
    for (const ArmModelRow& row : kestro::catalogue::rows()) {
        const std::string name(row.name);
        SCOPED_TRACE(name);
        const auto arm = make_arm(name);
        const double rate = self_collision_rate(arm);
        EXPECT_NEAR(rate, expected_rates.at(name), 0.03);
        EXPECT_LE(rate, 0.35);
        // The environment's margin keeps robots clear of the rest, not of themselves.
        EXPECT_EQ(self_collision_rate(arm, 2000, 0.05f), rate);
    }
}

// Real contacts, found by hand: the hand folded into the base or the upper arm, and an elbow
// folded back so that the wrist reaches the shoulder.
TEST(SelfCollision, RealFoldsAreStillFound) {
    struct Case {
        const char* model;
        std::vector<double> degrees;
        const char* what;
    };
    const Case cases[] = {
        {"FrankaPanda", {55, 90, 10, -160, 0, 70, 90}, "hand into the base"},
        {"FrankaPanda", {35, -15, 145, -175, 30, 35, 130}, "hand into the upper arm"},
        {"UniversalUR10e", {230, 355, 175, 240, 145, -300}, "wrist into the base"},
        {"UniversalUR10e", {-160, 305, -155, -145, -255, -40}, "wrist into the upper arm"},
        {"ABBIRB1600612", {125, -70, -220, -80, -90, -175}, "elbow folded back, flange into the base"},
        {"KukaIiwa7", {120, -120, 0, 110, -150, 75, 125}, "hand into the base"},
        {"FanucCRX30iA", {160, -180, 260, 95, 65, 40}, "elbow folded back, flange into the upper arm"},
        {"YaskawaGP12", {90, -20, -105, 135, 95, 415}, "flange into the upper arm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + ": " + c.what);
        const auto arm = make_arm(c.model);
        std::vector<double> q;
        for (double d : c.degrees) q.push_back(d * deg);
        Environment environment(arm);
        EXPECT_TRUE(environment.check_collision(q));
        EXPECT_FALSE(environment.check_collision(arm->default_position));
    }
}

// The pairs of links a lone arm leaves unchecked besides neighbours, lower link first.
std::vector<std::pair<std::size_t, std::size_t>> allowed_pairs(const std::shared_ptr<RobotArm>& arm) {
    kestro::CollisionModel model;
    model.set_robot(arm, "update_robot");
    const kestro::ArmSnapshot& snapshot = model.robot(arm.get(), "update_robot").arms.at(0);
    std::vector<std::pair<std::size_t, std::size_t>> checked, allowed;
    for (const auto& [i, j] : snapshot.self_pairs) {
        const std::size_t a = snapshot.pieces[i].link, b = snapshot.pieces[j].link;
        checked.emplace_back(std::min(a, b), std::max(a, b));
    }
    const std::size_t links = arm->link_obstacles.size();
    for (std::size_t a = 0; a < links; ++a) {
        for (std::size_t b = a + 2; b < links; ++b) {
            if (std::ranges::find(checked, std::make_pair(a, b)) == checked.end()) allowed.emplace_back(a, b);
        }
    }
    return allowed;
}

// The allowed pairs follow from the chain and the link pieces: links two apart through a link
// shorter than they are thick, and pieces that touch at the default position.
TEST(SelfCollision, AllowedContactsComeFromTheGeometry) {
    // Through link 1 (joints 1 and 2 meet), link 3 (the 0.0825 m elbow), link 5 (the wrist) and
    // link 6 (the 0.088 m offset of the last axis).
    const std::vector<std::pair<std::size_t, std::size_t>> panda_pairs = {{0, 2}, {2, 4}, {4, 6}, {5, 7}};
    EXPECT_EQ(allowed_pairs(make_arm("FrankaPanda")), panda_pairs);
    // Not through the UR10e's long shoulder link: base and upper arm can meet.
    const auto ur = allowed_pairs(make_arm("UniversalUR10e"));
    EXPECT_EQ(std::ranges::count(ur, std::make_pair(std::size_t{0}, std::size_t{2})), 0);

    // The same pieces as boxes: their thinnest half side plays the capsule's radius.
    auto boxed = make_arm("FrankaPanda");
    for (kestro::Obstacle& link : boxed->link_obstacles) {
        const auto capsule = std::get<kestro::Capsule>(link.collision);
        link.collision = kestro::Box{2 * capsule.radius, 2 * capsule.radius, capsule.length + 2 * capsule.radius};
    }
    EXPECT_EQ(allowed_pairs(boxed), panda_pairs);

    // A sphere on link 6 big enough to reach link 3 at the default position: they touch by design.
    auto touching = make_arm("KukaIiwa7");
    EXPECT_EQ(std::ranges::count(allowed_pairs(touching), std::make_pair(std::size_t{3}, std::size_t{6})), 0);
    touching->link_obstacles[6].collision = kestro::Sphere{0.6f};
    EXPECT_EQ(std::ranges::count(allowed_pairs(touching), std::make_pair(std::size_t{3}, std::size_t{6})), 1);
}

// Limits play no part in the allowed pairs: a position free within the model's limits stays free
// when the limits widen, and the pairs stay the same.
TEST(SelfCollision, WideningLimitsNeverAddsCollisions) {
    for (const char* model : {"FrankaPanda", "UniversalUR5e", "ABBIRB1200590", "KukaIiwa7"}) {
        SCOPED_TRACE(model);
        const auto arm = make_arm(model);
        const auto pairs = allowed_pairs(arm);
        std::vector<std::vector<double>> free;
        {
            Environment environment(arm);
            std::mt19937_64 engine(5);
            std::vector<double> q(arm->degrees_of_freedom);
            for (int s = 0; s < 300; ++s) {
                for (std::size_t j = 0; j < q.size(); ++j) {
                    q[j] = std::uniform_real_distribution<double>(arm->min_position[j], arm->max_position[j])(engine);
                }
                if (!environment.check_collision(q)) free.push_back(q);
            }
        }
        ASSERT_GT(free.size(), 100u);
        for (const double widen : {0.01, 1.0}) {
            const auto wide = make_arm(model);
            for (double& v : wide->min_position) v -= widen;
            for (double& v : wide->max_position) v += widen;
            EXPECT_EQ(allowed_pairs(wide), pairs);
            Environment environment(wide);
            const auto hits =
                std::ranges::count_if(free, [&](const auto& q) { return environment.check_collision(q); });
            EXPECT_EQ(hits, 0) << "widened by " << widen;
        }
    }
}

}  // namespace
