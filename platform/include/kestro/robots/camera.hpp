#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include <Eigen/Core>

#include "kestro/scene/element.hpp"
#include "kestro/scene/frame.hpp"

namespace kestro {

// The intrinsic calibration of a pinhole camera, in pixels.
struct Intrinsics {
    double focal_length_x = 0.0;
    double focal_length_y = 0.0;
    double optical_center_x = 0.0;
    double optical_center_y = 0.0;
    std::size_t width = 0;
    std::size_t height = 0;

    Intrinsics() = default;
    Intrinsics(double focal_length_x, double focal_length_y, double optical_center_x, double optical_center_y,
               std::size_t width, std::size_t height);

    // A JSON object of the six fields; doubles are written so that they read back bit for bit.
    // Both throw KestroError (category "camera") naming the file when it cannot be read, parsed
    // or written. `save` writes a temporary file beside `file` and renames it over `file`, so a
    // failed save leaves an existing file whole.
    static Intrinsics load_from_file(const std::filesystem::path& file);
    void save(const std::filesystem::path& file) const;

    // K = [[fx, 0, cx], [0, fy, cy], [0, 0, 1]].
    Eigen::Matrix3d as_matrix() const;
};

// A camera of the scene: an element (its pose is the optical frame) with a model name.
struct Camera : Element {
    std::string model;
    Intrinsics intrinsics;

    Camera(const std::string& model, const std::string& name, const Frame& origin, const Intrinsics& intrinsics);
};

}  // namespace kestro
