// The tool frame is refused unless rigid by its setter; C++ code can still write the field, so
// every call that brings it into an environment, a solver or a plan checks it again.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "kestro/core/error.hpp"
#include "kestro/environment/environment.hpp"
#include "kestro/motion/motions.hpp"
#include "kestro/planner/planner.hpp"
#include "kestro/robots/robots.hpp"

using kestro::Frame;
using kestro::KestroError;
using kestro::RobotArm;

namespace {

// A joint position for the six joints of a UR5e, the only model these tests build; goal differs
// from it in the first and last joints.
const std::vector<double> start{0.0, -1.2, 1.2, -1.57, -1.57, 0.0};
const std::vector<double> goal{0.8, -1.2, 1.2, -1.57, -1.57, 0.3};

Frame rotated_by(double xx, double xy, double yy, double zz) {
    // The columns are (xx, 0, 0), (xy, yy, 0) and (0, 0, zz), and the translation is (0, 0, 0.1).
    // So xy shears x into y, and a negative zz flips the z-axis.
    return Frame::from_matrix({xx, 0, 0, 0, xy, yy, 0, 0, 0, 0, zz, 0, 0, 0, 0.1, 1});  // column-major
}

struct BadFrame {
    const char* name;
    Frame frame;
    const char* fault;
};

// Each fault string is a piece the error message must contain. For scaled, 1.01 squared minus 1
// gives 0.0201 on the diagonal of R^T R - I. For sheared, xx times xy gives 0.01 off it.
std::vector<BadFrame> bad_frames() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {
        {"scaled", rotated_by(1.01, 0.0, 1.01, 1.01), "is scaled or sheared: R^T R - I reaches 0.0201"},
        {"sheared", rotated_by(1.0, 0.01, 1.0, 1.0), "is scaled or sheared: R^T R - I reaches 0.01,"},
        {"reflected", rotated_by(1.0, 0.0, 1.0, -1.0), "is a reflection (determinant -1)"},
        {"nan", Frame::from_quaternion(0, 0, 0.1, nan, 0, 0, 0), "its rotation [[nan, nan, nan], "},
        {"far", Frame::from_translation(0.0, 0.0, 2e4), "its translation [0, 0, 20000] lies beyond 10000 m"},
    };
}

std::shared_ptr<RobotArm> named_arm() {
    auto arm = std::dynamic_pointer_cast<RobotArm>(kestro::Robot::from_model("UniversalUR5e"));
    arm->name = "arm";
    return arm;
}

// Only KestroError is caught: a call that returns counts as a failure, and any other exception
// leaves this function. The message must name the call, carry the rigid-pose phrase and contain
// the fault.
void expect_refused(const std::function<void()>& call, const std::string& start_of_message, const char* fault) {
    try {
        call();
        ADD_FAILURE() << "taken: " << start_of_message;
    } catch (const KestroError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find(start_of_message + " is not a rigid pose: "), std::string::npos) << message;
        EXPECT_NE(message.find(fault), std::string::npos) << message;
    }
}

}  // namespace

TEST(ToolFrame, TheSetterRefusesAFrameThatIsNotRigidAndKeepsTheOldOne) {
    for (const BadFrame& bad : bad_frames()) {
        SCOPED_TRACE(bad.name);
        auto arm = named_arm();
        const Frame before = arm->flange_to_tcp;
        expect_refused([&] { arm->set_flange_to_tcp(bad.frame); },
                       "flange_to_tcp: the tool frame of the robot 'arm'", bad.fault);
        // isApprox with precision 0 passes only on exact equality, so a refused frame must leave
        // every value untouched.
        EXPECT_TRUE(arm->flange_to_tcp.isApprox(before, 0.0));
    }
}

TEST(ToolFrame, AFieldWrittenDirectlyIsRefusedByEveryCallThatUsesIt) {
    for (const BadFrame& bad : bad_frames()) {
        SCOPED_TRACE(bad.name);
        auto arm = named_arm();
        // The environment and planner are built while the frame is still rigid, so the checks
        // below must happen on each call, not only at construction.
        auto environment = std::make_shared<kestro::Environment>(arm);
        const Frame target = arm->calculate_tcp(goal);
        kestro::Planner planner(environment, 0.004);
        arm->flange_to_tcp = bad.frame;  // no item: the frame alone is at fault

        // A temporary environment built from the spoiled arm must fail in its constructor.
        expect_refused([&] { kestro::Environment{arm}; }, "environment: the flange_to_tcp of the robot 'arm'",
                       bad.fault);
        expect_refused([&] { environment->update_robot(arm); },
                       "update_robot: the flange_to_tcp of the robot 'arm'", bad.fault);
        // The expected prefix names inverse_kinematics, because checking a Cartesian target is
        // refused at that step.
        expect_refused([&] { (void)environment->check_collision(arm, target); },
                       "inverse_kinematics: the flange_to_tcp of the robot", bad.fault);
        expect_refused([&] { (void)arm->inverse_kinematics(target, std::nullopt); },
                       "inverse_kinematics: the flange_to_tcp of the robot", bad.fault);
        expect_refused([&] { (void)planner.plan(kestro::Motion("m", arm, start, goal)); },
                       "plan: the flange_to_tcp of the robot 'arm'", bad.fault);
    }
}

TEST(ToolFrame, ARoundedRotationIsMadeRigid) {
    // A quarter turn about x written with four decimals: cos and sin of 0.4 rad.
    const double c = 0.9211, s = 0.3894;
    // Column-major: the columns are (1, 0, 0), (0, c, s) and (0, -s, c), with translation (0.01,
    // 0, 0.1). Here c² + s² is about 1.00006, not 1, so the rows are not exactly orthonormal.
    const Frame written = Frame::from_matrix({1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0.01, 0, 0.1, 1});
    auto arm = named_arm();
    arm->set_flange_to_tcp(written);
    const Eigen::Matrix3d r = arm->flange_to_tcp.linear();
    // The stored rotation must be orthonormal to 1e-12, yet stay within 5e-4 of what was written,
    // while the translation is kept exactly.
    EXPECT_LT((r.transpose() * r - Eigen::Matrix3d::Identity()).cwiseAbs().maxCoeff(), 1e-12);
    EXPECT_NEAR((r - written.linear()).cwiseAbs().maxCoeff(), 0.0, 5e-4);
    EXPECT_TRUE(arm->flange_to_tcp.translation().isApprox(written.translation(), 0.0));
    // Solutions reach the TCP the arm reports.
    const Frame target = arm->calculate_tcp(goal);
    const auto solution = arm->inverse_kinematics(target, std::nullopt);
    ASSERT_TRUE(solution);
    // The solution must reproduce the target to within a micrometre under the adjusted tool frame.
    EXPECT_LT(arm->calculate_tcp(*solution).translational_distance(target), 1e-6);
}
