#include "bindings/common/common.hpp"

#include <memory>
#include <string>
#include <vector>

#include "kestro/scene/element.hpp"
#include "bindings/scene/scene.hpp"
#include "bindings/scene/scene_docs.hpp"

namespace kestro::bindings {

void init_element_bindings(py::module_& module) {
    using kestro::Element;
    // No constructor: elements come only as the element part of obstacles, points, regions,
    // robots and cameras.
    py::class_<Element, std::shared_ptr<Element>>(
        module, "Element",
        docs::element::cls)
        .def_readwrite("name", &Element::name, docs::element::name)
        // A view: the Frame refers into the element and keeps it alive.
        .def_readwrite("origin", &Element::origin,
                       docs::element::origin)
        .def_property(
            "tags", [](const Element& element) { return element.tags; },
            [](Element& element, std::vector<std::string> tags) { element.tags = std::move(tags); },
            docs::element::tags)
        .def("has_tag", &Element::has_tag, py::arg("tag"),
             docs::element::has_tag)
        .def("get_parameter", &Element::get_parameter, py::arg("tag"),
             docs::element::get_parameter);
}

}  // namespace kestro::bindings
