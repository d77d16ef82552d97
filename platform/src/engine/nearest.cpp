#include "engine/nearest.hpp"

#include <algorithm>
#include <limits>

namespace kestro::engine {

void NearestTree::add(const Config& q) {
    const auto index = static_cast<std::int32_t>(left_.size());
    values_.insert(values_.end(), q.begin(), q.end());
    left_.push_back(none);
    right_.push_back(none);
    removed_.push_back(0);
    if (index == 0) {
        return;
    }
    std::int32_t node = 0;
    for (std::size_t depth = 0;; ++depth) {
        const std::size_t axis = depth % dof_;
        std::int32_t& child = q[axis] < point(static_cast<std::size_t>(node))[axis] ? left_[node] : right_[node];
        if (child == none) {
            child = index;
            return;
        }
        node = child;
    }
}

std::size_t NearestTree::nearest(const Config& q) const {
    // Far sides wait on a stack with a lower bound of their squared distance from q: per axis the
    // distance to the cell's face nearest q, summed (the bound of Arya and Mount, which prunes
    // far better in many dimensions than the distance to one splitting plane). Entry i keeps its
    // per-axis distances at offsets[i * dof, (i + 1) * dof); the walk down the near sides keeps
    // those of its cell in `cell`.
    struct Pending {
        std::int32_t node;
        std::uint32_t depth;
        double bound;
    };
    thread_local std::vector<Pending> stack;
    thread_local std::vector<double> offsets, cell;
    stack.assign(1, {0, 0, 0.0});
    offsets.assign(dof_, 0.0);
    cell.resize(dof_);
    std::size_t best = 0;
    double best_d2 = std::numeric_limits<double>::infinity();
    while (!stack.empty()) {
        const Pending p = stack.back();
        stack.pop_back();
        // Ties must still be visited: an equal distance from an older point wins.
        if (p.bound > best_d2) {
            continue;
        }
        std::copy_n(offsets.begin() + static_cast<std::ptrdiff_t>(stack.size() * dof_), dof_, cell.begin());
        std::uint32_t depth = p.depth;
        for (std::int32_t node = p.node; node != none; ++depth) {
            const auto index = static_cast<std::size_t>(node);
            const double* row = point(index);
            double d2 = 0.0;
            for (std::size_t j = 0; j < dof_ && d2 <= best_d2; ++j) {
                const double d = row[j] - q[j];
                d2 += d * d;
            }
            if (!removed_[index] && (d2 < best_d2 || (d2 == best_d2 && index < best))) {
                best_d2 = d2;
                best = index;
            }
            const std::size_t axis = depth % dof_;
            const double offset = q[axis] - row[axis];
            const std::int32_t near = offset < 0.0 ? left_[index] : right_[index];
            const std::int32_t far = offset < 0.0 ? right_[index] : left_[index];
            const double far_bound = p.bound - cell[axis] * cell[axis] + offset * offset;
            if (far != none && far_bound <= best_d2) {
                const std::size_t slot = stack.size() * dof_;
                offsets.resize(slot + dof_);
                std::copy(cell.begin(), cell.end(), offsets.begin() + static_cast<std::ptrdiff_t>(slot));
                offsets[slot + axis] = offset;
                stack.push_back({far, depth + 1, far_bound});
            }
            node = near;
        }
    }
    return best;
}

}  // namespace kestro::engine
