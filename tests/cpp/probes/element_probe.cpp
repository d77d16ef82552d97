// Test-only extension module: elements to test the inherited Element members on, until the
// module's own element classes (obstacles, points, regions, robots) exist. Import it after kestro,
// which registers Element.
#include "bindings/common/common.hpp"

#include <memory>
#include <string>
#include <vector>

#include "kestro/scene/element.hpp"

namespace {

// A library type derived from Element, as every element of a scene is.
struct Tagged : kestro::Element {};

}  // namespace

PYBIND11_MODULE(kestro_element_probe, m) {
    py::class_<Tagged, kestro::Element, std::shared_ptr<Tagged>>(m, "Tagged");
    m.def("make_tagged", [](const std::string& name, const std::vector<std::string>& tags) {
        auto element = std::make_shared<Tagged>();
        element->name = name;
        element->tags = tags;
        return element;
    });
    m.def("make_element", [] { return std::make_shared<kestro::Element>(); });
    // What the library sees of an element's origin.
    m.def("origin_matrix", [](const kestro::Element& element) { return element.origin.to_matrix(); });
}
