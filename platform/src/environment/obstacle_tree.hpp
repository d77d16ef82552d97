#pragma once

// Obstacles under a tree of their world boxes, walked nearest box first. FCL's dynamic tree served
// here before; for the few dozen pieces of a scene its traversal, through callbacks and virtual box
// tests, cost more than the exact distances it led to.
//
// Persistent: a copy shares every node, and a change copies only the nodes on its way down, so
// it costs the logarithm of what the tree holds while copies taken before it answer as they did.
// Up to 64 entries sit in one bucket, a flat tree of median splits rebuilt whenever it changes
// (all a scene of a few dozen obstacles needs). Above the buckets every node splits its entries
// at a key, the centres of their boxes along one axis, so that an entry is found again by its
// box; a subtree that a change leaves with more than three quarters of its entries on one side
// is rebuilt, which keeps the depth within about 2.4 log2(n).
//
// A bound that is not a number, or not finite, cannot hide anything: such a box, an entry's or a
// query's, counts as everywhere (and so does every node above such an entry), and every
// comparison of the walks takes a NaN as near.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include <fcl/math/bv/AABB.h>

namespace kestro {

namespace detail {

constexpr double infinity = std::numeric_limits<double>::infinity();

struct Bounds {
    Bounds() = default;
    explicit Bounds(const fcl::AABBd& box)
        : lo{box.min_[0], box.min_[1], box.min_[2]}, hi{box.max_[0], box.max_[1], box.max_[2]} {
        // NaN and infinity carry through a sum (or it overflows, which only widens the box).
        if (!std::isfinite(lo[0] + lo[1] + lo[2] + hi[0] + hi[1] + hi[2])) {
            for (int k = 0; k < 3; ++k) lo[k] = -infinity, hi[k] = infinity;
        }
    }
    double lo[3], hi[3];
};

struct Entry {
    Bounds bounds;
    double margin;
    const void* object;
};

// The gap between two boxes, squared; a NaN stays in it, which `closer` takes as near.
inline double squared_gap(const Bounds& a, const Bounds& b) {
    double sum = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double d = std::max(std::max(a.lo[k] - b.hi[k], b.lo[k] - a.hi[k]), 0.0);
        sum += d * d;
    }
    return sum;
}

// Whether boxes `squared` apart (squared) lie closer than `reach`: touching counts at any reach
// above zero, and a NaN on either side counts as closer.
inline bool closer(double squared, double reach) { return !(reach <= 0.0) && !(squared >= reach * reach); }

// Whether the boxes lie within `reach` of each other on every axis (no closer than they are).
inline bool within(const Bounds& a, const Bounds& b, double reach) {
    for (int k = 0; k < 3; ++k) {
        if (a.lo[k] - reach > b.hi[k] || b.lo[k] - reach > a.hi[k]) return false;
    }
    return true;
}

// Up to `capacity` entries under a flat tree of median splits, a few entries a leaf, breadth
// first so that siblings sit side by side. Immutable once built.
class Bucket {
public:
    static constexpr std::uint32_t capacity = 64;

    Bucket(const Entry* begin, const Entry* end);  // at least one entry

    const Entry* begin() const { return entries_.data(); }
    const Entry* end() const { return entries_.data() + entries_.size(); }
    const Bounds& bounds() const { return nodes_.front().bounds; }
    double margin() const { return nodes_.front().margin; }

    template <typename Visit>
    bool any_within(const Bounds& query, double reach, Visit&& visit) const {
        std::uint32_t stack[32];
        std::size_t top = 0;
        stack[top++] = 0;
        while (top > 0) {
            const Node& node = nodes_[stack[--top]];
            if (!within(query, node.bounds, reach + node.margin)) continue;
            if (node.left == 0) {
                for (std::uint32_t k = node.begin; k < node.end; ++k) {
                    const Entry& e = entries_[k];
                    if (within(query, e.bounds, reach + e.margin) && visit(e.object)) return true;
                }
                continue;
            }
            stack[top++] = node.left + 1;
            stack[top++] = node.left;
        }
        return false;
    }

    template <typename Gap>
    void nearest(const Bounds& query, double margin, double& best, Gap&& gap) const {
        struct Open {
            std::uint32_t node;
            double squared;  // the gap between its box and the query's, squared
        };
        Open stack[32];
        std::size_t top = 0;
        stack[top++] = {0, squared_gap(query, nodes_[0].bounds)};
        while (top > 0) {
            const Open open = stack[--top];
            const Node& node = nodes_[open.node];
            if (!closer(open.squared, best + margin + node.margin)) continue;
            if (node.left == 0) {
                for (std::uint32_t k = node.begin; k < node.end; ++k) {
                    const Entry& e = entries_[k];
                    // A NaN gap leaves `best` as it is, so that it cannot hide the rest.
                    if (closer(squared_gap(query, e.bounds), best + margin + e.margin))
                        best = std::min(best, gap(e.object));
                }
                continue;
            }
            const double left = squared_gap(query, nodes_[node.left].bounds);
            const double right = squared_gap(query, nodes_[node.left + 1].bounds);
            if (left <= right) {
                stack[top++] = {node.left + 1, right};
                stack[top++] = {node.left, left};
            } else {
                stack[top++] = {node.left, left};
                stack[top++] = {node.left + 1, right};
            }
        }
    }

private:
    static constexpr std::uint32_t leaf_size = 4;
    struct Node {
        Bounds bounds;
        double margin;  // the largest margin of its entries
        std::uint32_t begin, end;
        std::uint32_t left = 0;  // children at left and left + 1; 0 for a leaf
    };
    std::vector<Node> nodes_;
    std::vector<Entry> entries_;  // in the order of the leaves
};

// The untyped tree behind ObstacleTree: buckets, and above them inner nodes that hold their
// children's boxes, so that a walk reads a node only once its box is near.
class BoxTree {
public:
    void insert(const void* object, const fcl::AABBd& box, double margin);
    void erase(const void* object, const fcl::AABBd& box);  // nothing when it does not hold the object
    std::size_t size() const { return root_ ? root_->count : 0; }

    // Small enough to be inlined, so that an empty tree costs its callers no call.
    template <typename Visit>
    bool any_within(const fcl::AABBd& box, double reach, Visit&& visit) const {
        return root_ && walk_within(box, reach, visit);
    }
    template <typename Gap>
    void nearest(const fcl::AABBd& box, double margin, double& best, Gap&& gap) const {
        if (root_) walk_nearest(box, margin, best, gap);
    }

private:
    template <typename Visit>
    bool walk_within(const fcl::AABBd& box, double reach, Visit& visit) const {
        const Bounds query(box);
        if (root_->leaf) return static_cast<const Leaf&>(*root_).bucket.any_within(query, reach, visit);
        const Node* stack[max_depth];
        std::size_t top = 0;
        stack[top++] = root_.get();
        while (top > 0) {
            const Node& node = *stack[--top];
            if (node.leaf) {
                if (static_cast<const Leaf&>(node).bucket.any_within(query, reach, visit)) return true;
                continue;
            }
            const Inner& inner = static_cast<const Inner&>(node);
            for (int k = 1; k >= 0; --k) {
                const Box& child = inner.box[k];
                if (within(query, child.bounds, reach + child.margin)) stack[top++] = inner.child[k].get();
            }
        }
        return false;
    }

    template <typename Gap>
    void walk_nearest(const fcl::AABBd& box, double margin, double& best, Gap& gap) const {
        const Bounds query(box);
        if (root_->leaf) return static_cast<const Leaf&>(*root_).bucket.nearest(query, margin, best, gap);
        // Per open node: its box's gap to the query's, squared, and its largest margin, in arrays
        // of their own (a stack of three-field structs made the walk a quarter slower).
        const Node* open[max_depth];
        double squared[max_depth], margins[max_depth];
        std::size_t top = 0;
        open[top] = root_.get();
        squared[top] = squared_gap(query, root_box_.bounds);
        margins[top++] = root_box_.margin;
        while (top > 0) {
            --top;
            if (!closer(squared[top], best + margin + margins[top])) continue;
            if (open[top]->leaf) {
                static_cast<const Leaf&>(*open[top]).bucket.nearest(query, margin, best, gap);
                continue;
            }
            // The nearer child last, so that it is taken first.
            const Inner& inner = static_cast<const Inner&>(*open[top]);
            const double left = squared_gap(query, inner.box[0].bounds);
            const double right = squared_gap(query, inner.box[1].bounds);
            const int near = left <= right ? 0 : 1;
            for (const int k : {1 - near, near}) {
                open[top] = inner.child[k].get();
                squared[top] = k == 0 ? left : right;
                margins[top++] = inner.box[k].margin;
            }
        }
    }

    // Within 2.4 log2(n) for the at most 2^32 entries a count can hold.
    static constexpr std::size_t max_depth = 96;

    struct Box {
        Bounds bounds;  // of every entry below
        double margin;  // the largest margin below
    };
    struct Node {
        std::uint32_t count;
        bool leaf;
    };
    struct Inner : Node {
        Box box[2];
        std::shared_ptr<const Node> child[2];
        int axis;
        Entry split;  // the least entry of the right child along `axis`
    };
    struct Leaf : Node {
        explicit Leaf(Bucket bucket) : Node{0, true}, bucket(std::move(bucket)) {}
        Bucket bucket;
    };
    using Link = std::shared_ptr<const Node>;

    static Box box_of(const Node& node);
    static Link build(Entry* begin, Entry* end);
    static void gather(const Node& node, Entry*& out);
    static Link inserted(const Link& node, const Entry& entry);
    static Link erased(const Link& node, const Entry& entry, bool& found);
    void set_root(Link root);

    Link root_;
    Box root_box_;
};

}  // namespace detail

// The entries are `Object`s the caller keeps alive, with their world boxes and own margins.
template <class Object>
class ObstacleTree {
public:
    // `box` must be the same at the insertion and the erasure of an object.
    void insert(const Object* object, const fcl::AABBd& box, double margin) { tree_.insert(object, box, margin); }
    void erase(const Object* object, const fcl::AABBd& box) { tree_.erase(object, box); }
    std::size_t size() const { return tree_.size(); }

    // Calls `visit(object)` for every entry whose box lies closer to `box` than `reach` plus the
    // entry's own margin (touching counts), until one call answers true; answers whether one did.
    template <typename Visit>
    bool any_within(const fcl::AABBd& box, double reach, Visit&& visit) const {
        return tree_.any_within(box, reach,
                                [&](const void* object) { return visit(*static_cast<const Object*>(object)); });
    }

    // Lowers `best` to `gap(object)` for every entry that could lie below it: one whose box lies
    // closer to `box` than `best + margin` plus the entry's own margin. Nearer boxes come first,
    // so that a low `best` prunes the rest early. A gap that is NaN lowers nothing.
    template <typename Gap>
    void nearest(const fcl::AABBd& box, double margin, double& best, Gap&& gap) const {
        tree_.nearest(box, margin, best, [&](const void* object) { return gap(*static_cast<const Object*>(object)); });
    }

private:
    detail::BoxTree tree_;
};

}  // namespace kestro
