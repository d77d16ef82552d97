// Test-only extension module: a function with a `Frame()` default, as obstacle constructors and
// environments declare theirs. Import it after kestro, which registers Frame.
#include "bindings/common/frame_default.hpp"

#include <cstdint>

PYBIND11_MODULE(kestro_frame_default_probe, m) {
    // The address of the Frame the callee received: equal addresses mean one shared default.
    m.def(
        "received",
        [](const kestro::Frame& origin) { return std::make_pair(reinterpret_cast<std::uintptr_t>(&origin), origin); },
        make_frame_default_arg(py::arg("origin"), kestro::Frame::Identity()));
}
