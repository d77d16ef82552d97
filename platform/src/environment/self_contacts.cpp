#include "environment/collision_model.hpp"

#include <cmath>
#include <map>
#include <mutex>
#include <numbers>
#include <random>

#include <fcl/geometry/shape/capsule.h>

#include "kinematics/chain_motion.hpp"
#include "robots/catalogue_arm.hpp"

namespace kestro {

using namespace collision;

namespace {

// Samples of the joint space, and the share of them in contact, that make a pair "always touching".
constexpr int contact_samples = 2000;
constexpr double always_touching = 0.95;

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> allowed_link_contacts(const catalogue::ArmModelRow& row) {
    const std::size_t dof = row.dof, links = dof + 1;
    std::vector<ChainJoint> joints(dof);
    for (std::size_t i = 0; i < dof; ++i) {
        const catalogue::JointRow& j = row.joints[i];
        joints[i].origin = Frame::from_euler(j.xyz[0], j.xyz[1], j.xyz[2], j.rpy[0], j.rpy[1], j.rpy[2]);
        joints[i].axis = Eigen::Vector3d(j.axis[0], j.axis[1], j.axis[2]).normalized();
        joints[i].type = JointType::Revolute;
    }
    std::vector<Geometry> capsules;
    std::vector<Eigen::Isometry3d> offsets;
    for (std::size_t link = 0; link < links; ++link) {
        const Obstacle capsule = link_capsule(row.links[link], "");
        const auto& shape = std::get<Capsule>(capsule.collision);
        capsules.push_back(prepared(std::make_shared<fcl::Capsuled>(shape.radius, shape.length)));
        offsets.emplace_back(capsule.origin.matrix());
    }
    std::vector<int> hits(links * links, 0);
    std::mt19937_64 engine(20240607);
    std::vector<MarginObject> placed;
    for (int sample = 0; sample < contact_samples; ++sample) {
        Frame::Transform pose = Frame::Transform::Identity();
        placed.clear();
        placed.emplace_back(capsules[0], offsets[0], 0.0);
        for (std::size_t i = 0; i < dof; ++i) {
            const double pi = std::numbers::pi;
            std::uniform_real_distribution<double> within(row.joints[i].min_deg * pi / 180, row.joints[i].max_deg * pi / 180);
            detail::apply_joint(pose, joints[i], within(engine));
            placed.emplace_back(capsules[i + 1], Eigen::Isometry3d(pose.matrix()) * offsets[i + 1], 0.0);
        }
        for (std::size_t a = 0; a < links; ++a) {
            for (std::size_t b = a + 2; b < links; ++b) {
                hits[a * links + b] += too_close(&placed[a], &placed[b], 0.0);
            }
        }
    }
    std::vector<std::pair<std::size_t, std::size_t>> allowed;
    for (std::size_t a = 0; a < links; ++a) {
        for (std::size_t b = a + 2; b < links; ++b) {
            bool through_short_link = false;
            if (b == a + 2) {
                const double* next = row.joints[a + 1].xyz;  // the far joint of the link between
                const double length = std::sqrt(next[0] * next[0] + next[1] * next[1] + next[2] * next[2]);
                through_short_link = length < row.links[a].radius + row.links[b].radius;
            }
            if (through_short_link || hits[a * links + b] >= always_touching * contact_samples) allowed.emplace_back(a, b);
        }
    }
    return allowed;
}

const std::vector<std::pair<std::size_t, std::size_t>>& cached_allowed_contacts(const catalogue::ArmModelRow& row) {
    static std::mutex mutex;
    static std::map<const catalogue::ArmModelRow*, std::vector<std::pair<std::size_t, std::size_t>>> cache;
    const std::lock_guard lock(mutex);
    auto found = cache.find(&row);
    if (found == cache.end()) found = cache.emplace(&row, allowed_link_contacts(row)).first;
    return found->second;
}

}  // namespace kestro
