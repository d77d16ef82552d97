#include <gtest/gtest.h>

#include <string>

#include "io/urdf_screen.hpp"

namespace {

using kestro::detail::screen_urdf_collisions;

const std::string box = "<collision><geometry><box size='1 1 1'/></geometry></collision>";

TEST(UrdfScreen, KeysLinksByTheNamesUrdfdomGivesThem) {
    const auto links = screen_urdf_collisions("<robot name='r'><link name='a&amp;b&#x41;'>" + box + box +
                                              "</link><link name='c'/><gazebo><link name='d'/></gazebo></robot>");
    ASSERT_TRUE(links);
    ASSERT_EQ(links->size(), 2u);  // a link outside <robot> is none of urdfdom's
    EXPECT_EQ(links->at("a&bA").elements, 2u);
    EXPECT_FALSE(links->at("a&bA").fault);
    EXPECT_EQ(links->at("c").elements, 0u);
}

TEST(UrdfScreen, CountsEveryElementAndKeepsTheFirstFault) {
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
    for (const char* fine : {"a.stl", "&#65;.stl", "&#x1F600;.stl", "&foo;.stl", "&#65.stl", "&#x0041;.stl"}) {
        EXPECT_EQ(fault(fine), "") << fine;
    }
    for (const char* nul : {"&#0;", "&#x0;", "&#;", "&#x;", "&#xD800;", "&#1114112;", "&#4294967361;", "&#12b;"}) {
        EXPECT_NE(fault(std::string("a") + nul + ".stl").find(std::string("holds ") + nul), std::string::npos) << nul;
    }
    const std::string long_reference = "&#" + std::string(1000, '0') + ";";
    EXPECT_LT(fault(long_reference).size(), 300u);  // shown cut short
}

TEST(UrdfScreen, TextThatIsNotXmlGivesTheReason) {
    const auto links = screen_urdf_collisions("<robot><link name='a'>");
    ASSERT_FALSE(links);
    EXPECT_NE(links.error().find("at byte"), std::string::npos);
}

}  // namespace
