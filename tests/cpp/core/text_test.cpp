#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <limits>
#include <string>

#include "core/text.hpp"

namespace {

std::string printf_g6(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.6g", value);
    return buffer;
}

TEST(Text, NumberIsPrintfG6InTheCLocale) {
    const double inf = std::numeric_limits<double>::infinity();
    for (double value :
         {0.0, -0.0, 0.5, -1.25, 1.0 / 3.0, 123456.0, 1234567.0, 1e-5, 1e-4, 2.5e300, 5e-324, inf, -inf}) {
        EXPECT_EQ(kestro::text::number(value), printf_g6(value)) << printf_g6(value);
    }
    EXPECT_EQ(kestro::text::number(std::numeric_limits<double>::quiet_NaN()), "nan");
}

TEST(Text, NumberIgnoresTheProcessLocale) {
    // A locale with a decimal comma, where one is installed; Python may switch to such a locale.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    bool switched = false;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            switched = true;
            break;
        }
    }
    if (!switched) GTEST_SKIP() << "no locale with a decimal comma is installed";
    const std::string text = kestro::text::number(0.5);
    std::setlocale(LC_NUMERIC, previous.c_str());
    EXPECT_EQ(text, "0.5");
}

TEST(Text, CaseAndSpaceFoldOnlyAscii) {
    using kestro::text::equal_ignoring_case;
    EXPECT_TRUE(equal_ignoring_case("Color", "cOLOR"));
    EXPECT_TRUE(equal_ignoring_case("", ""));
    EXPECT_FALSE(equal_ignoring_case("color", "colors"));
    EXPECT_FALSE(equal_ignoring_case("\xC4", "\xE4"));  // Latin-1 A and a umlaut stay apart
    EXPECT_FALSE(equal_ignoring_case("@", "`"));        // 0x40 and 0x60 differ by the case bit only
    EXPECT_EQ(kestro::text::trim(" \t\v\f\r\n x y \n"), "x y");
    EXPECT_EQ(kestro::text::trim(" \t "), "");
    EXPECT_FALSE(kestro::text::is_space('\0'));
}

}  // namespace
