/*
 * Tests two screens that run over URDF text. screen_urdf_collisions maps each link inside <robot>
 * to its number of <collision> elements and the first fault found among them, or returns an error
 * when the text is not XML. urdf_joint_fault names the first joint whose origin or axis does not
 * read as three finite numbers. Links and joints are keyed by their names after entity references
 * are resolved, and a reference that names no valid character is itself a fault.
 */
#include <gtest/gtest.h>

#include <string>

#include "io/urdf_screen.hpp"

namespace {

using kestro::detail::screen_urdf_collisions;
using kestro::detail::urdf_joint_fault;

const std::string box = "<collision><geometry><box size='1 1 1'/></geometry></collision>";

TEST(UrdfScreen, KeysLinksByTheNamesUrdfdomGivesThem) {
    // The name holds a predefined entity and a hexadecimal character reference, so the key must be
    // the decoded a&bA. The two boxes give a count of 2 with no fault. The empty link c still gets
    // an entry with a count of 0.
    const auto links = screen_urdf_collisions("<robot name='r'><link name='a&amp;b&#x41;'>" + box + box +
                                              "</link><link name='c'/><gazebo><link name='d'/></gazebo></robot>");
    ASSERT_TRUE(links);
    ASSERT_EQ(links->size(), 2u);  // a link outside <robot> is none of urdfdom's
    EXPECT_EQ(links->at("a&bA").elements, 2u);
    EXPECT_FALSE(links->at("a&bA").fault);
    EXPECT_EQ(links->at("c").elements, 0u);
}

TEST(UrdfScreen, CountsEveryElementAndKeepsTheFirstFault) {
    // Four elements, with the fault in the second: the sphere's radius of '-' fails, while the
    // bare <collision/> after it and the last box still add to the count. The message numbers the
    // element from 1, quotes its name, and shows the attribute with double quotes.
    const auto links =
        screen_urdf_collisions("<robot name='r'><link name='a'>" + box +
                               "<collision name='x'><geometry><sphere radius='-'/></geometry></collision><collision/>" +
                               box + "</link></robot>");
    ASSERT_TRUE(links);
    EXPECT_EQ(links->at("a").elements, 4u);
    EXPECT_EQ(links->at("a").fault, "<collision> 2 ('x'): in <sphere radius=\"-\">, radius is not a finite number");
}

TEST(UrdfScreen, ReferencesMustNameCharacters) {
    const auto fault = [](const std::string& name) {
        const auto links = screen_urdf_collisions("<robot><link name='a'><collision><geometry><mesh filename='" + name +
                                                  "'/></geometry></collision></link></robot>");
        return links->at("a").fault.value_or("");
    };
    // Decimal and hex references to valid code points pass, as do a named entity the screen does
    // not resolve, a reference with no closing semicolon, and leading zeros.
    for (const char* fine : {"a.stl", "&#65;.stl", "&#x1F600;.stl", "&foo;.stl", "&#65.stl", "&#x0041;.stl"}) {
        EXPECT_EQ(fault(fine), "") << fine;
    }
    // Each of these fails, and the reference is quoted after "holds": zero, an empty number, a
    // surrogate, one past the highest Unicode code point, a value too large for 32 bits, and
    // digits with a stray letter.
    for (const char* nul : {"&#0;", "&#x0;", "&#;", "&#x;", "&#xD800;", "&#1114112;", "&#4294967361;", "&#12b;"}) {
        EXPECT_NE(fault(std::string("a") + nul + ".stl").find(std::string("holds ") + nul), std::string::npos) << nul;
    }
    // A thousand-digit reference is not echoed whole, so the message stays under 300 characters.
    const std::string long_reference = "&#" + std::string(1000, '0') + ";";
    EXPECT_LT(fault(long_reference).size(), 300u);  // shown cut short
}

TEST(UrdfScreen, TextThatIsNotXmlGivesTheReason) {
    // An unclosed <robot> makes the screen return an error whose text gives a byte offset.
    const auto links = screen_urdf_collisions("<robot><link name='a'>");
    ASSERT_FALSE(links);
    EXPECT_NE(links.error().find("at byte"), std::string::npos);
}

TEST(UrdfScreen, NamesTheFirstJointUrdfdomCannotRead) {
    const auto joint = [](const std::string& name, const std::string& type, const std::string& inside) {
        return "<joint name='" + name + "' type='" + type + "'><parent link='a'/><child link='b'/>" + inside +
               "</joint>";
    };
    const auto fault = [](const std::string& joints) {
        return urdf_joint_fault("<robot name='r'>" + joints + "</robot>");
    };
    // Large but finite values pass, since 1e308 is still a finite double.
    const std::string fine = joint("fine", "revolute", "<origin xyz='1e4 0 0' rpy='0 0 1'/><axis xyz='1e308 0 0'/>");
    EXPECT_FALSE(fault(fine));
    // urdfdom reads no axis of a fixed or floating joint.
    EXPECT_FALSE(fault(joint("held", "fixed", "<axis xyz='nan 0 0'/>") + joint("free", "floating", "<axis xyz=''/>")));
    // 1e999 overflows a double, so the prismatic joint is found. The later joint, with a two-value
    // rpy, goes unreported because only the first fault is returned, and the name comes back
    // decoded.
    const auto found = fault(fine + joint("a&amp;b", "prismatic", "<axis xyz='0 1e999 0'/>") +
                             joint("later", "revolute", "<origin rpy='0 0'/>"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->joint, "a&b");
    EXPECT_EQ(found->fault, "in <axis xyz=\"0 1e999 0\">, xyz is not three finite numbers separated by spaces");
    // A continuous joint has its origin checked the same way as a revolute one.
    EXPECT_EQ(fault(joint("j", "continuous", "<origin rpy='0 0'/>"))->fault,
              "in <origin rpy=\"0 0\">, rpy is not three finite numbers separated by spaces");
}

}  // namespace
