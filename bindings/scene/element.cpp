#include "bindings/common/common.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kestro/robots/robot.hpp"
#include "kestro/scene/element.hpp"
#include "bindings/scene/scene.hpp"

namespace kestro::bindings {

void init_element_bindings(py::module_& module) {
    using kestro::Element;
    // No constructor: elements come only as the element part of obstacles, points, regions,
    // robots and cameras.
    py::class_<Element, std::shared_ptr<Element>> cls(
        module, "Element",
        "The base element of a scene\n\nThe Element struct represents the base element of a scene, such as a\nrobot, "
        "camera, or obstacle. It contains a name, pose, and tags that\ncan be used to identify and categorize the "
        "element.");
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
            "The unique name of the element, for display and identification.")
        // A view: the Frame refers into the element and keeps it alive.
        .def_property(
            "origin",
            py::cpp_function([](Element& element) -> Frame& { return element.origin; },
                             py::return_value_policy::reference_internal, py::is_method(cls)),
            py::cpp_function(
                [](Element& element, const Frame& origin) {
                    std::unique_lock lock(robot_fields_mutex());
                    element.origin = origin;
                },
                py::is_method(cls)),
            "Pose of the element, relative to the parent. Is called \"base\" for\nrobots in Lumeno.")
        .def_property(
            "tags", [](const Element& element) { return element.tags; },
            [](Element& element, std::vector<std::string> tags) { element.tags = std::move(tags); },
            "Given tags of the element, might be with a parameter `param=value`.")
        .def("has_tag", &Element::has_tag, py::arg("tag"),
             "Checks whether a tag is present on the element. Tags are case-\ninsensitive.\n\nParameter ``tag``:\n    "
             "The tag to check for.\n\nReturns:\n    bool True if the tag is present, false otherwise.")
        .def("get_parameter", &Element::get_parameter, py::arg("tag"),
             "Reads the value of a tag parameter `param=value`. Tags are case-\ninsensitive.\n\nParameter ``tag``:\n"
             "    The tag to read the parameter from.\n\nReturns:\n    std::optional<std::string> The value of the "
             "parameter if it\n    exists, std::nullopt otherwise.");
}

}  // namespace kestro::bindings
