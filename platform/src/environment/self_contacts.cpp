#include "environment/collision_model.hpp"

#include <algorithm>

#include "kinematics/chain_motion.hpp"

namespace kestro {

using namespace collision;

namespace {

// The world pose of every piece of the robot at its arms' default positions, in the order of
// the placed objects.
std::vector<MarginObject> placed_at_default(const RobotSnapshot& robot) {
    std::vector<MarginObject> objects;
    for (const ArmSnapshot& arm : robot.arms) {
        std::vector<Eigen::Isometry3d> links;
        Frame::Transform pose = arm.base;
        links.emplace_back(pose.matrix());
        std::size_t dof = 0;
        for (const ChainJoint& joint : arm.joints) {
            detail::apply_joint(pose, joint, joint.type == JointType::Fixed ? 0.0 : arm.default_position[dof++]);
            links.emplace_back(pose.matrix());
        }
        for (const ArmSnapshot::LinkPiece& piece : arm.pieces) {
            objects.emplace_back(piece.geometry, links[piece.link] * piece.offset, piece.margin);
        }
    }
    return objects;
}

// Half the smallest extent of a piece's box: a capsule's or a cylinder's radius, a box's thinnest
// half side, a mesh's likewise. [m]
double thickness(const ArmSnapshot::LinkPiece& piece) {
    const fcl::AABBd& box = piece.geometry->aabb_local;
    return 0.5 * std::min({box.width(), box.height(), box.depth()});
}

// Per link of an arm, the thickest of its link pieces (see `thickness`). [m]
std::vector<double> link_thickness(const ArmSnapshot& arm) {
    std::vector<double> thickest(arm.joints.size() + 1, 0.0);
    for (std::size_t k = 0; k < arm.link_pieces; ++k) {
        const std::size_t link = arm.pieces[k].link;
        if (link < thickest.size()) thickest[link] = std::max(thickest[link], thickness(arm.pieces[k]));
    }
    return thickest;
}

// Links two apart through a link shorter than their pieces are thick overlap around that link in
// any simple model of them, while the real parts are shaped to pass each other: such pairs say
// nothing. Chain lengths and piece sizes alone decide, never the limits.
bool through_short_link(const ArmSnapshot& arm, const std::vector<double>& thickest, std::size_t lower,
                        std::size_t upper) {
    if (upper != lower + 2) return false;
    // Link lower + 1 runs from joint `lower` to joint `lower + 1`.
    return arm.joints[lower + 1].origin.translation().norm() < thickest[lower] + thickest[upper];
}

// The arm's pieces grouped by link, each group in the pieces' order, so that pieces of one link
// or of neighbouring links, which are never checked against each other, cost nothing to skip.
std::vector<std::vector<std::size_t>> pieces_by_link(const ArmSnapshot& arm) {
    std::size_t links = 0;
    for (const ArmSnapshot::LinkPiece& piece : arm.pieces) links = std::max(links, piece.link + 1);
    std::vector<std::vector<std::size_t>> groups(links);
    for (std::size_t k = 0; k < arm.pieces.size(); ++k) groups[arm.pieces[k].link].push_back(k);
    return groups;
}

}  // namespace

void set_self_pairs(RobotSnapshot& robot) {
    const std::vector<MarginObject> home = placed_at_default(robot);
    std::vector<std::size_t> first;
    for (std::size_t a = 0, n = 0; a < robot.arms.size(); n += robot.arms[a++].pieces.size()) first.push_back(n);
    // Link pieces that touch at the default position touch by design (a link's parts reach into
    // its neighbour's); the end effector and the item are the user's and stay checked. Between two
    // arms only a base link (the torso both stand on) counts: moving links of two arms touching at
    // home are a default position to fix, not a contact to ignore.
    const auto touching_at_home = [&](std::size_t a, std::size_t i, std::size_t b, std::size_t j) {
        if (i >= robot.arms[a].link_pieces || j >= robot.arms[b].link_pieces) return false;
        if (a != b && robot.arms[a].pieces[i].link != 0 && robot.arms[b].pieces[j].link != 0) return false;
        const MarginObject& p = home[first[a] + i];
        const MarginObject& q = home[first[b] + j];
        return too_close(&p, &q, p.margin + q.margin);
    };
    robot.cross_pairs.clear();
    for (std::size_t a = 0; a < robot.arms.size(); ++a) {
        ArmSnapshot& arm = robot.arms[a];
        arm.self_pairs.clear();
        const std::vector<double> thickest = link_thickness(arm);
        const auto groups = pieces_by_link(arm);
        for (std::size_t li = 0; li < groups.size(); ++li) {
            for (std::size_t lj = li + 2; lj < groups.size(); ++lj) {
                const bool short_link = through_short_link(arm, thickest, li, lj);
                for (const std::size_t x : groups[li]) {
                    for (const std::size_t y : groups[lj]) {
                        const std::size_t i = std::min(x, y), j = std::max(x, y);
                        if (touching_at_home(a, i, a, j) || (j < arm.link_pieces && short_link)) continue;
                        arm.self_pairs.emplace_back(i, j);
                    }
                }
            }
        }
        // In the pieces' order, as the checks have always met them.
        std::sort(arm.self_pairs.begin(), arm.self_pairs.end());
        for (std::size_t b = a + 1; b < robot.arms.size(); ++b) {
            const ArmSnapshot& other = robot.arms[b];
            for (std::size_t i = 0; i < arm.pieces.size(); ++i) {
                for (std::size_t j = 0; j < other.pieces.size(); ++j) {
                    // Base links stand still against each other.
                    if (arm.pieces[i].link == 0 && other.pieces[j].link == 0) continue;
                    if (touching_at_home(a, i, b, j)) continue;
                    robot.cross_pairs.emplace_back(first[a] + i, first[b] + j);
                }
            }
        }
    }
}

}  // namespace kestro
