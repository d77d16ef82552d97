#pragma once

#include <array>
#include <vector>

namespace kestro {

// Collision shapes sampled from sensors. Plain values: nothing is validated, so code that reads
// them must not assume square grids or non-empty clouds.

// A grid of depths over an x-by-y rectangle, metres. Rows may differ in length as given.
struct DepthMap {
    std::vector<std::vector<double>> depths;
    float x = 0.0f;
    float y = 0.0f;
    float max_depth = 100.0f;  // deeper values are ignored in collision checking
};

struct PointCloud {
    std::vector<std::array<float, 3>> points;
    double resolution = 0.01;  // metres
};

}  // namespace kestro
