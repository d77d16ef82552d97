/*
 * Scene registers obstacles and two robots in a CollisionModel and keeps its own flat list of
 * every obstacle piece. pairs() places the queried robot by forward kinematics and measures each
 * pair it must keep apart, recording the gap, the margins and how far the step can close the gap.
 * collides, fraction and clearance turn those pairs into the answers the test compares with
 * in_collision, free_fraction and clearance. The comparison runs over three scenes: a hand and
 * item, two arms, and a crowd.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "environment/collision_model.hpp"
#include "kestro/robots/robots.hpp"
#include "kinematics/chain_motion.hpp"

// The collision model's answers against the plainest computation of the same thing: every pair
// of pieces the robot must keep apart, measured one by one with `distance_between`, with no
// broad phase, no bounds and no pruning, in a cluttered scene of every kind of obstacle.
namespace {

using namespace kestro;
using Eigen::Vector3d;

// q holds the movable joints of the arms back to back; fixed joints take no entry. links[0] is the
// arm's base and links[i + 1] is the pose after joint i, so piece.link indexes this list.
std::vector<MarginObject> placed(const RobotSnapshot& robot, const std::vector<double>& q) {
    std::vector<MarginObject> objects;
    std::size_t offset = 0;
    for (const ArmSnapshot& arm : robot.arms) {
        std::vector<Eigen::Isometry3d> links;
        Frame::Transform pose = arm.base;
        links.emplace_back(pose.matrix());
        for (const ChainJoint& joint : arm.joints) {
            detail::apply_joint(pose, joint, joint.type == JointType::Fixed ? 0.0 : q[offset++]);
            links.emplace_back(pose.matrix());
        }
        for (const auto& piece : arm.pieces)
            objects.emplace_back(piece.geometry, links[piece.link] * piece.offset, piece.margin);
    }
    return objects;
}

// gap + limit recovers the raw distance between the two pieces.
struct Pair {
    double gap;    // distance less every margin that applies
    double limit;  // the margins, as a collision test compares the distance with them
    double bound;  // how much closer the step can bring the pair
};

struct Scene {
    std::vector<std::shared_ptr<Obstacle>> obstacles;
    std::vector<MarginObject> objects;  // the obstacles' pieces, a point set's points as spheres
    std::shared_ptr<Robot> robot, other;
    CollisionModel model;
    double margin = 0.01;  // the environment's

    Scene(std::shared_ptr<Robot> queried, std::shared_ptr<Robot> bystander, int crowd, std::mt19937& rng)
        : robot(std::move(queried)), other(std::move(bystander)) {
        std::uniform_real_distribution<double> u(0.0, 1.0);
        const auto add = [&](Obstacle obstacle) {
            obstacles.push_back(std::make_shared<Obstacle>(std::move(obstacle)));
        };
        const auto spot = [&] {
            // A ring around the base: 0.3 to 0.75 m out, at any angle up to 6.2 rad, and 0.05 to
            // 0.9 m up.
            const double r = 0.3 + 0.45 * u(rng), a = 6.2 * u(rng);
            return Frame::from_translation(r * std::cos(a), r * std::sin(a), 0.05 + 0.85 * u(rng));
        };
        // A table slab whose top sits 1 mm below z = 0: half its 4 cm thickness is 0.02, and
        // -0.021 + 0.02 = -0.001.
        add(Obstacle(Box{1.2f, 1.6f, 0.04f}, Frame::from_translation(0.45, 0.0, -0.021)));
        for (int i = 0; i < 8; ++i) {
            const auto s = [&] { return static_cast<float>(0.06 + 0.1 * u(rng)); };
            // Turned boxes too, whose world boxes are looser than the boxes themselves.
            const Frame at = spot() * Frame::from_euler(0, 0, 0, u(rng), u(rng), u(rng));
            // Boxes 0, 3 and 6 carry a 2 cm safety margin of their own.
            add(Obstacle(Box{s(), s(), s()}, at, "000000", i % 3 == 0 ? 0.02f : 0.0f));
        }
        for (int i = 0; i < 5; ++i) add(Obstacle(Sphere{static_cast<float>(0.04 + 0.04 * u(rng))}, spot()));
        add(Obstacle(Capsule{0.03f, 0.3f}, spot() * Frame::from_euler(0, 0, 0, 1.0, 0.3, 0.0), "000000", 0.01f));
        add(Obstacle(Cylinder{0.05f, 0.2f}, spot() * Frame::from_euler(0, 0, 0, 0.2, 1.1, 0.0)));
        add(Obstacle(Convex({{0.05f, 0, 0}, {-0.03f, 0.04f, 0}, {-0.03f, -0.04f, 0}, {0, 0, 0.08f}},
                            {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {2, 0, 3}}),
                     spot()));
        PointCloud cloud;
        cloud.resolution = 0.02;
        for (int i = 0; i < 150; ++i) {
            // 150 points in a 0.2 by 0.3 patch lying flat in the cloud's frame.
            cloud.points.push_back({static_cast<float>(0.2 * u(rng)), static_cast<float>(0.3 * u(rng)), 0.0f});
        }
        add(Obstacle(cloud, spot(), "000000", 0.005f));
        // An obstacle taken out of collision checking must stay out.
        Obstacle ghost(Sphere{0.2f}, Frame::from_translation(0.4, 0.0, 0.4));
        ghost.for_collision = false;
        add(ghost);
        // Many small pieces make a deep tree of obstacles.
        for (int i = 0; i < crowd; ++i) {
            const float size = static_cast<float>(0.01 + 0.03 * u(rng));
            if (i % 2 == 0) add(Obstacle(Sphere{size}, spot()));
            else add(Obstacle(Box{size, 2 * size, size}, spot() * Frame::from_euler(0, 0, 0, u(rng), u(rng), 0.0)));
        }

        MeshCache meshes;
        for (const auto& obstacle : obstacles) {
            // The model gets every obstacle, the ghost included, while the reference list below
            // skips it, so any effect of the ghost shows as a mismatch.
            model.set_obstacle(obstacle, "test");
            if (!obstacle->for_collision) continue;
            const Eigen::Isometry3d origin(obstacle->origin.matrix());
            std::vector<Vector3d> points;
            double radius = 0.0;
            // A point cloud is measured as one sphere per point, at the radius point_set_points
            // reports, each sphere carrying the obstacle's margin.
            if (point_set_points(obstacle->collision, points, radius, obstacle->name, "test")) {
                const Geometry sphere = collision::prepared(std::make_shared<fcl::Sphered>(radius));
                for (const Vector3d& p : points) {
                    objects.emplace_back(sphere, Eigen::Isometry3d(Eigen::Translation3d(origin * p)),
                                         obstacle->safety_margin);
                }
                continue;
            }
            for (const Piece& piece : make_pieces(obstacle->collision, meshes, obstacle->name, "test")) {
                objects.emplace_back(piece.geometry, origin * piece.offset, obstacle->safety_margin);
            }
        }
        model.set_robot(robot, "test");
        model.set_robot(other, "test");
        // The bystander gets a random standing pose, which pairs() uses when no other pose is
        // given.
        model.set_joint_position(other.get(), random_position(*other, rng), "test");
    }

    // Each joint is uniform within its limits, clipped to ±2.8 rad.
    std::vector<double> random_position(Robot& r, std::mt19937& rng) const {
        const RobotSnapshot& s = model.robot(&r, "test");
        std::vector<double> q;
        for (std::size_t j = 0; j < s.dof; ++j) {
            q.push_back(std::uniform_real_distribution<double>(std::max(s.min_position[j], -2.8),
                                                               std::min(s.max_position[j], 2.8))(rng));
        }
        return q;
    }

    // Every pair the robot at q must keep apart, the other robot at `other_q` (or where it stands).
    std::vector<Pair> pairs(const std::vector<double>& q, const std::vector<double>& step,
                            const std::vector<double>* other_q) const {
        const RobotSnapshot& s = model.robot(robot.get(), "test");
        const std::vector<MarginObject> pieces = placed(s, q);
        // Per piece, how far its points can move through the joints from each of its arm's joints on.
        std::vector<std::vector<double>> swept;
        std::vector<const ArmSnapshot*> arm_of;
        std::vector<std::size_t> first;
        std::size_t offset = 0;
        for (const ArmSnapshot& arm : s.arms) {
            first.push_back(swept.size());
            for (const auto& piece : arm.pieces) {
                // out[d] sums reach times |step| over joints d onwards, with out[dof] = 0.
                // Example: reach {0.5, 0.2} and step {0.1, -0.3} give out[1] = 0.06 and out[0] =
                // 0.11. A zero on either side gives zero outright, so an infinite factor never
                // meets a zero and makes NaN.
                std::vector<double> out(arm.dof + 1, 0.0);
                for (std::size_t d = arm.dof; d-- > 0;) {
                    const double move = step[offset + d] == 0.0 || piece.reach[d] == 0.0
                                            ? 0.0
                                            : piece.reach[d] * std::abs(step[offset + d]);
                    out[d] = out[d + 1] + move;
                }
                swept.push_back(out);
                arm_of.push_back(&arm);
            }
            offset += arm.dof;
        }
        // Maps a flat piece index to its link, through the index of its arm's first piece.
        const auto link = [&](std::size_t k) {
            const ArmSnapshot& arm = *arm_of[k];
            return arm.pieces[k - first[static_cast<std::size_t>(&arm - s.arms.data())]].link;
        };
        std::vector<Pair> out;
        const auto add = [&](const MarginObject& a, const MarginObject& b, double margins, double bound) {
            const double d = collision::distance_between(&a, &b);
            out.push_back({d - margins, margins, bound});
        };
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            // Pieces on link 0, the base, are not paired with obstacles.
            if (link(k) == 0) continue;
            for (const MarginObject& o : objects) add(pieces[k], o, margin + pieces[k].margin + o.margin, swept[k][0]);
        }
        for (std::size_t a = 0; a < s.arms.size(); ++a) {
            for (const auto& [i, j] : s.arms[a].self_pairs) {
                // lo is the piece on the lower link. Joints before that link move both pieces
                // rigidly together, so only the joints from dofs_before[link(lo)] onwards, as
                // swept by the higher piece, can close the gap.
                const std::size_t lo = link(first[a] + i) < link(first[a] + j) ? first[a] + i : first[a] + j;
                const std::size_t hi = lo == first[a] + i ? first[a] + j : first[a] + i;
                const double bound = swept[hi][s.arms[a].dofs_before[link(lo)]];
                // Self pairs add only the pieces' margins, not the environment's.
                add(pieces[first[a] + i], pieces[first[a] + j],
                    pieces[first[a] + i].margin + pieces[first[a] + j].margin, bound);
            }
        }
        for (const auto& [i, j] : s.cross_pairs) {
            // Pieces of different arms can both move, so their whole sweeps add.
            add(pieces[i], pieces[j], pieces[i].margin + pieces[j].margin, swept[i][0] + swept[j][0]);
        }
        const RobotSnapshot& o = model.robot(other.get(), "test");
        const std::vector<MarginObject> theirs = placed(o, other_q != nullptr ? *other_q : o.position);
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            for (std::size_t j = 0; j < theirs.size(); ++j) {
                // A pair is skipped only when both pieces are on base links. The bound holds only
                // this robot's sweep, since the bystander does not move during the step.
                if (link(k) == 0 && o.placed_links[j] == 0) continue;
                add(pieces[k], theirs[j], margin + pieces[k].margin + theirs[j].margin, swept[k][0]);
            }
        }
        return out;
    }
};

// The pair collides when its raw distance falls below its margins, or below contact_tolerance when
// the margins are smaller, so touching collides.
bool collides(const std::vector<Pair>& pairs) {
    return std::any_of(pairs.begin(), pairs.end(),
                       [](const Pair& p) { return p.gap + p.limit < std::max(p.limit, collision::contact_tolerance); });
}

double fraction(const std::vector<Pair>& pairs, double tolerance) {
    double f = 1.0;
    for (const Pair& p : pairs) {
        // A gap that is not above the tolerance, NaN included, leaves no free fraction.
        if (!(p.gap > tolerance)) return 0.0;
        // Example: gap 0.05, tolerance 1e-5 and bound 0.1 give about 0.4999. Pairs that cannot
        // move do not limit the fraction, which therefore stays at most 1.
        if (p.bound > 0.0) f = std::min(f, (p.gap - tolerance) / p.bound);
    }
    return f;
}

// Infinite when there are no pairs.
double clearance(const std::vector<Pair>& pairs) {
    double best = std::numeric_limits<double>::infinity();
    for (const Pair& p : pairs) best = std::min(best, p.gap);
    return best;
}

std::shared_ptr<Robot> panda_with_hand_and_item() {
    auto panda = std::make_shared<robots::FrankaPanda>();
    panda->set_end_effector(Obstacle(Box{0.206f, 0.056f, 0.114f}, Frame::from_translation(0, 0, 0.057)));
    panda->set_item(Obstacle(Sphere{0.03f}, Frame::from_translation(0, 0, 0.03), "000000", 0.005f));
    return panda;
}

// Two Pandas 0.7 m apart along y, joined as one DualArm so that cross pairs between the arms
// arise.
std::shared_ptr<Robot> two_pandas() {
    auto left = std::make_shared<robots::FrankaPanda>(), right = std::make_shared<robots::FrankaPanda>();
    left->set_base(Frame::from_translation(0.0, 0.35, 0.0), Frame::Identity());
    right->set_base(Frame::from_translation(0.0, -0.35, 0.0), Frame::Identity());
    right->set_end_effector(Obstacle(Capsule{0.04f, 0.1f}, Frame::from_translation(0, 0, 0.09)));
    return std::make_shared<robots::DualArm>(left, right);
}

std::shared_ptr<Robot> bystander() {
    auto ur = std::make_shared<robots::UniversalUR5e>();
    // The UR5e stands at y = 0.75, reaching into the space around the left Panda.
    ur->set_base(Frame::from_translation(0.1, 0.75, 0.0), Frame::Identity());
    return ur;
}

class QueryReference : public ::testing::TestWithParam<int> {};

// Thousands of random states and steps: every verdict, fraction and clearance as the pairs give
// them, whether the state is free, colliding or grazing and the step small or large.
TEST_P(QueryReference, AnswersAsEveryPairMeasuredInTurn) {
    std::mt19937 rng(17 + GetParam());
    // Parameter 1 picks the dual arm, and parameter 2 adds 150 small obstacles to the
    // hand-and-item Panda.
    Scene scene(GetParam() == 1 ? two_pandas() : panda_with_hand_and_item(), bystander(), GetParam() == 2 ? 150 : 0,
                rng);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    constexpr double tolerance = 1e-5;
    int free = 0, partial = 0, colliding = 0;
    for (int n = 0; n < 1500; ++n) {
        const std::vector<double> q = scene.random_position(*scene.robot, rng);
        // Steps of every size, some moving one joint only, and none at all.
        std::vector<double> step(q.size(), 0.0);
        // Log-uniform between 1e-3 and 1.
        const double size = std::pow(10.0, -3.0 + 3.0 * u(rng));
        // n % 5 == 1 moves one joint, n % 5 == 2 leaves the step zero, and the rest move every
        // joint by up to ±size.
        if (n % 5 == 1) step[static_cast<std::size_t>(u(rng) * static_cast<double>(q.size()))] = size;
        else if (n % 5 != 2)
            for (double& s : step) s = size * (2.0 * u(rng) - 1.0);
        const bool moved = n % 2 == 0;  // the other robot placed by the query, not where it stands
        const std::vector<double> other_q = scene.random_position(*scene.other, rng);

        // free_fraction and clearance take no pose for the other robot, so they are compared with
        // pairs that hold the bystander where it stands.
        const std::vector<Pair> at_rest = scene.pairs(q, step, nullptr);
        const double expected = fraction(at_rest, tolerance);
        const double got = scene.model.free_fraction(scene.robot.get(), q, step, scene.margin, tolerance);
        ASSERT_NEAR(got, expected, 1e-12) << "state " << n;
        // Below zero a clearance tells a collision, not its depth: any overlapping pair may give it.
        const double least = clearance(at_rest),
                     got_clearance = scene.model.clearance(scene.robot.get(), q, scene.margin);
        if (least >= 0.0) ASSERT_NEAR(got_clearance, least, 1e-12) << "state " << n;
        else ASSERT_TRUE(got_clearance < 0.0 && got_clearance >= least - 1e-12) << "state " << n;
        const std::vector<Pair> with = moved ? scene.pairs(q, step, &other_q) : at_rest;
        const RobotPosition others[] = {{scene.other, other_q}};
        // An empty span leaves the bystander at its standing pose, matching at_rest.
        ASSERT_EQ(scene.model.in_collision(scene.robot.get(), q,
                                           moved ? std::span<const RobotPosition>(others)
                                                 : std::span<const RobotPosition>(),
                                           scene.margin, "test"),
                  collides(with))
            << "state " << n;
        colliding += collides(at_rest);
        free += expected == 1.0;
        partial += expected > 0.0 && expected < 1.0;
    }
    // The draws reach every regime, or the comparison would prove little.
    EXPECT_GT(colliding, 100);
    EXPECT_GT(free, 50);
    EXPECT_GT(partial, 50);
}

// Names each instance after its scene, so a failure tells which scene it came from.
INSTANTIATE_TEST_SUITE_P(Scenes, QueryReference, ::testing::Values(0, 1, 2), [](const auto& info) {
    return info.param == 0 ? "PandaWithHand" : info.param == 1 ? "DualArm" : "PandaInACrowd";
});

}  // namespace
