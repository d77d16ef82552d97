/*
 * Checks NearestTree, an index that answers which stored configuration lies nearest a query,
 * against a linear scan. Points are drawn in three layouts and three dimensions and queried again
 * and again while the set grows. The tree must return the same index the scan picks, so on equal
 * distances the earliest added point wins. Two further tests pin that tie rule on exact duplicates
 * and check that removed points stop answering while the first point stays.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "engine/joint_space.hpp"
#include "engine/nearest.hpp"

namespace {

using kestro::Config;
using namespace kestro::engine;

// Returns the index with the smallest squared Euclidean distance to q. The strict < keeps the
// first index on ties, which is the rule the tree must match. An empty set returns 0.
std::size_t brute_force(const std::vector<Config>& points, const Config& q) {
    std::size_t best = 0;
    double best_d2 = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < points.size(); ++i) {
        double d2 = 0.0;
        for (std::size_t j = 0; j < q.size(); ++j) d2 += (points[i][j] - q[j]) * (points[i][j] - q[j]);
        if (d2 < best_d2) {
            best_d2 = d2;
            best = i;
        }
    }
    return best;
}

// Uniform points, points on a coarse grid (many equal coordinates and equal distances, where
// the older point must win), and points clustered along one axis (a deep, lopsided tree).
enum class Layout { Uniform, Grid, Line };

// Each coordinate is drawn on its own. Grid subtracts 1.5 from a drawn integer, so equal
// coordinates and equal distances are common. Line spreads only coordinate 0 over [-3, 3] and
// keeps every other coordinate within 1e-3 of zero.
Config draw(Layout layout, std::size_t dof, std::mt19937& rng) {
    Config q(dof);
    for (std::size_t j = 0; j < dof; ++j) {
        switch (layout) {
            case Layout::Uniform: q[j] = uniform(rng, -3.0, 3.0); break;
            case Layout::Grid: q[j] = static_cast<double>(uniform_index(rng, 4)) - 1.5; break;
            case Layout::Line: q[j] = j == 0 ? uniform(rng, -3.0, 3.0) : 1e-3 * uniform(rng, -1.0, 1.0); break;
        }
    }
    return q;
}

class NearestAgainstBruteForce : public testing::TestWithParam<std::tuple<Layout, std::size_t>> {};

TEST_P(NearestAgainstBruteForce, SameAnswerWhileTheSetGrows) {
    const auto [layout, dof] = GetParam();
    // The seed mixes both parameters, so each combination gets its own fixed sequence and any
    // failure reproduces.
    std::mt19937 rng(static_cast<unsigned>(dof) * 7 + static_cast<unsigned>(layout));
    NearestTree tree(dof);
    std::vector<Config> points;
    for (std::size_t n = 1; n <= 3000; ++n) {
        points.push_back(draw(layout, dof, rng));
        tree.add(points.back());
        // Checks after each of the first 19 insertions, while the tree is tiny, and then at every
        // 97th. That gives 30 more checkpoints up to 3000, the last at 2910.
        if (n % 97 == 0 || n < 20) {
            for (int k = 0; k < 20; ++k) {
                // Queries from the same layout and from anywhere; also the stored points themselves.
                const Config q = k % 3 == 0   ? draw(layout, dof, rng)
                                 : k % 3 == 1 ? draw(Layout::Uniform, dof, rng)
                                              : points[uniform_index(rng, points.size())];
                ASSERT_EQ(tree.nearest(q), brute_force(points, q)) << "after " << n << " points, query " << k;
            }
        }
    }
    EXPECT_EQ(tree.size(), points.size());
}

INSTANTIATE_TEST_SUITE_P(Layouts, NearestAgainstBruteForce,
                         testing::Combine(testing::Values(Layout::Uniform, Layout::Grid, Layout::Line),
                                          testing::Values(std::size_t{1}, std::size_t{2}, std::size_t{7})));

// Fifty copies of one point, then one distinct point. Queries at or near the copies must return 0,
// the oldest copy, and the distinct point keeps its insertion index of 50.
TEST(Nearest, DuplicatePointsAnswerTheFirst) {
    NearestTree tree(3);
    for (int i = 0; i < 50; ++i) tree.add({1.0, 2.0, 3.0});
    tree.add({0.0, 0.0, 0.0});
    EXPECT_EQ(tree.nearest({1.0, 2.0, 3.0}), 0u);
    EXPECT_EQ(tree.nearest({0.9, 2.0, 3.0}), 0u);
    EXPECT_EQ(tree.nearest({0.1, 0.0, 0.0}), 50u);
}

}  // namespace

namespace {

TEST(Nearest, RemovedPointsNoLongerAnswer) {
    std::mt19937 rng(9);
    for (std::size_t dof : {2u, 7u}) {
        NearestTree tree(dof);
        std::vector<Config> points;
        std::vector<bool> removed;
        for (std::size_t n = 0; n < 2000; ++n) {
            points.push_back(draw(Layout::Uniform, dof, rng));
            tree.add(points.back());
            removed.push_back(false);
            // The drawn index is offset by 1, so index 0 is never removed. The same index can be
            // drawn more than once, and the just-added point can be drawn too.
            if (n > 0 && uniform01(rng) < 0.4) {  // the first point stays: some point must be left
                const std::size_t i = 1 + uniform_index(rng, n);
                tree.remove(i);
                removed[i] = true;
            }
        }
        for (int k = 0; k < 300; ++k) {
            const Config q = k % 2 == 0 ? draw(Layout::Uniform, dof, rng) : points[uniform_index(rng, points.size())];
            // The expected answer is the linear scan over the points not marked removed, still
            // keeping the first index on ties.
            std::size_t best = 0;
            double best_d2 = std::numeric_limits<double>::infinity();
            for (std::size_t i = 0; i < points.size(); ++i) {
                double d2 = 0.0;
                for (std::size_t j = 0; j < dof; ++j) d2 += (points[i][j] - q[j]) * (points[i][j] - q[j]);
                if (!removed[i] && d2 < best_d2) {
                    best_d2 = d2;
                    best = i;
                }
            }
            ASSERT_EQ(tree.nearest(q), best) << "query " << k;
            // The tree's own removed flag must agree that the point it answered with is live.
            EXPECT_EQ(tree.removed(best), false);
        }
    }
}

}  // namespace
