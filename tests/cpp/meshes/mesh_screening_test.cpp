#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "kestro/core/error.hpp"
#include "meshes/mesh_screening.hpp"

namespace {

using kestro::detail::MeshFormat;
using kestro::detail::screen_mesh_file;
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

// A COLLADA document whose one animation channel sets `target` from an accessor of `params`,
// read over `stride` numbers per key.
std::string animated_document(const std::string& target, const std::string& params, int stride) {
    const std::string values = std::to_string(2 * stride);
    std::string numbers;
    for (int i = 0; i < 2 * stride; ++i) numbers += "0 ";
    return "<COLLADA version=\"1.4.1\"><library_animations><animation>"
           "<source id=\"t\"><float_array id=\"ta\" count=\"2\">0 1</float_array><technique_common>"
           "<accessor source=\"#ta\" count=\"2\"><param type=\"float\"/></accessor></technique_common></source>"
           "<source id=\"o\"><float_array id=\"oa\" count=\"" + values + "\">" + numbers +
           "</float_array><technique_common><accessor source=\"#oa\" count=\"2\" stride=\"" +
           std::to_string(stride) + "\">" + params + "</accessor></technique_common></source>"
           "<sampler id=\"s\"><input semantic=\"INPUT\" source=\"#t\"/><input semantic=\"OUTPUT\" "
           "source=\"#o\"/></sampler><channel source=\"#s\" target=\"" + target + "\"/>"
           "</animation></library_animations></COLLADA>";
}

std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

struct AnimatedCase {
    std::string target;
    std::string params;
    int stride;
    bool refused;
};

// The importer copies a key's values into a 16-number buffer and on into the node's transform
// from the channel's start: the sum must not pass 16, counting a float4x4 as 16 and a <param>
// without a type as nothing.
TEST(ColladaScreening, AnimationValuesFitATransformFromTheChannelsStart) {
    const std::string number = "<param type=\"float\"/>";
    const std::string matrix = "<param type=\"float4x4\"/>";
    const std::vector<AnimatedCase> cases = {
        {"top/m", repeated(number, 16), 16, false},
        {"top/m", repeated(number, 17), 17, true},
        {"top/m", matrix, 16, false},
        {"top/m", matrix + number, 17, true},
        {"top/m", repeated("<param/>", 17), 17, false},
        {"top/r.ANGLE", repeated(number, 13), 13, false},
        {"top/r.ANGLE", repeated(number, 14), 14, true},
        {"top/t.Z", repeated(number, 14), 14, false},
        {"top/t.Z", repeated(number, 15), 15, true},
        {"top/m(3)(3)", number, 1, false},
        {"top/m(3)(3)", repeated(number, 2), 2, true},
        {"top/m.X(1)(0)", repeated(number, 16), 16, true},
        {"top/m(4)(0)", repeated(number, 16), 16, false},  // no index the importer knows: from 0
        {"m(3)(3)", repeated(number, 16), 16, false},      // no node: not a transform's channel
    };
    for (const AnimatedCase& c : cases) {
        const std::string text = animated_document(c.target, c.params, c.stride);
        if (c.refused) {
            EXPECT_THROW(screen_mesh_file("a.dae", text, {1000, 1000}), kestro::KestroError) << c.target;
        } else {
            EXPECT_NO_THROW(screen_mesh_file("a.dae", text, {1000, 1000})) << c.target;
        }
    }
}

// A glTF document of one buffer of 72 bytes (zeros), one view (`view` gives its length and
// offset) and one accessor of four points in it; `accessor` and `sparse` add members to them.
std::string gltf_document(const std::string& view, const std::string& accessor, const std::string& sparse = "") {
    return R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":72,"uri":"data:;base64,)" + std::string(96, 'A') +
           R"("}],"bufferViews":[{"buffer":0,)" + view +
           R"(}],"accessors":[{"bufferView":0,"componentType":5126,"count":4,"type":"VEC3")" + accessor +
           (sparse.empty() ? "" : R"(,"sparse":{"count":1,"indices":{"bufferView":0,"componentType":5123)" + sparse +
                                      R"(},"values":{"bufferView":0}})") +
           "}]}";
}

// The importer adds offsets and lengths in 64 bits that wrap: 2^64 - 8 + 16 is 8 to it.
TEST(GltfScreening, RefusesOffsetsAndLengthsWhoseSumsWrapAt64Bits) {
    const std::string near_end = "18446744073709551608";  // 2^64 - 8
    const std::string whole = R"("byteLength":72)";
    EXPECT_NO_THROW(screen_mesh_file("a.gltf", gltf_document(whole, ""), {1000, 1000}));
    EXPECT_NO_THROW(screen_mesh_file("a.gltf", gltf_document(whole, "", R"(,"byteOffset":2)"), {1000, 1000}));
    for (const auto& [view, accessor, sparse] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {R"("byteOffset":16,"byteLength":)" + near_end, "", ""},
             {whole, R"(,"byteOffset":)" + near_end, ""},
             {whole, "", R"(,"byteOffset":)" + near_end},
             {whole + R"(,"byteStride":-4)", "", ""},  // an int to the importer, then 4294967292 unsigned
         }) {
        EXPECT_THROW(screen_mesh_file("a.gltf", gltf_document(view, accessor, sparse), {1000, 1000}),
                     kestro::KestroError)
            << view << accessor << sparse;
    }
}

}  // namespace
