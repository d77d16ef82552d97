// FileReference, Convex and MeshFile: collision shapes that come from files.
#include "bindings/common/common.hpp"

#include "bindings/scene/scene.hpp"
#include "bindings/scene/scene_docs.hpp"
#include "kestro/scene/mesh.hpp"

namespace kestro::bindings {

// No constructor is bound, so Python can only get a FileReference from a MeshFile or from library
// calls. Its path and scale are written directly into the fields.
void init_file_reference_bindings(py::module_& module) {
    py::class_<kestro::FileReference>(module, "FileReference", docs::file_reference::cls)
        .def_readwrite("path", &kestro::FileReference::path, docs::file_reference::path)
        .def_readwrite("scale", &kestro::FileReference::scale, docs::file_reference::scale);
}

// Vertices are float triples, and each triangle is a library Convex::Triangle. Both lists are
// converted from Python sequences when the convex is constructed.
void init_convex_bindings(py::module_& module) {
    using Vertices = std::vector<std::array<float, 3>>;
    using Triangles = std::vector<kestro::Convex::Triangle>;
    // load_from_file takes an optional scale that defaults to None. The bounding-box corners come
    // from the library's getters and are read-only here.
    py::class_<kestro::Convex>(module, "Convex", docs::convex::cls)
        .def(py::init<const Vertices&, const Triangles&>(), py::arg("vertices"), py::arg("triangles"))
        // Built anew on each read: a list handed out never refers into the convex.
        .def_property_readonly(
            "vertices", [](const kestro::Convex& convex) -> const auto& { return convex.vertices; })
        .def_property_readonly(
            "triangles", [](const kestro::Convex& convex) -> const auto& { return convex.triangles; })
        .def_property_readonly("bounding_box_minimum", &kestro::Convex::get_bounding_box_minimum,
                               docs::convex::bounding_box_minimum)
        .def_property_readonly("bounding_box_maximum", &kestro::Convex::get_bounding_box_maximum,
                               docs::convex::bounding_box_maximum)
        .def_static("load_from_file", &kestro::Convex::load_from_file, py::arg("path"), py::arg("scale") = py::none(),
                    docs::convex::load_from_file);
}

// MeshFile has two constructors: one takes a single path, the other separate visual and collision
// paths. Both take a scale that defaults to None.
void init_mesh_file_bindings(py::module_& module) {
    using Path = std::filesystem::path;
    // The references are views: writing through one changes the mesh file, which it keeps alive.
    auto reference = [](kestro::FileReference kestro::MeshFile::*member) {
        // The captured pointer to member lets one factory make a getter for each of the three
        // FileReference fields. The getter has to return a reference, because a returned value
        // would be copied and writes to it would be lost.
        return [member](kestro::MeshFile& mesh) -> kestro::FileReference& { return mesh.*member; };
    };
    // inside_project is a plain field that Python reads and writes directly.
    py::class_<kestro::MeshFile>(module, "MeshFile", docs::mesh_file::cls)
        .def(py::init<const Path&, std::optional<float>>(), py::arg("path"), py::arg("scale") = py::none(),
             docs::mesh_file::init)
        .def(py::init<const Path&, const Path&, std::optional<float>>(), py::arg("visual_path"),
             py::arg("collision_path"), py::arg("scale") = py::none(),
             docs::mesh_file::init_visual_path_collision_path_scale)
        .def_property_readonly("original_reference", reference(&kestro::MeshFile::original_reference),
                               py::return_value_policy::reference_internal, docs::mesh_file::original_reference)
        .def_property_readonly("visual_reference", reference(&kestro::MeshFile::visual_reference),
                               py::return_value_policy::reference_internal, docs::mesh_file::visual_reference)
        .def_property_readonly("collision_reference", reference(&kestro::MeshFile::collision_reference),
                               py::return_value_policy::reference_internal, docs::mesh_file::collision_reference)
        .def_readwrite("inside_project", &kestro::MeshFile::inside_project, docs::mesh_file::inside_project);
}

}  // namespace kestro::bindings
