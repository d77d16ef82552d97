/*
 * Pins down the text helpers. number must match printf "%.6g" in the C locale, even when the
 * process locale uses a decimal comma. apart prints a value and its bound with just enough digits
 * to tell them apart. The case and space helpers touch ASCII only. printf_g6 gives the reference
 * output that number is compared against.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "core/text.hpp"

namespace {

// 64 bytes is more than any %.6g result needs; the longest is about the length of -1.23457e-308.
std::string printf_g6(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.6g", value);
    return buffer;
}

TEST(Text, NumberIsPrintfG6InTheCLocale) {
    const double inf = std::numeric_limits<double>::infinity();
    // Covers signed zero, the switch to exponent form once seven digits would be needed (1234567)
    // and below 1e-4 (1e-5), the smallest subnormal, and both infinities.
    for (double value :
         {0.0, -0.0, 0.5, -1.25, 1.0 / 3.0, 123456.0, 1234567.0, 1e-5, 1e-4, 2.5e300, 5e-324, inf, -inf}) {
        EXPECT_EQ(kestro::text::number(value), printf_g6(value)) << printf_g6(value);
    }
    // NaN is checked against a literal rather than printf output, because C allows printf to spell
    // NaN in more than one way.
    EXPECT_EQ(kestro::text::number(std::numeric_limits<double>::quiet_NaN()), "nan");
}

TEST(Text, AValueBesideItsBoundHasTheDigitsThatSetThemApart) {
    using kestro::text::apart;
    // The double just above 10000; it takes seventeen significant digits to show that it differs
    // from the bound.
    const double next = std::nextafter(1e4, 2e4);
    const struct {
        double value, bound;
        const char *value_text, *bound_text;
    } cases[] = {
        {0.5, 1e4, "0.5", "10000"},                           // six digits already differ
        {10000.01, 1e4, "10000.01", "10000"},                 // seven
        {0.0010000004, 1e-3, "0.0010000004", "0.001"},        // eight
        {next, 1e4, "10000.000000000002", "10000"},           // seventeen, the next double
        {1e4, 1e4, "10000", "10000"},                         // equal: seventeen digits, still equal
        {0.1 + 0.2, 0.3, "0.30000000000000004", "0.29999999999999999"},
        {std::numeric_limits<double>::quiet_NaN(), 1e4, "nan", "10000"},
        {-1e-7, 0.0, "-1e-07", "0"},
    };
    for (const auto& c : cases) {
        const auto shown = apart(c.value, c.bound);
        EXPECT_EQ(shown.value, c.value_text) << c.value_text;
        EXPECT_EQ(shown.bound, c.bound_text) << c.value_text;
    }
    // All three entries are shown against the bound 10000. Only the middle one, whose magnitude
    // sits next to the bound, keeps the extra digits that set it apart.
    EXPECT_EQ(kestro::text::triple_within(0.25, -10000.000000002, 0.0, 1e4), "[0.25, -10000.000000002, 0]");
}

TEST(Text, NumberIgnoresTheProcessLocale) {
    // A locale with a decimal comma, where one is installed; Python may switch to such a locale.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    // previous is copied into a std::string because the pointer setlocale returns can be
    // overwritten by the next setlocale call.
    bool switched = false;
    // Several names are tried because which locale names exist depends on the system.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            switched = true;
            break;
        }
    }
    if (!switched) GTEST_SKIP() << "no locale with a decimal comma is installed";
    const std::string text = kestro::text::number(0.5);
    // Restored right after the call under test, so later tests run in the original numeric locale.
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
    // trim strips the six C whitespace characters from both ends and keeps the space inside.
    EXPECT_EQ(kestro::text::trim(" \t\v\f\r\n x y \n"), "x y");
    EXPECT_EQ(kestro::text::trim(" \t "), "");
    EXPECT_FALSE(kestro::text::is_space('\0'));
}

}  // namespace
