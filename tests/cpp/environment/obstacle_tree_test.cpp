#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include <fcl/geometry/shape/sphere.h>

#include "environment/collision_model.hpp"
#include "environment/obstacle_tree.hpp"

namespace {

using Eigen::Vector3d;
using kestro::MarginObject;
using Tree = kestro::ObstacleTree<MarginObject>;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

std::unique_ptr<MarginObject> sphere_at(const Vector3d& at, double radius = 0.05) {
    Eigen::Isometry3d pose = Eigen::Isometry3d::Identity();
    pose.translation() = at;
    return std::make_unique<MarginObject>(kestro::collision::prepared(std::make_shared<fcl::Sphered>(radius)), pose,
                                          0.0);
}

void insert(Tree& tree, const MarginObject* object) { tree.insert(object, object->getAABB(), object->margin); }
void erase(Tree& tree, const MarginObject* object) { tree.erase(object, object->getAABB()); }

// What the walks meet from `query`: the verdict walk stops at `target`.
struct Walked {
    bool hit = false;
    std::set<const MarginObject*> verdict, measured;
    double best = inf;
};

Walked walk(const Tree& tree, const MarginObject& query, const MarginObject* target) {
    Walked walked;
    walked.hit = tree.any_within(query.getAABB(), 0.0, [&](const MarginObject& other) {
        walked.verdict.insert(&other);
        return &other == target;
    });
    tree.nearest(query.getAABB(), 0.0, walked.best, [&](const MarginObject& other) {
        walked.measured.insert(&other);
        return kestro::collision::distance_between(&query, &other);
    });
    return walked;
}

double nearest_by_hand(const MarginObject& query, const std::vector<const MarginObject*>& objects) {
    double best = inf;
    for (const MarginObject* object : objects) {
        best = std::min(best, kestro::collision::distance_between(&query, object));
    }
    return best;
}

// An object whose bound slipped through as NaN or infinite must not hide another that overlaps
// the query, from either walk, wherever the tree puts them: small trees (rebuilt whole), large
// ones grown one entry at a time, and trees that lost entries since.
TEST(ObstacleTree, ABadBoundHidesNothingWhateverTheOrder) {
    const std::unique_ptr<MarginObject> planted[] = {
        sphere_at({nan, nan, nan}),
        sphere_at({nan, 0.0, 0.0}),
        sphere_at({inf, 0.0, 0.0}),
        sphere_at({0.0, -inf, 0.0}),
    };
    const auto query = sphere_at(Vector3d::Zero());
    const auto far_query = sphere_at({40.0, 40.0, 40.0});
    const auto target = sphere_at({0.08, 0.0, 0.0});  // 2 cm into the query
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<std::unique_ptr<MarginObject>> crowd;
        const int count = std::uniform_int_distribution<int>(0, 200)(rng);
        while (static_cast<int>(crowd.size()) < count) {
            const Vector3d at(u(rng), u(rng), u(rng));
            if (at.norm() > 0.3) crowd.push_back(sphere_at(at, 0.02 + 0.03 * (u(rng) + 1.0)));
        }
        std::vector<const MarginObject*> order;
        for (const auto& object : crowd) order.push_back(object.get());
        order.push_back(target.get());
        for (const auto& object : planted) order.push_back(object.get());
        std::shuffle(order.begin(), order.end(), rng);
        Tree tree;
        for (const MarginObject* object : order) insert(tree, object);
        // Some trees lose part of their crowd again.
        std::vector<const MarginObject*> held = {target.get()};
        for (const auto& object : crowd) {
            if (trial % 3 == 0 && u(rng) < 0.0) erase(tree, object.get());
            else held.push_back(object.get());
        }
        ASSERT_EQ(tree.size(), held.size() + std::size(planted));

        const Walked near = walk(tree, *query, target.get());
        EXPECT_TRUE(near.hit) << "trial " << trial;
        EXPECT_TRUE(near.verdict.contains(target.get())) << "trial " << trial;
        EXPECT_EQ(near.best, nearest_by_hand(*query, held)) << "trial " << trial;
        EXPECT_LT(near.best, -0.019);

        // Far from everything, the planted entries are near all the same, and only they.
        const Walked far = walk(tree, *far_query, nullptr);
        EXPECT_FALSE(far.hit);
        std::set<const MarginObject*> expected;
        for (const auto& object : planted) expected.insert(object.get());
        EXPECT_EQ(far.verdict, expected) << "trial " << trial;
        for (const auto& object : planted) EXPECT_TRUE(far.measured.contains(object.get())) << "trial " << trial;
        EXPECT_EQ(far.best, nearest_by_hand(*far_query, held)) << "trial " << trial;

        // A query whose own box is NaN is near everything.
        const Walked lost = walk(tree, *planted[1], nullptr);
        EXPECT_EQ(lost.verdict.size(), tree.size()) << "trial " << trial;
        EXPECT_EQ(lost.measured.size(), tree.size()) << "trial " << trial;
    }
}

// Copies share the nodes a change does not touch: every copy kept along hundreds of inserts and
// erasures (sorted runs among them, which lean a tree to one side) still holds exactly what it
// held, and its nearest walk answers as measuring its objects one by one does.
TEST(ObstacleTree, CopiesKeepWhatTheyHeldThroughLaterChanges) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    std::vector<std::unique_ptr<MarginObject>> pool;
    for (int i = 0; i < 500; ++i) pool.push_back(sphere_at({u(rng), u(rng), u(rng)}, 0.03));
    for (int i = 0; i < 300; ++i) pool.push_back(sphere_at({-3.0 + 0.02 * i, 0.1, 0.0}, 0.01));  // a sorted run
    Tree tree;
    std::vector<const MarginObject*> held;
    std::size_t next = 0;
    std::vector<std::pair<Tree, std::vector<const MarginObject*>>> kept;
    for (int step = 0; next < pool.size() || !held.empty(); ++step) {
        const bool add = next < pool.size() && (held.size() < 40 || std::uniform_int_distribution<int>(0, 9)(rng) < 6);
        if (add) {
            insert(tree, pool[next].get());
            held.push_back(pool[next++].get());
        } else {
            const auto at = held.begin() + std::uniform_int_distribution<std::size_t>(0, held.size() - 1)(rng);
            erase(tree, *at);
            held.erase(at);
        }
        if (step % 50 == 0) kept.emplace_back(tree, held);
    }
    // Erasing what it does not hold changes nothing.
    const auto stranger = sphere_at(Vector3d::Zero());
    erase(tree, stranger.get());
    kept.emplace_back(tree, held);

    const auto query = sphere_at({0.3, -0.2, 0.1}, 0.05);
    for (const auto& [copy, objects] : kept) {
        ASSERT_EQ(copy.size(), objects.size());
        std::vector<const MarginObject*> met;
        copy.any_within(query->getAABB(), 100.0, [&](const MarginObject& object) {
            met.push_back(&object);
            return false;
        });
        std::sort(met.begin(), met.end());
        std::vector<const MarginObject*> expected = objects;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(met, expected);
        double best = inf;
        copy.nearest(query->getAABB(), 0.0, best, [&](const MarginObject& object) {
            return kestro::collision::distance_between(query.get(), &object);
        });
        EXPECT_EQ(best, nearest_by_hand(*query, objects));
    }
}

}  // namespace
