// The collision model's distance of two primitive shapes, and plain FCL's, for the sweep of
// bench/collision.py that compares both with coal. Poses are 4x4 matrices, column by column.
#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <fcl/geometry/shape/box.h>
#include <fcl/geometry/shape/capsule.h>
#include <fcl/geometry/shape/cylinder.h>
#include <fcl/geometry/shape/sphere.h>
#include <fcl/narrowphase/distance.h>

#include "environment/collision_model.hpp"

namespace {

std::shared_ptr<fcl::CollisionGeometryd> shape(const std::string& kind, const std::vector<double>& size) {
    if (kind == "sphere" && size.size() == 1) return std::make_shared<fcl::Sphered>(size[0]);
    if (kind == "capsule" && size.size() == 2) return std::make_shared<fcl::Capsuled>(size[0], size[1]);
    if (kind == "cylinder" && size.size() == 2) return std::make_shared<fcl::Cylinderd>(size[0], size[1]);
    if (kind == "box" && size.size() == 3) return std::make_shared<fcl::Boxd>(size[0], size[1], size[2]);
    throw std::invalid_argument("unknown shape " + kind);
}

fcl::CollisionObjectd object(const std::string& kind, const std::vector<double>& size,
                             const std::array<double, 16>& pose) {
    Eigen::Isometry3d t;
    t.matrix() = Eigen::Map<const Eigen::Matrix4d>(pose.data());
    return fcl::CollisionObjectd(kestro::collision::prepared(shape(kind, size)), t);
}

}  // namespace

PYBIND11_MODULE(kestro_distance_probe, m) {
    m.def("distance",
          [](const std::string& kind_a, const std::vector<double>& size_a, const std::array<double, 16>& pose_a,
             const std::string& kind_b, const std::vector<double>& size_b, const std::array<double, 16>& pose_b) {
              const auto a = object(kind_a, size_a, pose_a), b = object(kind_b, size_b, pose_b);
              return kestro::collision::distance_between(&a, &b);
          });
    m.def("fcl_distance",
          [](const std::string& kind_a, const std::vector<double>& size_a, const std::array<double, 16>& pose_a,
             const std::string& kind_b, const std::vector<double>& size_b, const std::array<double, 16>& pose_b) {
              const auto a = object(kind_a, size_a, pose_a), b = object(kind_b, size_b, pose_b);
              fcl::DistanceRequestd request;
              fcl::DistanceResultd result;
              fcl::distance(&a, &b, request, result);
              return result.min_distance;
          });
}
