/*
 * Builds and changes the BoxTree declared in the header. The Bucket constructor lays out up to 64
 * entries as a flat, breadth-first tree of median splits. `build` splits larger ranges at their
 * median into Inner nodes that sit above buckets. `inserted` and `erased` copy only the path down
 * to the entry, and rebuild a bucket, or a subtree a change would leave lopsided, from its
 * gathered entries. `insert` and `erase` install the new root through `set_root`, which caches the
 * root's box for the walks.
 */
#include "environment/obstacle_tree.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace kestro::detail {

namespace {

Entry make_entry(const void* object, const fcl::AABBd& box, double margin) {
    // A NaN margin becomes infinite, so every walk reaches the entry instead of comparing against
    // NaN.
    return Entry{Bounds(box), std::isnan(margin) ? infinity : margin, object};
}

// An entry's key along an axis: its box's centre (doubled), then its object, so that every two
// entries are ordered. The centre of the box that is everywhere is taken as 0.
double centre(const Entry& e, int axis) {
    // Only the order matters, so the doubled centre is used: lo 1 and hi 3 give 4. The everywhere
    // box gives -inf + inf, which is NaN.
    const double c = e.bounds.lo[axis] + e.bounds.hi[axis];
    return std::isnan(c) ? 0.0 : c;
}

bool before(const Entry& a, const Entry& b, int axis) {
    const double ca = centre(a, axis), cb = centre(b, axis);
    // `std::less` gives pointers a total order, so entries with equal centres still sort one way,
    // and `erased` picks the same side that `build` and `inserted` used.
    return ca < cb || (ca == cb && std::less<const void*>()(a.object, b.object));
}

// Splits the entries at their median along the axis of the widest spread of their centres:
// those before the returned one, and it with those after it.
std::pair<Entry*, int> split_at_median(Entry* begin, Entry* end) {
    double lo[3], hi[3];
    // Seeds from the first entry, so the range must not be empty.
    for (int k = 0; k < 3; ++k) lo[k] = hi[k] = centre(*begin, k);
    for (const Entry* e = begin; e != end; ++e) {
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], centre(*e, k));
            hi[k] = std::max(hi[k], centre(*e, k));
        }
    }
    int axis = 0;
    // The strictly greater test gives ties to the lower axis.
    for (int k = 1; k < 3; ++k) {
        if (hi[k] - lo[k] > hi[axis] - lo[axis]) axis = k;
    }
    // With 5 entries the middle is index 2: two go before it, and it goes right with the other
    // two.
    Entry* middle = begin + (end - begin) / 2;
    std::nth_element(begin, middle, end, [axis](const Entry& a, const Entry& b) { return before(a, b, axis); });
    return {middle, axis};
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

Bucket::Bucket(const Entry* begin, const Entry* end) : entries_(begin, end) {
    const auto count = static_cast<std::uint32_t>(entries_.size());
    nodes_.reserve(2 * count / leaf_size + 2);
    nodes_.push_back(Node{{}, 0.0, 0, count, 0});
    // The loop indexes `nodes_` because it grows inside the loop; the children it appends are
    // handled later, breadth first.
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        const std::uint32_t first = nodes_[i].begin, last = nodes_[i].end;
        Bounds bounds = entries_[first].bounds;
        double margin = entries_[first].margin;
        for (std::uint32_t e = first; e < last; ++e) {
            unite(bounds, entries_[e].bounds);
            margin = std::max(margin, entries_[e].margin);
        }
        nodes_[i].bounds = bounds;
        nodes_[i].margin = margin;
        // Ranges of at most `leaf_size` entries stay leaves, with `left` left at 0.
        if (last - first <= leaf_size) continue;
        const Entry* median = split_at_median(&entries_[first], entries_.data() + last).first;
        const auto middle = static_cast<std::uint32_t>(median - entries_.data());
        nodes_[i].left = static_cast<std::uint32_t>(nodes_.size());
        nodes_.push_back(Node{{}, 0.0, first, middle, 0});
        nodes_.push_back(Node{{}, 0.0, middle, last, 0});
    }
}

// A leaf's box comes from its bucket's root; an inner node unites its two cached child boxes and
// takes the larger margin.
BoxTree::Box BoxTree::box_of(const Node& node) {
    if (node.leaf) {
        const Bucket& bucket = static_cast<const Leaf&>(node).bucket;
        return {bucket.bounds(), bucket.margin()};
    }
    const Inner& inner = static_cast<const Inner&>(node);
    Box box = inner.box[0];
    unite(box.bounds, inner.box[1].bounds);
    box.margin = std::max(box.margin, inner.box[1].margin);
    return box;
}

BoxTree::Link BoxTree::build(Entry* begin, Entry* end) {
    const auto count = static_cast<std::uint32_t>(end - begin);
    if (count <= Bucket::capacity) {
        auto leaf = std::make_shared<Leaf>(Bucket(begin, end));
        // The Leaf constructor sets the count to 0, so it is set here.
        leaf->count = count;
        return leaf;
    }
    const auto [middle, axis] = split_at_median(begin, end);
    auto inner = std::make_shared<Inner>();
    inner->leaf = false;
    inner->count = count;
    inner->axis = axis;
    // The median entry starts the right child; `inserted` and `erased` compare entries with it to
    // pick a side.
    inner->split = *middle;
    inner->child[0] = build(begin, middle);
    inner->child[1] = build(middle, end);
    for (int k = 0; k < 2; ++k) inner->box[k] = box_of(*inner->child[k]);
    return inner;
}

void BoxTree::gather(const Node& node, Entry*& out) {
    if (node.leaf) {
        const Bucket& bucket = static_cast<const Leaf&>(node).bucket;
        // The caller must have room for `node.count` entries past `out`, which advances past the
        // copies.
        out = std::copy(bucket.begin(), bucket.end(), out);
        return;
    }
    for (const Link& child : static_cast<const Inner&>(node).child) gather(*child, out);
}

// A bucket, or a subtree that would be lopsided, is built anew; otherwise only the path is copied.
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
    // Buckets are immutable, so a leaf is always rebuilt.
    if (node->leaf) return rebuilt();
    const Inner& inner = static_cast<const Inner&>(*node);
    const int side = before(entry, inner.split, inner.axis) ? 0 : 1;
    // With 100 entries after insertion, a side reaching 75 passes; at 76, 76·4 = 304 > 300
    // rebuilds.
    if (lopsided(inner.child[side]->count + 1, count)) return rebuilt();
    // The copy shares the untouched child; only the path down to the entry is new.
    auto copy = std::make_shared<Inner>(inner);
    copy->child[side] = inserted(inner.child[side], entry);
    copy->box[side] = box_of(*copy->child[side]);
    copy->count = count;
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
        // Nothing matched, so the node stays unchanged and `found` stays false.
        if (!found) return node;
        all.erase(gone);
        return all.empty() ? nullptr : build(all.data(), all.data() + count);
    };
    // A leaf, or a subtree that now fits one bucket, is rebuilt into one.
    if (node->leaf || count <= Bucket::capacity) return rebuilt();
    const Inner& inner = static_cast<const Inner&>(*node);
    const int side = before(entry, inner.split, inner.axis) ? 0 : 1;
    // The side that keeps its entries is the one that can grow past three quarters.
    if (lopsided(inner.child[1 - side]->count, count)) return rebuilt();
    Link child = erased(inner.child[side], entry, found);
    if (!found) return node;
    // An emptied side leaves its sibling in this node's place.
    if (!child) return inner.child[1 - side];
    auto copy = std::make_shared<Inner>(inner);
    copy->child[side] = std::move(child);
    copy->box[side] = box_of(*copy->child[side]);
    copy->count = count;
    return copy;
}

void BoxTree::set_root(Link root) {
    // `root_box_` is kept only for a non-null root; the walks check `root_` first.
    if (root) root_box_ = box_of(*root);
    root_ = std::move(root);
}

void BoxTree::insert(const void* object, const fcl::AABBd& box, double margin) {
    set_root(inserted(root_, make_entry(object, box, margin)));
}

void BoxTree::erase(const void* object, const fcl::AABBd& box) {
    if (!root_) return;
    bool found = false;
    // The margin plays no part here: the side and the match depend only on the box and the object,
    // so `box` must be the one it was inserted with.
    Link next = erased(root_, make_entry(object, box, 0.0), found);
    // Only a found object replaces the root, so erasing an absent one leaves the tree as it was.
    if (found) set_root(std::move(next));
}

}  // namespace kestro::detail
