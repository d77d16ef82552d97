#include "bindings/common/common.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bindings/scene/scene.hpp"
#include "bindings/scene/scene_docs.hpp"
#include "kestro/robots/robot.hpp"
#include "kestro/scene/element.hpp"

namespace kestro::bindings {

void init_element_bindings(py::module_& module) {
    using kestro::Element;
    // No constructor: elements come only as the element part of obstacles, points, regions,
    // robots and cameras.
    py::class_<Element, std::shared_ptr<Element>> cls(module, "Element", docs::element::cls);
    cls
        // Written under the robots' field lock: plans copy robots' names and bases.
        .def_property(
            "name", [](const Element& element) { return element.name; },
            py::cpp_function(
                [](Element& element, std::string name) {
                    std::unique_lock lock(robot_fields_mutex());
                    element.name = std::move(name);
                },
                py::is_method(cls)),
            docs::element::name)
        // A view: the Frame refers into the element and keeps it alive.
        .def_property("origin",
                      py::cpp_function([](Element& element) -> Frame& { return element.origin; },
                                       py::return_value_policy::reference_internal, py::is_method(cls)),
                      py::cpp_function(
                          [](Element& element, const Frame& origin) {
                              std::unique_lock lock(robot_fields_mutex());
                              element.origin = origin;
                          },
                          py::is_method(cls)),
                      docs::element::origin)
        .def_property(
            "tags", [](const Element& element) { return element.tags; },
            [](Element& element, std::vector<std::string> tags) { element.tags = std::move(tags); },
            docs::element::tags)
        .def("has_tag", &Element::has_tag, py::arg("tag"), docs::element::has_tag)
        .def("get_parameter", &Element::get_parameter, py::arg("tag"), docs::element::get_parameter);
}

}  // namespace kestro::bindings
