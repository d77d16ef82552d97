// Test-only extension module: what Python cannot reach of motion requests and paths. It
// registers no class, so import kestro first.
#include <pybind11/pybind11.h>

#include <pybind11/stl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "kestro/motion/motions.hpp"
#include "kestro/motion/path.hpp"

namespace py = pybind11;

namespace kestro_probe {

// A segment type the module has no class for.
class BendSegment : public kestro::PathSegment {
public:
    double length() const override { return 1.0; }
    kestro::Frame position(double) const override { return kestro::Frame::Identity(); }
};

}  // namespace kestro_probe

PYBIND11_MODULE(kestro_motions_probe, m) {
    // The entries of a section map in name order: (name, speed, approximation, smooth transition).
    m.def("section_entries", [](const kestro::MultiRobotLinearSection& sections) {
        std::vector<std::tuple<std::string, double, int, bool>> entries;
        for (const auto& [name, section] : sections) {
            entries.emplace_back(name, section.speed, static_cast<int>(section.approximation),
                                 section.smooth_transition);
        }
        return entries;
    });
    // Where a robot lives: the identity order of robots is the order of these addresses.
    m.def("robot_address",
          [](const std::shared_ptr<kestro::Robot>& robot) { return reinterpret_cast<std::uintptr_t>(robot.get()); });
    // A path whose second segment has no Python class, or is empty.
    m.def("path_with_unregistered_segment", [] {
        kestro::Path path(std::make_shared<kestro::LinearPath>(kestro::Frame(), kestro::Frame()));
        path.segments.push_back(std::make_shared<kestro_probe::BendSegment>());
        return path;
    });
    m.def("path_with_empty_segment", [] {
        kestro::Path path(std::make_shared<kestro::LinearPath>(kestro::Frame(), kestro::Frame()));
        path.segments.push_back(nullptr);
        return path;
    });
}
