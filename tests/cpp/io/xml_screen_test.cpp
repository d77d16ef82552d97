/*
 * Tests xml_nesting_fault, which scans XML text for how deeply elements nest and returns a message
 * when the depth exceeds the given limit, or nothing otherwise. Each open element counts as a
 * level, including a self-closing one. Comments, CDATA, processing instructions, attribute values
 * and the DOCTYPE subset are skipped. Badly formed text is reported rather than passing as
 * shallow.
 */
#include <gtest/gtest.h>

#include <string>

#include "io/xml_screen.hpp"

namespace {

using kestro::detail::xml_nesting_fault;

// Wraps inner in depth levels of <e>; for example, nested(2, "x") is <e><e>x</e></e>.
std::string nested(int depth, const std::string& inner = "") {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<e>";
    text += inner;
    for (int i = 0; i < depth; ++i) text += "</e>";
    return text;
}

TEST(XmlScreen, CountsElementsTheWayAParserRecursesIntoThem) {
    EXPECT_FALSE(xml_nesting_fault(nested(4), 4));
    EXPECT_TRUE(xml_nesting_fault(nested(5), 4));
    // An empty element is one more level; siblings are not.
    EXPECT_FALSE(xml_nesting_fault(nested(3, "<x/>"), 4));
    EXPECT_TRUE(xml_nesting_fault(nested(4, "<x a='1' />"), 4));
    // Ten thousand spaces and three sibling elements at depth 2 stay within a limit of 2.
    EXPECT_FALSE(xml_nesting_fault("<r>" + std::string(10000, ' ') + nested(1) + nested(1) + nested(1) + "</r>", 2));
    EXPECT_EQ(*xml_nesting_fault(nested(3), 2), "its elements are nested more than 2 levels deep");
}

TEST(XmlScreen, MarkupThatOpensNoElementIsSkipped) {
    const std::string deep_text = nested(100);
    for (const std::string& skipped :
         {"<!--" + deep_text + "-->", "<![CDATA[" + deep_text + "]]>", "<?pi " + deep_text + "?>",
          "<e a=\"" + deep_text + "\"/>", "<e a='" + deep_text + "'/>",
          "<!DOCTYPE r [<!ENTITY x '" + deep_text + "'> <!ELEMENT r ANY>]>"}) {
        EXPECT_FALSE(xml_nesting_fault("<?xml version='1.0'?><r>" + skipped + "</r>", 3)) << skipped;
    }
}

TEST(XmlScreen, TextThatIsNotWellFormedNeverPassesForShallower) {
    // Unclosed elements, stray closing tags and a tag cut off at the end.
    std::string unclosed;
    for (int i = 0; i < 300; ++i) unclosed += "<e>";
    // Three hundred opened elements exceed 256 even though none is closed.
    EXPECT_TRUE(xml_nesting_fault(unclosed, 256));
    // Stray closing tags must not push the depth below zero and hide the five levels that follow.
    EXPECT_TRUE(xml_nesting_fault("</a></a></a>" + nested(5), 4));
    // A tag cut off at the end still counts as the level it opens: two levels pass a limit of 2,
    // three do not.
    EXPECT_FALSE(xml_nesting_fault("<r><e", 2));
    EXPECT_TRUE(xml_nesting_fault("<r><e><f", 2));
    // An unclosed comment swallows the rest, so none of the fifty levels after it count.
    EXPECT_FALSE(xml_nesting_fault("<!-- never closed " + nested(50), 2));
}

}  // namespace
