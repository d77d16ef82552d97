/*
 * Checks the Frame rigid-transform type. It covers building a frame from matrices, Euler angles,
 * quaternions and vector pairs, reading it back as a matrix or Euler angles, interpolating, and
 * measuring distances. The helper rotation builds the expected matrix straight from Eigen, and
 * is_rigid checks that the linear part is orthonormal and right-handed and that the last row is
 * exactly (0,0,0,1). Many cases compare bits or sign bits, so the tests fix exact floating-point
 * results, not merely close ones.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "kestro/core/error.hpp"
#include "kestro/scene/frame.hpp"

namespace {

using kestro::Frame;
using std::numbers::pi;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The product is read right to left, so the turn about x is applied first, then y, then z.
Eigen::Matrix3d rotation(double a, double b, double c) {
    return (Eigen::AngleAxisd(c, Eigen::Vector3d::UnitZ()) * Eigen::AngleAxisd(b, Eigen::Vector3d::UnitY()) *
            Eigen::AngleAxisd(a, Eigen::Vector3d::UnitX()))
        .toRotationMatrix();
}

bool is_rigid(const Frame& f) {
    return f.linear().isUnitary(1e-12) && f.linear().determinant() > 0 &&
           f.matrix().row(3) == Eigen::RowVector4d(0, 0, 0, 1);
}

TEST(Frame, MatrixRoundTripIsBitExact) {
    // A translation of 3e7 checks that large values also survive the round trip bit for bit.
    const Frame rigid = Frame::from_euler(0.1, -2.0, 3e7, 0.3, -1.2, 2.9);
    std::array<double, 16> odd{};
    // Powers of -1.7 divided by 3 give sixteen distinct values of alternating sign.
    for (int i = 0; i < 16; ++i) odd[i] = std::pow(-1.7, i) / 3.0;
    odd[5] = -0.0;
    odd[6] = nan;
    odd[15] = 2.0;  // not even the last row is rigid: it is kept as given
    for (const Frame& f : {rigid, Frame::from_matrix(odd)}) {
        const Frame back = Frame::from_matrix(f.to_matrix());
        // The test uses memcmp rather than ==, so that NaN matches itself and -0.0 is told apart
        // from 0.0.
        EXPECT_EQ(std::memcmp(back.data(), f.data(), sizeof(double) * 16), 0);
    }
    // The array itself goes in and comes out unchanged, with no second Frame in between.
    EXPECT_EQ(std::memcmp(Frame::from_matrix(odd).to_matrix().data(), odd.data(), sizeof odd), 0);
}

TEST(Frame, MatrixIsColumnMajor) {
    const auto m = Frame::from_translation(1.0, 2.0, 3.0).to_matrix();
    // In column-major order the translation (1,2,3) sits in the fourth column, at indices 12 to
    // 14.
    const std::array<double, 16> expected{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    EXPECT_EQ(m, expected);
    EXPECT_EQ(Frame::Identity().matrix(), Eigen::Matrix4d::Identity());
}

TEST(Frame, EulerAnglesTurnAboutFixedXThenYThenZ) {
    const Frame f = Frame::from_euler(1.0, 2.0, 3.0, 0.3, -0.7, 2.1);
    EXPECT_TRUE(f.linear().isApprox(rotation(0.3, -0.7, 2.1), 1e-15));
    EXPECT_EQ(f.translation(), Eigen::Vector3d(1.0, 2.0, 3.0));
    // A quarter turn about x takes y to z.
    EXPECT_TRUE((Frame::from_euler(0, 0, 0, pi / 2, 0, 0).linear() * Eigen::Vector3d::UnitY())
                    .isApprox(Eigen::Vector3d::UnitZ(), 1e-15));
}

TEST(Frame, ToEulerInvertsFromEuler) {
    // The cases include a middle angle of -1.5, near -pi/2, outer angles near pi, and angles of
    // only 1e-9.
    const double angles[][3] = {{0.3, -0.7, 2.1}, {-3.0, 1.5, -0.1}, {3.1, -1.5, 3.1}, {1e-9, 0, -1e-9}};
    for (const auto& [a, b, c] : angles) {
        const auto e = Frame::from_euler(4.0, -5.0, 6.0, a, b, c).to_euler();
        // The translation comes back exactly, with no rounding.
        EXPECT_EQ(e[0], 4.0);
        EXPECT_EQ(e[1], -5.0);
        EXPECT_EQ(e[2], 6.0);
        EXPECT_NEAR(e[3], a, 1e-12);
        EXPECT_NEAR(e[4], b, 1e-12);
        EXPECT_NEAR(e[5], c, 1e-12);
    }
}

TEST(Frame, ToEulerInGimbalLockStillRebuildsTheRotation) {
    // At b = ±pi/2 the first and third angles are not unique, so the test checks only b and the
    // rebuilt rotation. The looser 1e-7 tolerance on b allows for the middle angle being poorly
    // determined near the pole.
    for (double b : {pi / 2, -pi / 2, pi / 2 - 1e-9, -pi / 2 + 1e-13}) {
        const Frame f = Frame::from_euler(0, 0, 0, 0.4, b, -1.1);
        const auto e = f.to_euler();
        EXPECT_NEAR(e[4], b, 1e-7);
        EXPECT_TRUE(Frame::from_euler(0, 0, 0, e[3], e[4], e[5]).linear().isApprox(f.linear(), 1e-12)) << b;
    }
}

TEST(Frame, ZeroRotationGivesPositiveZeroAngles) {
    // All three frames have an identity rotation, and two of them are built from negative zeros.
    // Every angle must still come back as +0.0.
    for (const Frame& f : {Frame(), Frame::from_euler(-0.0, 0, 0, -0.0, -0.0, -0.0),
                           Frame::from_matrix({1, -0.0, -0.0, 0, -0.0, 1, -0.0, 0, -0.0, -0.0, 1, 0, 0, 0, 0, 1})}) {
        const auto e = f.to_euler();
        for (int i = 3; i < 6; ++i) {
            EXPECT_EQ(e[i], 0.0);
            EXPECT_FALSE(std::signbit(e[i])) << i;
        }
    }
    EXPECT_TRUE(std::signbit(Frame::from_translation(-0.0, 0, 0).to_euler()[0]));  // translations keep their sign
}

TEST(Frame, QuaternionOfAnyLengthGivesItsRotation) {
    const Eigen::Quaterniond q = Eigen::Quaterniond(0.9, -0.2, 0.3, 0.1).normalized();
    // A scale of -1 checks that q and -q give the same rotation. The scales 1e-200 and 1e200 have
    // squares that underflow to zero and overflow to infinity in double, yet the rotation must
    // still come out.
    for (double scale : {1.0, 2.5, -1.0, 1e-200, 1e200}) {
        const Frame f = Frame::from_quaternion(1, 2, 3, scale * q.w(), scale * q.x(), scale * q.y(), scale * q.z());
        EXPECT_TRUE(f.linear().isApprox(q.toRotationMatrix(), 1e-15)) << scale;
        EXPECT_TRUE(is_rigid(f));
        EXPECT_EQ(f.translation(), Eigen::Vector3d(1, 2, 3));
    }
    EXPECT_EQ(Frame::from_quaternion(0, 0, 0, 1, 0, 0, 0).matrix(), Eigen::Matrix4d::Identity());
}

TEST(Frame, QuaternionWithoutDirection) {
    try {
        // A zero quaternion throws even when one of its parts is -0.0.
        Frame::from_quaternion(1, 2, 3, 0, 0, 0, -0.0);
        FAIL() << "a zero quaternion has no rotation";
    } catch (const kestro::KestroError& error) {
        EXPECT_EQ(error.category, "frame");
    }
    // NaN or infinite parts do not throw. They give an all-NaN linear part, while the translation
    // and the last row stay intact.
    for (double bad : {nan, inf, -inf}) {
        const Frame f = Frame::from_quaternion(1, 2, 3, 1, bad, 0, 0);
        EXPECT_TRUE(f.linear().array().isNaN().all());
        EXPECT_EQ(f.translation(), Eigen::Vector3d(1, 2, 3));
        EXPECT_EQ(f.matrix().row(3), Eigen::RowVector4d(0, 0, 0, 1));
    }
}

TEST(Frame, TwoVectorsAreBroughtIntoAlignment) {
    // The cases include parallel vectors, antiparallel vectors (a half turn, whose axis the inputs
    // do not fix), and lengths of 1e-200 and 1e200.
    const std::array<double, 3> cases[][2] = {{{1, 0, 0}, {0, 2, 0}},
                                              {{1, 2, 3}, {-3, 0.5, 2}},
                                              {{0, 0, 5}, {0, 0, 1}},
                                              {{1, 1, 0}, {-2, -2, 0}},
                                              {{1e-200, 0, 0}, {0, 1e200, 0}}};
    for (const auto& [v1, v2] : cases) {
        const Frame f = Frame::from_two_vectors(v1, v2);
        const Eigen::Vector3d from(v1[0], v1[1], v1[2]), to(v2[0], v2[1], v2[2]);
        // Only the direction of the first vector is mapped; both lengths are ignored.
        EXPECT_TRUE((f.linear() * from.normalized()).isApprox(to.normalized(), 1e-12));
        EXPECT_TRUE(is_rigid(f));
        EXPECT_EQ(f.translation(), Eigen::Vector3d::Zero());
    }
    // Any turn about z would map z to z, so parallel vectors must give exactly the identity.
    EXPECT_TRUE(Frame::from_two_vectors({0, 0, 5}, {0, 0, 1}).linear().isApprox(Eigen::Matrix3d::Identity()));
}

TEST(Frame, TwoVectorsWithoutDirection) {
    // A zero vector on either side throws, -0.0 included. NaN or infinity instead gives an all-NaN
    // rotation, as with quaternions.
    EXPECT_THROW(Frame::from_two_vectors({0, 0, 0}, {1, 0, 0}), kestro::KestroError);
    EXPECT_THROW(Frame::from_two_vectors({1, 0, 0}, {0, -0.0, 0}), kestro::KestroError);
    EXPECT_TRUE(Frame::from_two_vectors({nan, 0, 0}, {1, 0, 0}).linear().array().isNaN().all());
    EXPECT_TRUE(Frame::from_two_vectors({1, 0, 0}, {0, inf, 0}).linear().array().isNaN().all());
}

TEST(Frame, InterpolationMovesStraightAndTurnsAlongTheShortestArc) {
    const Frame a = Frame::from_euler(0, 0, 0, 0, 0, 0.2);
    const Frame b = Frame::from_euler(2, -4, 6, 0, 0, 1.0);
    // At t = 0.5 the translation is the midpoint (1,-2,3), and the yaw is halfway from 0.2 to 1.0,
    // which is 0.6.
    const Frame middle = a.interpolate(0.5, b);
    EXPECT_TRUE(middle.translation().isApprox(Eigen::Vector3d(1, -2, 3)));
    EXPECT_TRUE(middle.linear().isApprox(rotation(0, 0, 0.6), 1e-15));
    EXPECT_TRUE(a.interpolate(0.0, b).isApprox(a, 1e-15));
    EXPECT_TRUE(a.interpolate(1.0, b).isApprox(b, 1e-15));
    // Turning from +170 to -170 degrees goes through 180, not through 0.
    const Frame half = Frame::from_euler(0, 0, 0, 0, 0, 3.0).interpolate(0.5, Frame::from_euler(0, 0, 0, 0, 0, -3.0));
    // Yaws of 3.0 and -3.0 are 2pi - 6 ≈ 0.28 rad apart through pi, so the middle is pi. Its yaw
    // may come out as +pi or -pi, hence the abs.
    EXPECT_NEAR(std::abs(half.to_euler()[5]), pi, 1e-12);
}

TEST(Frame, Distances) {
    const Frame a = Frame::from_euler(1, 2, 3, 0.3, 0.2, 0.1);
    Frame b = Frame::from_translation(4, 6, 3);
    // b is a turned a further 0.5 rad about its own x axis, and the two translations differ by
    // (3,4,0), whose length is 5.
    b.linear() = a.linear() * rotation(0.5, 0, 0);
    EXPECT_DOUBLE_EQ(a.translational_distance(b), 5.0);
    EXPECT_NEAR(a.angular_distance(b), 0.5, 1e-12);
    EXPECT_NEAR(b.angular_distance(a), 0.5, 1e-12);
    EXPECT_EQ(a.angular_distance(a), 0.0);
    // Yaws of +3.0 and -3.0 are both 3.0 from the identity, so the angular distance is unsigned.
    EXPECT_NEAR(Frame().angular_distance(Frame::from_euler(0, 0, 0, 0, 0, 3.0)), 3.0, 1e-12);
    EXPECT_NEAR(Frame().angular_distance(Frame::from_euler(0, 0, 0, 0, 0, -3.0)), 3.0, 1e-12);
}

TEST(Twist, HoldsItsSixValuesInOrder) {
    const kestro::Twist twist(1, 2, 3, 4, 5, 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(twist[i], i + 1.0);
    // The default twist equals the zero six-vector of Eigen directly.
    EXPECT_EQ(kestro::Twist(), kestro::Twist::Vector::Zero());
}

}  // namespace
