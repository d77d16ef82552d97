#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <Eigen/SVD>

#include "environment/exact_distance.hpp"
#include "kestro/robots/robot.hpp"
#include "kestro/robots/robots.hpp"
#include "robots/catalogue/catalogue.hpp"

namespace {

using kestro::Frame;
using kestro::RobotArm;
using kestro::catalogue::ArmModelRow;

// The YuMi's arms have no class of their own here: the catalogue constructor builds them.
struct CatalogueArm : RobotArm {
    explicit CatalogueArm(const std::string& model) : RobotArm(model) {}
};

const std::vector<std::string> registered_models = {
#define KESTRO_MODEL_NAME(Name) #Name,
    KESTRO_ARM_MODELS(KESTRO_MODEL_NAME)
#undef KESTRO_MODEL_NAME
};

const std::set<std::string> seven_axis_models = {"FlexivRizon4",        "FlexivRizon4S", "FlexivRizon10",
                                                 "FlexivRizon10S",      "FrankaPanda",   "KinovaGen37DoF",
                                                 "KukaIiwa7",           "UfactoryXArm7", "ABBYuMiIRB14000Left",
                                                 "ABBYuMiIRB14000Right"};

std::shared_ptr<RobotArm> make_arm(const ArmModelRow& row) {
    const std::string name(row.name);
    if (name.starts_with("ABBYuMiIRB14000")) {
        return std::make_shared<CatalogueArm>(name);
    }
    auto arm = std::dynamic_pointer_cast<RobotArm>(kestro::Robot::from_model(name));
    EXPECT_NE(arm, nullptr) << name;
    return arm;
}

// Distance between the segments [p1, q1] and [p2, q2].
double segment_distance(const Eigen::Vector3d& p1, const Eigen::Vector3d& q1, const Eigen::Vector3d& p2,
                        const Eigen::Vector3d& q2) {
    const Eigen::Vector3d d1 = q1 - p1, d2 = q2 - p2, r = p1 - p2;
    const double a = d1.squaredNorm(), e = d2.squaredNorm(), f = d2.dot(r);
    double s = 0.0, t = 0.0;
    if (a < 1e-12 && e < 1e-12) {
        return r.norm();
    }
    if (a < 1e-12) {
        t = std::clamp(f / e, 0.0, 1.0);
    } else {
        const double c = d1.dot(r);
        if (e < 1e-12) {
            s = std::clamp(-c / a, 0.0, 1.0);
        } else {
            const double b = d1.dot(d2), denominator = a * e - b * b;
            s = denominator > 1e-12 ? std::clamp((b * f - c * e) / denominator, 0.0, 1.0) : 0.0;
            t = (b * s + f) / e;
            if (t < 0.0) {
                t = 0.0;
                s = std::clamp(-c / a, 0.0, 1.0);
            } else if (t > 1.0) {
                t = 1.0;
                s = std::clamp((b - c) / a, 0.0, 1.0);
            }
        }
    }
    return (p1 + s * d1 - (p2 + t * d2)).norm();
}

// A link piece at a position: its pose in the world (z along the segment it is built around),
// half its segment, its radius, and whether its ends are flat (a cylinder) or round (a capsule).
struct WorldPiece {
    Frame pose;
    double half_length, radius;
    bool flat;

    Eigen::Vector3d from() const { return pose * Eigen::Vector3d(0.0, 0.0, -half_length); }
    Eigen::Vector3d to() const { return pose * Eigen::Vector3d(0.0, 0.0, half_length); }
    Eigen::Vector3d local(const Eigen::Vector3d& p) const { return Frame(pose.inverse()) * p; }

    // Within a micrometre: the sizes are floats, and a joint may sit on a cylinder's end.
    bool contains(const Eigen::Vector3d& p) const {
        if (flat) return kestro::exact::point_cylinder(local(p), radius, half_length) <= 1e-6;
        return segment_distance(from(), to(), p, p) <= radius + 1e-6;
    }
};

// The gap between two pieces, negative where they overlap; two cylinders are measured as the
// capsules around them, which overstates no gap.
double gap(const WorldPiece& a, const WorldPiece& b) {
    if (b.flat && !a.flat) return gap(b, a);
    if (a.flat && !b.flat) {
        return kestro::exact::segment_cylinder(a.local(b.from()), a.local(b.to()), a.radius, a.half_length) - b.radius;
    }
    return segment_distance(a.from(), a.to(), b.from(), b.to()) - a.radius - b.radius;
}

std::vector<WorldPiece> pieces_at(const RobotArm& arm, const std::vector<double>& q) {
    const std::vector<Frame> poses = arm.calculate_link_poses(q);
    std::vector<WorldPiece> pieces;
    for (std::size_t i = 0; i < arm.link_obstacles.size(); ++i) {
        const kestro::Obstacle& obstacle = arm.link_obstacles[i];
        const Frame at = Frame(poses[i] * obstacle.origin);
        if (const auto* capsule = std::get_if<kestro::Capsule>(&obstacle.collision)) {
            pieces.push_back({at, 0.5 * capsule->length, capsule->radius, false});
        } else if (const auto* cylinder = std::get_if<kestro::Cylinder>(&obstacle.collision)) {
            pieces.push_back({at, 0.5 * cylinder->length, cylinder->radius, true});
        } else {
            ADD_FAILURE() << "link " << i << " is neither a capsule nor a cylinder";
        }
    }
    return pieces;
}

// The farthest distance from joint 1's axis that a point of a link (0 the base link, i the link
// moved by joint i) attains within the joint limits. Found by random sampling, then coordinate
// ascent from the best samples.
double computed_reach(const RobotArm& arm, const ArmModelRow& row, std::size_t link, const double (&at)[3]) {
    const Eigen::Vector3d axis =
        Eigen::Vector3d(row.joints[0].axis[0], row.joints[0].axis[1], row.joints[0].axis[2]).normalized();
    const Eigen::Vector3d point(at[0], at[1], at[2]);
    const auto distance = [&](const std::vector<double>& q) {
        const std::vector<Frame> poses = arm.calculate_link_poses(q);
        const Eigen::Vector3d on_axis = poses[1].translation();
        const Eigen::Vector3d direction = poses[1].linear() * axis;
        const Eigen::Vector3d v = poses[link] * point - on_axis;
        return (v - v.dot(direction) * direction).norm();
    };
    const std::size_t dof = arm.degrees_of_freedom;
    std::mt19937_64 engine(7);
    std::vector<std::pair<double, std::vector<double>>> samples;
    for (int k = 0; k < 3000; ++k) {
        std::vector<double> q(dof);
        for (std::size_t j = 0; j < dof; ++j) {
            q[j] = std::uniform_real_distribution<double>(arm.min_position[j], arm.max_position[j])(engine);
        }
        samples.emplace_back(distance(q), q);
    }
    std::ranges::sort(samples, std::greater<>{}, &std::pair<double, std::vector<double>>::first);
    double best = 0.0;
    for (std::size_t start = 0; start < 6; ++start) {
        auto [value, q] = samples[start];
        for (double step = 0.2; step > 1e-5;) {
            bool improved = false;
            for (std::size_t j = 0; j < dof; ++j) {
                for (double sign : {1.0, -1.0}) {
                    std::vector<double> trial = q;
                    trial[j] = std::clamp(q[j] + sign * step, arm.min_position[j], arm.max_position[j]);
                    const double d = distance(trial);
                    if (d > value + 1e-12) {
                        value = d;
                        q = trial;
                        improved = true;
                    }
                }
            }
            if (!improved) {
                step /= 2.0;
            }
        }
        best = std::max(best, value);
    }
    return best;
}

TEST(RobotCatalogue, HoldsTheRegisteredModelsThenTheYuMiArms) {
    const auto rows = kestro::catalogue::rows();
    ASSERT_EQ(rows.size(), registered_models.size() + 2);
    for (std::size_t i = 0; i < registered_models.size(); ++i) {
        EXPECT_EQ(rows[i].name, registered_models[i]);
    }
    EXPECT_EQ(rows[40].name, "ABBYuMiIRB14000Left");
    EXPECT_EQ(rows[41].name, "ABBYuMiIRB14000Right");
    EXPECT_EQ(kestro::catalogue::find_row("UniversalUR10e"), &rows[32]);
    EXPECT_EQ(kestro::catalogue::find_row("UniversalUR10"), &rows[31]);
    EXPECT_EQ(kestro::catalogue::find_row("ABBYuMiIRB14000"), nullptr);
    EXPECT_EQ(kestro::catalogue::find_row(""), nullptr);
}

// Every model as users get it: limits, default position, reach, a default free of self-contact
// and of singularities.
TEST(RobotCatalogue, EveryModelIsAPlausibleArm) {
    for (const ArmModelRow& row : kestro::catalogue::rows()) {
        const std::string name(row.name);
        SCOPED_TRACE(name);
        const auto arm = make_arm(row);
        ASSERT_NE(arm, nullptr);
        const std::size_t dof = seven_axis_models.contains(name) ? 7 : 6;
        ASSERT_EQ(arm->degrees_of_freedom, dof);
        ASSERT_EQ(arm->min_position.size(), dof);
        ASSERT_EQ(arm->link_obstacles.size(), dof + 1);
        ASSERT_TRUE(arm->control_rate.has_value());
        EXPECT_GT(*arm->control_rate, 0.0);
        for (std::size_t j = 0; j < dof; ++j) {
            SCOPED_TRACE("joint " + std::to_string(j + 1));
            EXPECT_TRUE(std::isfinite(arm->min_position[j]) && std::isfinite(arm->max_position[j]));
            EXPECT_LT(arm->min_position[j], arm->max_position[j]);
            EXPECT_GT(arm->default_position[j], arm->min_position[j]);
            EXPECT_LT(arm->default_position[j], arm->max_position[j]);
            EXPECT_GT(arm->max_velocity[j], 0.0);
            EXPECT_TRUE(std::isfinite(arm->max_velocity[j]));
            EXPECT_GT(arm->max_acceleration[j], 0.0);
            EXPECT_GT(arm->max_jerk[j], arm->max_acceleration[j]);
        }

        // Reach as makers state it, to the row's reach point (the wrist centre for most arms, the
        // flange or the last axis for some cobots).
        const double reach = computed_reach(*arm, row, row.reach_link, row.reach_point);
        EXPECT_NEAR(reach, row.datasheet_reach_m, 0.05 * row.datasheet_reach_m);
        // The flange, whatever point the maker measures to, stays near the datasheet figure too:
        // no reach point may hide an arm built too large or too small.
        const double flange_reach = computed_reach(*arm, row, dof, row.flange_xyz);
        EXPECT_GE(flange_reach, 0.9 * row.datasheet_reach_m);
        EXPECT_LE(flange_reach, 1.2 * row.datasheet_reach_m);

        // Neighbouring links share a joint and may overlap; no other pair may touch.
        const auto pieces = pieces_at(*arm, arm->default_position);
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            for (std::size_t k = i + 2; k < pieces.size(); ++k) {
                EXPECT_GT(gap(pieces[i], pieces[k]), 0.0) << "links " << i << " and " << k;
            }
        }

        // The flange can move in every direction: no axes aligned, the elbow bent.
        const auto jacobian = arm->calculate_jacobian(arm->default_position);
        const Eigen::JacobiSVD<Eigen::MatrixXd> svd(jacobian);
        EXPECT_GT(svd.singularValues().minCoeff(), 0.02);
    }
}

// The pieces must cover the arm: every joint origin and the flange lie inside some link's piece
// at the default position, so a collision check sees the whole arm.
TEST(RobotCatalogue, PiecesCoverTheJoints) {
    for (const ArmModelRow& row : kestro::catalogue::rows()) {
        SCOPED_TRACE(std::string(row.name));
        const auto arm = make_arm(row);
        const auto pieces = pieces_at(*arm, arm->default_position);
        const std::vector<Frame> poses = arm->calculate_link_poses(arm->default_position);
        std::vector<Eigen::Vector3d> points;
        for (std::size_t i = 1; i < poses.size(); ++i) {
            points.push_back(poses[i].translation());
        }
        points.push_back(arm->calculate_tcp(arm->default_position).translation());
        for (const Eigen::Vector3d& p : points) {
            const bool covered = std::ranges::any_of(pieces, [&](const WorldPiece& c) { return c.contains(p); });
            EXPECT_TRUE(covered) << p.transpose();
        }
    }
}

// The YuMi's arms mirror each other across the torso's xz-plane; only the mounts differ.
TEST(RobotCatalogue, YuMiArmsMirrorEachOther) {
    const ArmModelRow* left = kestro::catalogue::find_row("ABBYuMiIRB14000Left");
    const ArmModelRow* right = kestro::catalogue::find_row("ABBYuMiIRB14000Right");
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    const Frame left_mount = Frame::from_euler(left->mount_xyz[0], left->mount_xyz[1], left->mount_xyz[2],
                                               left->mount_rpy[0], left->mount_rpy[1], left->mount_rpy[2]);
    const Frame right_mount = Frame::from_euler(right->mount_xyz[0], right->mount_xyz[1], right->mount_xyz[2],
                                                right->mount_rpy[0], right->mount_rpy[1], right->mount_rpy[2]);
    const Eigen::Matrix3d mirror = Eigen::Vector3d(1.0, -1.0, 1.0).asDiagonal();
    EXPECT_TRUE(right_mount.translation().isApprox(mirror * left_mount.translation(), 1e-9));
    // Joint 1 turns about each mount's z-axis, so those axes mirror, and both lean outwards.
    const Eigen::Vector3d left_axis = left_mount.linear().col(2), right_axis = right_mount.linear().col(2);
    EXPECT_TRUE(right_axis.isApprox(mirror * left_axis, 1e-4));
    EXPECT_GT(left_axis.y(), 0.0);
    EXPECT_GT(left_mount.translation().y(), 0.0);
    for (const ArmModelRow& row : kestro::catalogue::rows()) {
        if (&row != left && &row != right) {
            EXPECT_EQ(Eigen::Vector3d(row.mount_xyz[0], row.mount_xyz[1], row.mount_xyz[2]).norm(), 0.0) << row.name;
            EXPECT_EQ(Eigen::Vector3d(row.mount_rpy[0], row.mount_rpy[1], row.mount_rpy[2]).norm(), 0.0) << row.name;
        }
    }
}

// Arms known by their published DH parameters: the flange at the maker's zero position.
TEST(RobotCatalogue, ZeroPositionsMatchPublishedKinematics) {
    struct Case {
        const char* model;
        Eigen::Vector3d flange;
    };
    // UR10e at zero: arm stretched along -x, wrist offsets along y and down.
    // Panda at zero: upright, flange 0.107 below joint 7, 0.088 forward.
    // iiwa at zero: upright, 0.34 + 0.4 + 0.4 + 0.126.
    const Case cases[] = {
        {"UniversalUR10e", {-(0.6127 + 0.57155), -(0.17415 + 0.11655), 0.1807 - 0.11985}},
        {"FrankaPanda", {0.088, 0.0, 0.333 + 0.316 + 0.384 - 0.107}},
        {"KukaIiwa7", {0.0, 0.0, 1.266}},
        {"KukaKR6R700sixx", {0.025 + 0.315 + 0.365 + 0.080, 0.0, 0.400 + 0.035}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const auto arm = std::dynamic_pointer_cast<RobotArm>(kestro::Robot::from_model(c.model));
        ASSERT_NE(arm, nullptr);
        const Frame tcp = arm->calculate_tcp(std::vector<double>(arm->degrees_of_freedom, 0.0));
        EXPECT_LT((tcp.translation() - c.flange).norm(), 1e-6) << tcp.translation().transpose();
    }
}

}  // namespace
