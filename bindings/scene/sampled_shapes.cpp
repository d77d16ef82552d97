// DepthMap and PointCloud: collision shapes sampled from sensors, built in place.
#include "bindings/common/common.hpp"

#include "bindings/common/pickling.hpp"
#include "bindings/scene/scene.hpp"
#include "bindings/scene/scene_docs.hpp"
#include "kestro/scene/sampled_shapes.hpp"

namespace kestro::bindings {

// The constructor always sets max_depth to 100.0f, and x, y and max_depth are read-only from
// Python, so only unpickling can give another max_depth; depths stays writable.
void init_depth_map_bindings(py::module_& module) {
    using Depths = std::vector<std::vector<double>>;
    py::class_<kestro::DepthMap>(module, "DepthMap", docs::depth_map::cls)
        .def(py::init([](Depths depths, float x, float y) {
                 return kestro::DepthMap{std::move(depths), x, y, 100.0f};
             }),
             py::arg("depths"), py::arg("x"), py::arg("y"), docs::depth_map::init)
        .def_readwrite("depths", &kestro::DepthMap::depths, docs::depth_map::depths)
        .def_readonly("x", &kestro::DepthMap::x, docs::depth_map::x)
        .def_readonly("y", &kestro::DepthMap::y, docs::depth_map::y)
        .def_readonly("max_depth", &kestro::DepthMap::max_depth, docs::depth_map::max_depth)
        .def(py::pickle(
            [](const kestro::DepthMap& map) { return py::make_tuple(map.depths, map.x, map.y, map.max_depth); },
            [](const py::tuple& state) {
                // Builds the map field by field from a default DepthMap instead of calling the
                // constructor, so the max_depth at index 3 is restored as stored and not reset to
                // 100.
                kestro::DepthMap map;
                map.depths = state_item<Depths>(state, 0);
                map.x = state_item<float>(state, 1);
                map.y = state_item<float>(state, 2);
                map.max_depth = state_item<float>(state, 3);
                return map;
            }));
}

void init_point_cloud_bindings(py::module_& module) {
    using Points = std::vector<std::array<float, 3>>;
    // Unlike DepthMap, this class defines no doc texts and no pickling. Each point is a
    // three-element sequence, resolution defaults to 0.01 when omitted, and both fields stay
    // writable.
    py::class_<kestro::PointCloud>(module, "PointCloud")
        .def(py::init([](Points points, double resolution) {
                 return kestro::PointCloud{std::move(points), resolution};
             }),
             py::arg("points"), py::arg("resolution") = 0.01)
        .def_readwrite("points", &kestro::PointCloud::points)
        .def_readwrite("resolution", &kestro::PointCloud::resolution);
}

}  // namespace kestro::bindings
