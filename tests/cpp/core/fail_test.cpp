/*
 * Checks the messages thrown by a Failures object for the "planning" category. Each message names
 * the operation, then a colon and the detail, with numbers printed as inf, nan or -0.5.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/fail.hpp"
#include "kestro/core/error.hpp"

namespace {

constexpr kestro::Failures fail{"planning"};

// The message of the KestroError that `call` throws, or "" when it throws none.
template <typename Call>
std::string message_of(Call call) {
    try {
        call();
    } catch (const kestro::KestroError& error) {
        EXPECT_EQ(error.category, "planning");
        return error.message;
    }
    // An empty result means the call threw no KestroError; the last checks rely on this for values
    // that are accepted.
    return "";
}

TEST(Failures, NameTheOperationThenTheNumbers) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(message_of([] { fail("time_path", "the path has no vertices"); }), "time_path: the path has no vertices");
    EXPECT_EQ(message_of([&] { fail.require_finite("time_path", "max_acceleration of joint 0", inf); }),
              "time_path: max_acceleration of joint 0 is inf");
    EXPECT_EQ(message_of([&] { fail.require_finite("time_path", "delta_time", nan); }), "time_path: delta_time is nan");
    EXPECT_EQ(message_of([] { fail.require_positive("scale", "the speed", -0.5); }),
              "scale: the speed is -0.5, not positive and finite");
    // Zero of either sign, NaN and both infinities must all be refused by require_positive.
    for (double refused : {0.0, -0.0, nan, inf, -inf}) {
        EXPECT_NE(message_of([&] { fail.require_positive("scale", "the speed", refused); }), "") << refused;
    }
    // The tiniest positive value passes require_positive, and a huge negative but finite value
    // passes require_finite.
    EXPECT_EQ(message_of([] { fail.require_positive("scale", "the speed", 1e-300); }), "");
    EXPECT_EQ(message_of([] { fail.require_finite("scale", "the speed", -1e300); }), "");
}

}  // namespace
