/*
 * Tests inverse kinematics over every catalogue arm and over two chains built from joint rows.
 * Each solution must lie within the joint limits and reproduce the pose within 1e-6 m and rad.
 * Arms whose chain the analytic solver accepts are held to stricter rules: every sampled pose is
 * solved, and the answer is no farther from the reference than the position the pose came from.
 * Further tests cover choosing a branch by the reference, repeatable results across threads,
 * out-of-reach, non-finite and mis-sized input, and the ordered list of several solutions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kestro/core/error.hpp"
#include "kestro/robots/robot.hpp"
#include "kestro/robots/robots.hpp"
#include "kestro/scene/waypoint.hpp"
#include "kinematics/ik_solvers.hpp"
#include "robots/catalogue/catalogue.hpp"

namespace {

using kestro::Frame;
using kestro::JointType;
using kestro::RobotArm;
using std::numbers::pi;

constexpr double tolerance = 1e-6;  // m and rad, as promised

// The two rows for the two-armed model are built as its left or right Arm. Every other row goes
// through from_model and a cast to RobotArm, which yields null when the model is not an arm.
std::shared_ptr<RobotArm> make_arm(std::string_view row_name) {
    using Yumi = kestro::robots::ABBYuMiIRB14000;
    if (row_name == "ABBYuMiIRB14000Left") {
        return std::make_shared<Yumi::Arm>(Yumi::Arm::Side::Left);
    }
    if (row_name == "ABBYuMiIRB14000Right") {
        return std::make_shared<Yumi::Arm>(Yumi::Arm::Side::Right);
    }
    return std::dynamic_pointer_cast<RobotArm>(kestro::Robot::from_model(std::string(row_name)));
}

// One joint as a URDF file writes it, with its limits.
struct JointRow {
    std::array<double, 3> xyz;
    std::array<double, 3> rpy;
    // Axis of rotation in the joint's frame; it need not lie along x, y or z.
    Eigen::Vector3d axis;
    // Limits in radians, copied in order into the arm's min and max positions.
    double min;
    double max;
};

// An arm that derives its chain at each use, as a custom robot does.
class DerivedChainArm : public RobotArm {
public:
    // Every joint is revolute, and the limits come from the rows in order, so default_position
    // needs one value per row.
    DerivedChainArm(std::vector<JointRow> rows, double flange_z, std::vector<double> default_position)
        : RobotArm("DerivedChainArm", std::vector<JointType>(rows.size(), JointType::Revolute)),
          rows_(std::move(rows)),
          flange_z_(flange_z) {
        for (const JointRow& row : rows_) {
            min_position.push_back(row.min);
            max_position.push_back(row.max);
        }
        this->default_position = std::move(default_position);
    }

    // Rebuilds the chain into the caller's scratch on every call and returns that same object, so
    // the result lives only as long as scratch and is overwritten by the next call with it. Each
    // origin comes from the row's translation and Euler angles, and the flange sits flange_z along
    // the last joint's z axis.
    const kestro::KinematicChain& kinematic_chain(kestro::KinematicChain& scratch) const override {
        scratch.joints.clear();
        for (const JointRow& row : rows_) {
            kestro::ChainJoint joint;
            joint.origin = Frame::from_euler(row.xyz[0], row.xyz[1], row.xyz[2], row.rpy[0], row.rpy[1], row.rpy[2]);
            joint.axis = row.axis;
            scratch.joints.push_back(joint);
        }
        scratch.flange = Frame::from_translation(0, 0, flange_z_);
        return scratch;
    }

private:
    std::vector<JointRow> rows_;
    double flange_z_;
};

// Franka's published figures: seven axes, no closed form.
DerivedChainArm seven_axes() {
    const Eigen::Vector3d z = Eigen::Vector3d::UnitZ();
    // Seven rows; the fourth joint's range lies wholly below zero, from -3.0718 to -0.0698, so
    // that joint is always bent one way.
    return DerivedChainArm({{{0, 0, 0.333}, {0, 0, 0}, z, -2.8973, 2.8973},
                            {{0, 0, 0}, {-pi / 2, 0, 0}, z, -1.7628, 1.7628},
                            {{0, -0.316, 0}, {pi / 2, 0, 0}, z, -2.8973, 2.8973},
                            {{0.0825, 0, 0}, {pi / 2, 0, 0}, z, -3.0718, -0.0698},
                            {{-0.0825, 0.384, 0}, {-pi / 2, 0, 0}, z, -2.8973, 2.8973},
                            {{0, 0, 0}, {pi / 2, 0, 0}, z, -0.0175, 3.7525},
                            {{0.088, 0, 0}, {pi / 2, 0, 0}, z, -2.8973, 2.8973}},
                           0.107, {0.0, -0.785, 0.0, -2.356, 0.0, 1.571, 0.785});
}

// Kuka's KR 6 R700 figures, written with a tilted axis so that no unit-axis shortcut applies:
// a spherical wrist the closed form must find from the geometry alone.
DerivedChainArm spherical_wrist() {
    const double d = pi / 180;
    const Eigen::Vector3d x = Eigen::Vector3d::UnitX();
    const Eigen::Vector3d y = Eigen::Vector3d::UnitY();
    // The first and fourth axes point along -z and -x, and the fifth along (0, 0.6, 0.8), a unit
    // vector off every coordinate axis.
    return DerivedChainArm({{{0, 0, 0.4}, {0, 0, 0}, -Eigen::Vector3d::UnitZ(), -170 * d, 170 * d},
                            {{0.025, 0, 0}, {0, 0, 0}, y, -190 * d, 45 * d},
                            {{0.335, 0, 0}, {0, 0, 0}, y, -120 * d, 156 * d},
                            {{0, 0, 0.025}, {0, 0, 0}, -x, -185 * d, 185 * d},
                            {{0.365, 0, 0}, {0, 0, 0}, Eigen::Vector3d(0, 0.6, 0.8), -120 * d, 120 * d},
                            {{0, 0, 0}, {0, 0, 0}, -x, -350 * d, 350 * d}},
                           0.08, {0, -90 * d, 90 * d, 0, 30 * d, 0});
}

// Draws each joint uniformly between its limits; because the generator is passed in, each seed
// gives a repeatable sequence.
std::vector<double> random_position(const RobotArm& arm, std::mt19937_64& generator) {
    std::vector<double> q(arm.degrees_of_freedom);
    for (std::size_t i = 0; i < q.size(); ++i) {
        q[i] = std::uniform_real_distribution<double>(arm.min_position[i], arm.max_position[i])(generator);
    }
    return q;
}

// Euclidean distance in joint space over the length of a; b must be at least as long.
double distance(const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    }
    return std::sqrt(sum);
}

// Whether the arm's geometry has a closed form, which then finds every solution.
bool has_closed_form(const RobotArm& arm) {
    kestro::KinematicChain scratch;
    const kestro::KinematicChain& chain = arm.kinematic_chain(scratch);
    const Eigen::VectorXd zero = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(arm.degrees_of_freedom));
    // Only the chain's joints and flange come from the arm. The target is the identity frame and
    // the vectors are zeros, and has_value is read as a yes.
    const kestro::ik::Problem problem{chain.joints, chain.flange, Frame(), zero, zero, {}, zero};
    return kestro::ik::solve_analytic(problem).has_value();
}

// Checks the length, each joint against its limits, and the TCP reached against the pose within
// tolerance, both in translation and in angle.
void expect_solves(const RobotArm& arm, const Frame& pose, const std::vector<double>& solution) {
    ASSERT_EQ(solution.size(), arm.degrees_of_freedom);
    for (std::size_t i = 0; i < solution.size(); ++i) {
        EXPECT_GE(solution[i], arm.min_position[i]) << "joint " << i;
        EXPECT_LE(solution[i], arm.max_position[i]) << "joint " << i;
    }
    const Frame reached = arm.calculate_tcp(solution);
    EXPECT_LE(reached.translational_distance(pose), tolerance);
    EXPECT_LE(reached.angular_distance(pose), tolerance);
}

class EveryCatalogueArm : public testing::TestWithParam<std::string_view> {};

// Random positions within the limits, with a tool and a placed base so that both count: the
// pose is reproduced within limits, and a closed-form arm's answer is no farther from the
// reference than the position the pose came from.
TEST_P(EveryCatalogueArm, SolvesPosesOfRandomPositionsNearTheReference) {
    const auto arm = make_arm(GetParam());
    ASSERT_NE(arm, nullptr);
    // Moves the base off the origin and adds a tool offset, so both transforms take part in the
    // forward and inverse calls.
    arm->set_base(Frame::from_euler(0.3, -0.2, 0.1, 0.0, 0.0, 0.7), arm->base());
    arm->set_flange_to_tcp(Frame::from_euler(0.01, 0.0, 0.12, 0.0, 0.2, 0.0));
    const bool closed_form = has_closed_form(*arm);
    std::mt19937_64 generator(17);
    constexpr int poses = 200;
    int solved = 0;
    for (int n = 0; n < poses; ++n) {
        const std::vector<double> q = random_position(*arm, generator);
        const Frame pose = arm->calculate_tcp(q);
        const auto solution = arm->inverse_kinematics(pose, std::nullopt);
        if (!solution) {
            continue;
        }
        ++solved;
        expect_solves(*arm, pose, *solution);
        if (closed_form) {
            // With no reference given, the default position serves as one. The closed form sees
            // every branch and q is one of them, so the chosen answer can be no farther; 1e-6
            // absorbs rounding.
            EXPECT_LE(distance(*solution, arm->default_position), distance(q, arm->default_position) + 1e-6);
        }
    }
    // The numeric solver may miss up to two of the 200 poses.
    EXPECT_GE(solved, closed_form ? poses : poses - 2);
}

TEST_P(EveryCatalogueArm, FindsNothingOutOfReachAndRefusesAPoseThatIsNotFinite) {
    const auto arm = make_arm(GetParam());
    // A point 10 m out along the TCP's x axis, beyond the reach of any catalogue arm.
    const Frame far = Frame(arm->get_tcp() * Frame::from_translation(10.0, 0.0, 0.0));
    EXPECT_EQ(arm->inverse_kinematics(far, std::nullopt), std::nullopt);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A NaN pose is misuse and throws, rather than returning no solution.
    EXPECT_THROW(arm->inverse_kinematics(Frame::from_translation(nan, 0.0, 0.0), std::nullopt), kestro::KestroError);
}

std::vector<std::string_view> row_names() {
    std::vector<std::string_view> names;
    for (const auto& row : kestro::catalogue::rows()) {
        names.push_back(row.name);
    }
    return names;
}

// The name generator turns each row name into the test name, so every arm shows as its own case.
INSTANTIATE_TEST_SUITE_P(InverseKinematics, EveryCatalogueArm, testing::ValuesIn(row_names()),
                         [](const testing::TestParamInfo<std::string_view>& info) { return std::string(info.param); });

TEST(InverseKinematics, ChoosesTheElbowNearerTheReference) {
    kestro::robots::UniversalUR5e arm;
    const std::vector<double> up = {0.3, -1.2, 1.4, -1.6, -1.4, 0.5};
    const Frame pose = arm.calculate_tcp(up);
    // A waypoint carries the pose and its reference; from the position that made the pose, that
    // same position comes back.
    const auto from_up = arm.inverse_kinematics(kestro::CartesianWaypoint(pose, up));
    ASSERT_TRUE(from_up);
    EXPECT_LE(distance(*from_up, up), 1e-6);
    // Near the elbow bent the other way, the answer is that elbow.
    std::vector<double> down = up;
    // Joints 2 and 3 set to -0.2 and -1.4 put the reference near the other elbow branch. The
    // answer must then have joint 3 negative and lie nearer that reference than up does.
    down[1] = -0.2;
    down[2] = -1.4;
    const auto from_down = arm.inverse_kinematics(kestro::CartesianWaypoint(pose, down));
    ASSERT_TRUE(from_down);
    expect_solves(arm, pose, *from_down);
    EXPECT_LT((*from_down)[2], 0.0);
    EXPECT_LT(distance(*from_down, down), distance(up, down));
    // Joints with more than a turn of range come out at the turn nearest the reference.
    std::vector<double> turned = up;
    // Joint 6 moved back a full turn gives the same pose. The answer must match turned and not up,
    // because the solver picks the turn nearest the reference.
    turned[5] -= 2 * pi;
    const auto from_turned = arm.inverse_kinematics(pose, turned);
    ASSERT_TRUE(from_turned);
    EXPECT_LE(distance(*from_turned, turned), 1e-6);
}

// Chains derived at each use reach the solvers too: a seven-axis one numerically, a spherical
// wrist in closed form.
TEST(InverseKinematics, DerivedChainsAreSolved) {
    for (const DerivedChainArm& arm : {seven_axes(), spherical_wrist()}) {
        const bool closed_form = has_closed_form(arm);
        // Only the six-joint spherical wrist is expected to have a closed form; the seven-axis
        // chain goes to the numeric solver.
        EXPECT_EQ(closed_form, arm.degrees_of_freedom == 6);
        std::mt19937_64 generator(5);
        int solved = 0;
        for (int n = 0; n < 100; ++n) {
            const std::vector<double> q = random_position(arm, generator);
            const Frame pose = arm.calculate_tcp(q);
            const auto solution = arm.inverse_kinematics(pose, std::nullopt);
            if (solution) {
                ++solved;
                expect_solves(arm, pose, *solution);
                if (closed_form) {
                    EXPECT_LE(distance(*solution, arm.default_position), distance(q, arm.default_position) + 1e-6);
                }
            }
            // A reference that already solves the pose is the answer.
            const auto at_reference = arm.inverse_kinematics(pose, q);
            ASSERT_TRUE(at_reference);
            EXPECT_LE(distance(*at_reference, q), 1e-6);
        }
        // The seven-axis chain may miss two of its 100 poses.
        EXPECT_GE(solved, closed_form ? 100 : 98);
    }
}

// Poses the solvers find hard: near singularities and the limits, and out of reach.
std::vector<Frame> awkward_poses(const RobotArm& arm) {
    std::vector<Frame> poses;
    std::mt19937_64 generator(3);
    for (int n = 0; n < 6; ++n) {
        std::vector<double> q = random_position(arm, generator);
        // Joint 5 near zero lines up the wrist axes, a singularity; n times 1e-9 varies how near
        // it is.
        q[4] = 1e-9 * n;  // a straight wrist
        poses.push_back(arm.calculate_tcp(q));
    }
    poses.push_back(arm.calculate_tcp(arm.max_position));
    // A point 3 m beyond the TCP, so at least one pose has no answer and the nullopt result is
    // compared too.
    poses.push_back(Frame(arm.get_tcp() * Frame::from_translation(0.0, 0.0, 3.0)));
    return poses;
}

TEST(InverseKinematics, SameInputSameAnswerAcrossThreads) {
    const kestro::robots::UniversalUR5e closed_form;
    const DerivedChainArm numeric = seven_axes();
    for (const RobotArm* arm : std::initializer_list<const RobotArm*>{&closed_form, &numeric}) {
        const std::vector<Frame> poses = awkward_poses(*arm);
        std::vector<std::optional<std::vector<double>>> expected;
        for (const Frame& pose : poses) {
            expected.push_back(arm->inverse_kinematics(pose, std::nullopt));
        }
        // A second call on the first pose must match the first result before the threads start.
        EXPECT_EQ(arm->inverse_kinematics(poses[0], std::nullopt), expected[0]);
        std::vector<std::vector<std::optional<std::vector<double>>>> found(6);
        std::vector<std::thread> threads;
        for (auto& results : found) {
            // Six threads solve every pose three times on the same const arm. Each thread writes
            // only its own results vector, so what is shared is the arm and the poses.
            threads.emplace_back([&arm, &poses, &results] {
                for (int round = 0; round < 3; ++round) {
                    for (const Frame& pose : poses) {
                        results.push_back(arm->inverse_kinematics(pose, std::nullopt));
                    }
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        for (const auto& results : found) {
            for (std::size_t i = 0; i < results.size(); ++i) {
                // i modulo the pose count maps each round's entry back to its pose; for example,
                // with eight poses entry 10 is pose 2.
                EXPECT_EQ(results[i], expected[i % poses.size()]) << arm->model << " pose " << i % poses.size();
            }
        }
    }
}

TEST(InverseKinematics, ListsOfTheWrongLengthAreMisuse) {
    kestro::robots::UniversalUR5e arm;
    const Frame pose = arm.get_tcp();
    // Five reference values for a six-joint arm throw, whether passed directly or inside a
    // waypoint of seven.
    EXPECT_THROW(arm.inverse_kinematics(pose, std::vector<double>(5, 0.0)), kestro::KestroError);
    EXPECT_THROW(arm.inverse_kinematics(kestro::CartesianWaypoint(pose, std::vector<double>(7, 0.0))),
                 kestro::KestroError);
    // Upper limits one short of the joints throw even when no reference is given.
    arm.max_position.pop_back();
    EXPECT_THROW(arm.inverse_kinematics(pose, std::nullopt), kestro::KestroError);
}

TEST(InverseKinematics, LimitsNarrowerThanEveryBranchLeaveNone) {
    kestro::robots::UniversalUR5e arm;
    const std::vector<double> q = {0.3, -1.2, 1.4, -1.6, -1.4, 0.5};
    const Frame pose = arm.calculate_tcp(q);
    // Joint 3 kept from bending either way past a small angle: no branch reaches the pose.
    arm.min_position[2] = -0.1;
    arm.max_position[2] = 0.1;
    EXPECT_EQ(arm.inverse_kinematics(pose, std::nullopt), std::nullopt);
}

}  // namespace

// The solutions of a pose, for a planner that passes over those that collide: the single answer
// first, the others distinct and nearest the reference first, each within the limits.
TEST(InverseKinematics, SolutionsLeadWithTheSingleAnswerThenTheNearest) {
    for (const char* model : {"UniversalUR5e", "FrankaPanda"}) {
        SCOPED_TRACE(model);
        const auto arm = make_arm(model);
        std::mt19937_64 generator(11);
        std::size_t several = 0;
        for (int n = 0; n < 20; ++n) {
            const std::vector<double> q = random_position(*arm, generator);
            const std::vector<double> reference = random_position(*arm, generator);
            const Frame pose = arm->calculate_tcp(q);
            // Asks for at most 8 solutions. The list must be empty exactly when the single call
            // finds none, and it must begin with that call's answer.
            const auto all = arm->inverse_kinematics_solutions(pose, reference, 8);
            const auto single = arm->inverse_kinematics(pose, reference);
            ASSERT_EQ(all.empty(), !single);
            if (!single) continue;
            EXPECT_EQ(all.front(), *single);
            EXPECT_LE(all.size(), 8u);
            several += all.size() > 1;
            for (std::size_t i = 0; i < all.size(); ++i) {
                expect_solves(*arm, pose, all[i]);
                for (std::size_t k = 0; k < i; ++k) {
                    double apart = 0.0;
                    for (std::size_t j = 0; j < all[i].size(); ++j) {
                        // Two solutions count as distinct only if some joint differs by more than
                        // 1e-3 rad.
                        apart = std::max(apart, std::abs(all[i][j] - all[k][j]));
                    }
                    EXPECT_GT(apart, 1e-3) << "solutions " << k << " and " << i << " are one";
                }
                // From the second entry on, the list is sorted by distance to the reference; the
                // first is exempt because it is the single answer.
                if (i >= 2) EXPECT_LE(distance(all[i - 1], reference), distance(all[i], reference));
            }
            // A smaller limit keeps the start of the list for the closed form; the numeric solver
            // stops early and orders only what it found.
            const auto three = arm->inverse_kinematics_solutions(pose, reference, 3);
            // A limit of 3 gives three entries, or fewer when fewer exist, and always the same
            // first. Only for the closed form must they match the first three of the longer list.
            ASSERT_EQ(three.size(), std::min<std::size_t>(3, all.size()));
            EXPECT_EQ(three.front(), all.front());
            if (has_closed_form(*arm)) EXPECT_TRUE(std::equal(three.begin(), three.end(), all.begin()));
        }
        // At least 10 of the 20 poses must give several solutions, so the order and distinctness
        // checks are exercised.
        EXPECT_GE(several, 10u);
    }
}
