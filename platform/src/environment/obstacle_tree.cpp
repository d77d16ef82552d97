#include "environment/obstacle_tree.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace kestro::detail {

namespace {

using Bounds = BoxTree::Bounds;
using Entry = BoxTree::Entry;

// A subtree of up to this many entries is rebuilt whole whenever it changes.
constexpr std::uint32_t rebuilt_whole = 64;

Entry make_entry(const void* object, const fcl::AABBd& box, double margin) {
    return Entry{Bounds(box), std::isnan(margin) ? BoxTree::infinity : margin, object};
}

// An entry's key along an axis: its box's centre (doubled), then its object, so that every two
// entries are ordered. The centre of the box that is everywhere is taken as 0.
double centre(const Entry& e, int axis) {
    const double c = e.bounds.lo[axis] + e.bounds.hi[axis];
    return std::isnan(c) ? 0.0 : c;
}

bool before(const Entry& a, const Entry& b, int axis) {
    const double ca = centre(a, axis), cb = centre(b, axis);
    return ca < cb || (ca == cb && std::less<const void*>()(a.object, b.object));
}

void unite(Bounds& into, const Bounds& other) {
    for (int k = 0; k < 3; ++k) {
        into.lo[k] = std::min(into.lo[k], other.lo[k]);
        into.hi[k] = std::max(into.hi[k], other.hi[k]);
    }
}

// Whether a side holding `side` of `count` entries leaves the subtree lopsided.
bool lopsided(std::uint32_t side, std::uint32_t count) { return std::uint64_t{side} * 4 > std::uint64_t{count} * 3; }

}  // namespace

// Median splits of the centres across their widest spread.
BoxTree::Link BoxTree::build(Entry* begin, Entry* end) {
    const auto count = static_cast<std::uint32_t>(end - begin);
    if (count <= leaf_size) {
        auto leaf = std::make_shared<Leaf>();
        leaf->leaf = true;
        leaf->count = count;
        leaf->bounds = begin->bounds;
        leaf->margin = begin->margin;
        for (std::uint32_t k = 0; k < count; ++k) {
            leaf->entries[k] = begin[k];
            unite(leaf->bounds, begin[k].bounds);
            leaf->margin = std::max(leaf->margin, begin[k].margin);
        }
        return leaf;
    }
    double lo[3], hi[3];
    for (int k = 0; k < 3; ++k) lo[k] = hi[k] = centre(*begin, k);
    for (const Entry* e = begin; e != end; ++e) {
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], centre(*e, k));
            hi[k] = std::max(hi[k], centre(*e, k));
        }
    }
    int axis = 0;
    for (int k = 1; k < 3; ++k) {
        if (hi[k] - lo[k] > hi[axis] - lo[axis]) axis = k;
    }
    Entry* middle = begin + count / 2;
    std::nth_element(begin, middle, end, [axis](const Entry& a, const Entry& b) { return before(a, b, axis); });
    auto inner = std::make_shared<Inner>();
    inner->leaf = false;
    inner->count = count;
    inner->axis = axis;
    inner->split = *middle;
    inner->child[0] = build(begin, middle);
    inner->child[1] = build(middle, end);
    inner->bounds = inner->child[0]->bounds;
    unite(inner->bounds, inner->child[1]->bounds);
    inner->margin = std::max(inner->child[0]->margin, inner->child[1]->margin);
    return inner;
}

void BoxTree::gather(const Node& node, Entry*& out) {
    if (node.leaf) {
        const Leaf& leaf = static_cast<const Leaf&>(node);
        out = std::copy(leaf.entries, leaf.entries + leaf.count, out);
        return;
    }
    for (const Link& child : static_cast<const Inner&>(node).child) gather(*child, out);
}

BoxTree::Link BoxTree::inserted(const Link& node, const Entry& entry) {
    if (!node) {
        Entry only = entry;
        return build(&only, &only + 1);
    }
    const std::uint32_t count = node->count + 1;
    const auto rebuilt = [&] {
        std::vector<Entry> all(count);
        Entry* out = all.data();
        gather(*node, out);
        *out = entry;
        return build(all.data(), all.data() + count);
    };
    if (count <= rebuilt_whole || node->leaf) return rebuilt();
    const Inner& inner = static_cast<const Inner&>(*node);
    const int side = before(entry, inner.split, inner.axis) ? 0 : 1;
    if (lopsided(inner.child[side]->count + 1, count)) return rebuilt();
    auto copy = std::make_shared<Inner>(inner);
    copy->child[side] = inserted(inner.child[side], entry);
    copy->count = count;
    unite(copy->bounds, entry.bounds);
    copy->margin = std::max(copy->margin, entry.margin);
    return copy;
}

BoxTree::Link BoxTree::erased(const Link& node, const Entry& entry, bool& found) {
    const std::uint32_t count = node->count - 1;
    const auto rebuilt = [&]() -> Link {
        std::vector<Entry> all(node->count);
        Entry* out = all.data();
        gather(*node, out);
        const auto gone =
            std::find_if(all.begin(), all.end(), [&](const Entry& e) { return e.object == entry.object; });
        found = gone != all.end();
        if (!found) return node;
        all.erase(gone);
        return all.empty() ? nullptr : build(all.data(), all.data() + count);
    };
    if (count <= rebuilt_whole || node->leaf) return rebuilt();
    const Inner& inner = static_cast<const Inner&>(*node);
    const int side = before(entry, inner.split, inner.axis) ? 0 : 1;
    if (lopsided(inner.child[1 - side]->count, count)) return rebuilt();
    Link child = erased(inner.child[side], entry, found);
    if (!found) return node;
    if (!child) return inner.child[1 - side];
    auto copy = std::make_shared<Inner>(inner);
    copy->child[side] = std::move(child);
    copy->count = count;
    copy->bounds = copy->child[0]->bounds;
    unite(copy->bounds, copy->child[1]->bounds);
    copy->margin = std::max(copy->child[0]->margin, copy->child[1]->margin);
    return copy;
}

void BoxTree::insert(const void* object, const fcl::AABBd& box, double margin) {
    root_ = inserted(root_, make_entry(object, box, margin));
}

void BoxTree::erase(const void* object, const fcl::AABBd& box) {
    if (!root_) return;
    bool found = false;
    Link next = erased(root_, make_entry(object, box, 0.0), found);
    if (found) root_ = std::move(next);
}

}  // namespace kestro::detail
