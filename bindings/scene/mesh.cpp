// FileReference, Convex and MeshFile: collision shapes that come from files.
#include "bindings/common/common.hpp"

#include "kestro/scene/mesh.hpp"
#include "bindings/scene/scene.hpp"

namespace kestro::bindings {

void init_file_reference_bindings(py::module_& module) {
    py::class_<kestro::FileReference>(module, "FileReference", "A reference to a file used in the application.")
        .def_readwrite("path", &kestro::FileReference::path, "Path of the object (if loaded from file).")
        .def_readwrite("scale", &kestro::FileReference::scale, "\\deprecated Scale for loading from file.");
}

void init_convex_bindings(py::module_& module) {
    using Vertices = std::vector<std::array<float, 3>>;
    using Triangles = std::vector<kestro::Convex::Triangle>;
    py::class_<kestro::Convex>(module, "Convex",
                               "A convex mesh collision object.\n\n"
                               "The Convex struct represents a 3D convex mesh, often used for\n"
                               "collision detection. It supports loading from files, direct vertex and\n"
                               "triangle specification, and provides utility functions like bounding\n"
                               "box computation.")
        .def(py::init<const Vertices&, const Triangles&>(), py::arg("vertices"), py::arg("triangles"))
        // Built anew on each read: a list handed out never refers into the convex.
        .def_property_readonly("vertices", [](const kestro::Convex& convex) -> const auto& { return convex.vertices; })
        .def_property_readonly("triangles",
                               [](const kestro::Convex& convex) -> const auto& { return convex.triangles; })
        .def_property_readonly("bounding_box_minimum", &kestro::Convex::get_bounding_box_minimum,
                               "Get the minimum bounding box corner.\n\n"
                               "Returns:\n"
                               "    A 3D vector representing the minimum corner of the bounding box.")
        .def_property_readonly("bounding_box_maximum", &kestro::Convex::get_bounding_box_maximum,
                               "Get the maximum bounding box corner.\n\n"
                               "Returns:\n"
                               "    A 3D vector representing the maximum corner of the bounding box.")
        .def_static("load_from_file", &kestro::Convex::load_from_file, py::arg("path"), py::arg("scale") = py::none(),
                    ".. deprecated::\n"
                    "    Load convex objects from a file.\n\n"
                    "Parameter ``path``:\n"
                    "    The path to the file (*.obj).\n\n"
                    "Parameter ``scale``:\n"
                    "    Optional scale to apply when loading the object.\n\n"
                    "Returns:\n"
                    "    A vector of Convex objects loaded from the file.");
}

void init_mesh_file_bindings(py::module_& module) {
    using Path = std::filesystem::path;
    // The references are views: writing through one changes the mesh file, which it keeps alive.
    auto reference = [](kestro::FileReference kestro::MeshFile::*member) {
        return [member](kestro::MeshFile& mesh) -> kestro::FileReference& { return mesh.*member; };
    };
    py::class_<kestro::MeshFile>(module, "MeshFile", "A collision object loaded from a file.")
        .def(py::init<const Path&, std::optional<float>>(), py::arg("path"), py::arg("scale") = py::none(),
             "Load a file obstacle.\n\n"
             "Parameter ``path``:\n"
             "    The path to the collision file (*.obj).\n\n"
             "Parameter ``scale``:\n"
             "    Optional scale to apply when loading the object.")
        .def(py::init<const Path&, const Path&, std::optional<float>>(), py::arg("visual_path"),
             py::arg("collision_path"), py::arg("scale") = py::none(),
             "Load a file obstacle.\n\n"
             "Parameter ``visual_path``:\n"
             "    The path to the visual file.\n\n"
             "Parameter ``collision_path``:\n"
             "    The path to the collision file (*.obj).\n\n"
             "Parameter ``scale``:\n"
             "    Optional scale to apply when loading the object.")
        .def_property_readonly("original_reference", reference(&kestro::MeshFile::original_reference),
                               py::return_value_policy::reference_internal, "The reference to the original file")
        .def_property_readonly("visual_reference", reference(&kestro::MeshFile::visual_reference),
                               py::return_value_policy::reference_internal, "The reference to a visual file")
        .def_property_readonly("collision_reference", reference(&kestro::MeshFile::collision_reference),
                               py::return_value_policy::reference_internal, "The reference to the collision file")
        .def_readwrite("inside_project", &kestro::MeshFile::inside_project,
                       "Indicates if the file is part of a Kestro Lumeno project. Then, the\n"
                       "file content is not uploaded when referencing the file in Lumeno live.");
}

}  // namespace kestro::bindings
