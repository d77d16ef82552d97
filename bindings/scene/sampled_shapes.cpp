// DepthMap and PointCloud: collision shapes sampled from sensors, built in place.
#include "bindings/common/common.hpp"

#include "bindings/common/pickling.hpp"
#include "kestro/scene/sampled_shapes.hpp"
#include "bindings/scene/scene.hpp"

namespace kestro::bindings {

void init_depth_map_bindings(py::module_& module) {
    using Depths = std::vector<std::vector<double>>;
    py::class_<kestro::DepthMap>(module, "DepthMap",
                                 "A depth map collision object.\n\n"
                                 "The DepthMap struct represents a 3D collision object based on a depth\n"
                                 "map, which is essentially a grid of depth values.")
        .def(py::init([](Depths depths, float x, float y) { return kestro::DepthMap{std::move(depths), x, y, 100.0f}; }),
             py::arg("depths"), py::arg("x"), py::arg("y"),
             "Construct a depth map with the given data.\n\n"
             "Parameter ``depths``:\n"
             "    The matrix of depth values.\n\n"
             "Parameter ``x``:\n"
             "    The size of the depth map along the x-axis.\n\n"
             "Parameter ``y``:\n"
             "    The size of the depth map along the y-axis.")
        .def_readwrite("depths", &kestro::DepthMap::depths,
                       "Matrix containing the depth values at evenly spaced grid points.")
        .def_readonly("x", &kestro::DepthMap::x, "Size along the x-axis [m].")
        .def_readonly("y", &kestro::DepthMap::y, "Size along the y-axis [m].")
        .def_readonly("max_depth", &kestro::DepthMap::max_depth,
                      "Maximum depth to check for collisions [m].\n\n"
                      "This value sets the maximum depth that will be considered during\n"
                      "collision checking. Any depth greater than this value will be ignored.\n"
                      "The default value is 100 meters.")
        .def(py::pickle(
            [](const kestro::DepthMap& map) { return py::make_tuple(map.depths, map.x, map.y, map.max_depth); },
            [](const py::tuple& state) {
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
    py::class_<kestro::PointCloud>(module, "PointCloud")
        .def(py::init([](Points points, double resolution) { return kestro::PointCloud{std::move(points), resolution}; }),
             py::arg("points"), py::arg("resolution") = 0.01)
        .def_readwrite("points", &kestro::PointCloud::points)
        .def_readwrite("resolution", &kestro::PointCloud::resolution);
}

}  // namespace kestro::bindings
