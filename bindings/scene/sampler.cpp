// Sampler: seeded random points from regions.
#include "bindings/common/common.hpp"

#include <cstdint>

#include "bindings/scene/scene.hpp"
#include "kestro/scene/region.hpp"
#include "kestro/scene/sampler.hpp"

namespace kestro::bindings {

// Both sample methods share one Python name; pybind11 tries overloads in registration order, so a
// Region argument matches the first and a CartesianRegion the second, with the keyword names
// region and cartesian_region.
void init_sampler_bindings(py::module_& module) {
    using kestro::Sampler;
    py::class_<Sampler>(module, "Sampler")
        .def(py::init<>())
        .def(py::init<std::uint64_t>(), py::arg("seed"))
        .def("sample", py::overload_cast<const kestro::Region&>(&Sampler::sample), py::arg("region"))
        .def("sample", py::overload_cast<const kestro::CartesianRegion&>(&Sampler::sample),
             py::arg("cartesian_region"));
}

}  // namespace kestro::bindings
