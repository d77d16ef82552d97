#pragma once

// The formats read without Assimp. Its binary STL importer, with the joining of corners after it,
// takes some 40 times a file's size; its OFF importer drops every face of more than 9 corners
// (refusing the file when that leaves none) and takes a vertex number past the last vertex for
// the last vertex. Both formats are simple enough to read here, after their screens.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace kestro::detail {

// One mesh as a file holds it: vertex positions as stored, and faces, each a run of vertex
// numbers: face f is corners[f == 0 ? 0 : face_ends[f - 1]] up to corners[face_ends[f]].
struct ReadMesh {
    std::vector<std::array<float, 3>> vertices;
    std::vector<std::uint32_t> corners;
    std::vector<std::uint32_t> face_ends;
};

// Whether a file that the STL screen passed is binary: 84 + 50 x its triangle count bytes,
// exactly. (Any other file passes the screen only as text.)
bool is_binary_stl(std::string_view data);

// The triangles of a binary STL file.
ReadMesh read_binary_stl(const std::filesystem::path& path, std::string_view data);

// An OFF file: an optional UTF-8 byte order mark, an optional keyword ([ST][C][N][4][n]OFF, with
// the dimension after nOFF; the number after it may be written against it), the counts of
// vertices, faces and edges, a line per vertex (its coordinates first, anything after
// them ignored: normals, colours, texture coordinates; 4OFF divides by the fourth) and a line per
// face (its corner count, that many vertex numbers, then an optional colour, not read). Text after '#' on
// a line is a comment. Refuses what does not fit, naming the line's vertex or face.
ReadMesh read_off(const std::filesystem::path& path, std::string_view data);

}  // namespace kestro::detail
