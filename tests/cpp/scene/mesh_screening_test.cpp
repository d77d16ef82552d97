#include <gtest/gtest.h>

#include <string>

#include "kestro/core/error.hpp"
#include "scene/mesh_screening.hpp"

namespace {

using kestro::detail::MeshFormat;
using kestro::detail::screen_ply;

// Assimp reads a PLY header in ways that depend on comments, type aliases, blanks and line ends;
// it is handed the header rewritten, so the rewritten form is what must be right.
TEST(PlyScreening, RewritesAnHonestHeaderInOnePlainForm) {
    const std::string header =
        "ply\r\nformat binary_big_endian 1.0\r\ncomment made by hand\r\nelement vertex 1\r\n"
        "property float32   x\r\nproperty float32 y\r\nproperty float64 z\r\nobj_info scanned\r\n"
        "element face 1\r\nproperty list uint8 int32 vertex_indices\r\nend_header\r\n";
    const std::string body = std::string(16, '\0') + std::string("\x01\0\0\0\0", 5);
    const auto screened = screen_ply("hand.ply", header + body);
    EXPECT_EQ(screened.format, MeshFormat::ply);
    EXPECT_EQ(screened.body_offset, header.size());
    EXPECT_EQ(screened.header,
              "ply\nformat binary_big_endian 1.0\nelement vertex 1\nproperty float x\nproperty float y\n"
              "property double z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\r\n");
}

TEST(PlyScreening, EndsAnAsciiHeaderWithALineFeedOnly) {
    const std::string text = "ply\nformat ascii 1.0\nelement vertex 1\nproperty int x\nend_header\n-3\n";
    const auto screened = screen_ply("one.ply", text);
    EXPECT_EQ(screened.header, "ply\nformat ascii 1.0\nelement vertex 1\nproperty int x\nend_header\n");
    EXPECT_EQ(text.substr(screened.body_offset), "-3\n");
}

// A list count the binary walk reads in the file's byte order: 2 items big-endian is 2, read
// little-endian it would be 2^24 and refused.
TEST(PlyScreening, ReadsListCountsInTheFilesByteOrder) {
    const std::string header =
        "ply\nformat binary_big_endian 1.0\nelement face 1\nproperty list uint uchar vertex_indices\nend_header\n";
    EXPECT_NO_THROW(screen_ply("big.ply", header + std::string("\0\0\0\x02\x07\x08", 6)));
    EXPECT_THROW(screen_ply("big.ply", header + std::string("\x02\0\0\0\x07\x08", 6)), kestro::KestroError);
}

}  // namespace
