#include "environment/obstacle_tree.hpp"

#include <algorithm>

#include "environment/collision_model.hpp"

namespace kestro {

namespace {

constexpr std::uint32_t leaf_size = 4;

}  // namespace

ObstacleTree::ObstacleTree(const std::vector<const MarginObject*>& objects) {
    if (objects.empty()) return;
    if (objects.size() >= 0x7fffffffu) collision::fail("rebuild_fixed", "more than 2^31 obstacle pieces");
    entries_.reserve(objects.size());
    for (const MarginObject* object : objects) entries_.push_back({Bounds(object->getAABB()), object->margin, object});
    const auto centre = [](const Entry& e, int k) { return e.bounds.lo[k] + e.bounds.hi[k]; };
    nodes_.reserve(2 * objects.size() / leaf_size + 2);
    nodes_.push_back(Node{{}, 0.0, 0, static_cast<std::uint32_t>(entries_.size()), 0});
    // Median splits of the centres across their widest spread, breadth first so that siblings sit
    // side by side.
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        const std::uint32_t begin = nodes_[i].begin, end = nodes_[i].end;
        Bounds bounds = entries_[begin].bounds;
        double margin = 0.0, lo[3], hi[3];
        for (int k = 0; k < 3; ++k) lo[k] = hi[k] = centre(entries_[begin], k);
        for (std::uint32_t e = begin; e < end; ++e) {
            for (int k = 0; k < 3; ++k) {
                bounds.lo[k] = std::min(bounds.lo[k], entries_[e].bounds.lo[k]);
                bounds.hi[k] = std::max(bounds.hi[k], entries_[e].bounds.hi[k]);
                lo[k] = std::min(lo[k], centre(entries_[e], k));
                hi[k] = std::max(hi[k], centre(entries_[e], k));
            }
            margin = std::max(margin, entries_[e].margin);
        }
        nodes_[i].bounds = bounds;
        nodes_[i].margin = margin;
        if (end - begin <= leaf_size) continue;
        int axis = 0;
        for (int k = 1; k < 3; ++k) {
            if (hi[k] - lo[k] > hi[axis] - lo[axis]) axis = k;
        }
        const std::uint32_t middle = begin + (end - begin) / 2;
        std::nth_element(entries_.begin() + begin, entries_.begin() + middle, entries_.begin() + end,
                         [&](const Entry& a, const Entry& b) { return centre(a, axis) < centre(b, axis); });
        nodes_[i].left = static_cast<std::uint32_t>(nodes_.size());
        nodes_.push_back(Node{{}, 0.0, begin, middle, 0});
        nodes_.push_back(Node{{}, 0.0, middle, end, 0});
    }
}

}  // namespace kestro
