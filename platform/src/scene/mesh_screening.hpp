#pragma once

// Checks that run on a mesh file before Assimp reads it. Assimp's importers recurse through a
// file's node graph without a cycle check or a depth limit, and copy a node once for every
// place that refers to it, so a small file can make them recurse for ever, overflow the stack or
// build an exponential number of nodes.

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace kestro::detail {

struct MeshLimits {
    std::size_t max_depth;  // levels of nesting, of the text and of the node graph
    std::size_t max_nodes;  // nodes the importer may build, copies included
};

// Throws KestroError naming the file when its COLLADA or glTF node graph has a cycle or goes
// beyond the limits, when its XML or JSON text nests deeper than max_depth, or when it is a
// COLLADA archive (whose content cannot be checked before Assimp unpacks it). Files of other
// formats pass. `data` is the file's content, `path` names it in messages.
void screen_mesh_file(const std::filesystem::path& path, std::string_view data, const MeshLimits& limits);

}  // namespace kestro::detail
