#pragma once
// Nearest neighbours of a growing set of configurations: a k-d tree built by insertion, so that a
// search tree of many thousand nodes still answers in about logarithmic time. The split axis
// cycles with the depth; the search's samples are spread over the whole space, which keeps the
// tree balanced enough without rebuilding.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kestro/scene/trajectory.hpp"

namespace kestro::engine {

class NearestTree {
public:
    explicit NearestTree(std::size_t dof) : dof_(dof) {}

    // Adds `q` (dof values) as point number size().
    void add(const Config& q);
    std::size_t size() const { return left_.size(); }
    std::size_t dof() const { return dof_; }
    const double* point(std::size_t i) const { return values_.data() + i * dof_; }

    // The point nearest to `q` (Euclidean) among those not removed; of several at the same
    // distance the one added first, as a linear scan would give. Some point must be left.
    std::size_t nearest(const Config& q) const;

    // Point i no longer answers `nearest` (it still splits the space, so the tree stays as built).
    void remove(std::size_t i) { removed_[i] = 1; }
    bool removed(std::size_t i) const { return removed_[i] != 0; }

private:
    static constexpr std::int32_t none = -1;
    std::size_t dof_;
    std::vector<double> values_;
    std::vector<std::int32_t> left_, right_;  // children: below and at-or-above the split value
    std::vector<char> removed_;
};

}  // namespace kestro::engine
