#pragma once

// Obstacles under a tree of their world boxes, walked nearest box first. FCL's dynamic tree served
// here before; for the few dozen pieces of a scene its traversal, through callbacks and virtual box
// tests, cost more than the exact distances it led to.
//
// Persistent: a copy shares every node, and a change copies only the nodes on its way down, so
// it costs the logarithm of what the tree holds while copies taken before it answer as they did.
// Every node splits its entries at a key, the centres of their boxes along one axis, so an entry
// is found again by its box. A subtree of up to 64 entries is rebuilt by median splits whenever
// it changes (the same tree a scene of a few dozen obstacles always had); above that, a subtree
// that a change leaves with more than three quarters of its entries on one side is rebuilt, which
// keeps the depth within about 2.4 log2(n).
//
// A bound that is not a number, or not finite, cannot hide anything: such a box, an entry's or a
// query's, counts as everywhere (and so does every node above such an entry), and every
// comparison of the walks takes a NaN as near.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

#include <fcl/math/bv/AABB.h>

namespace kestro {

namespace detail {

// The untyped tree behind ObstacleTree.
class BoxTree {
public:
    void insert(const void* object, const fcl::AABBd& box, double margin);
    void erase(const void* object, const fcl::AABBd& box);  // nothing when it does not hold the object
    std::size_t size() const { return root_ ? root_->count : 0; }

    template <typename Visit>
    bool any_within(const fcl::AABBd& box, double reach, Visit&& visit) const {
        if (!root_) return false;
        const Bounds query(box);
        const Node* stack[max_depth];
        std::size_t top = 0;
        stack[top++] = root_.get();
        while (top > 0) {
            const Node& node = *stack[--top];
            if (!within(query, node.bounds, reach + node.margin)) continue;
            if (node.leaf) {
                const Leaf& leaf = static_cast<const Leaf&>(node);
                for (std::uint32_t k = 0; k < leaf.count; ++k) {
                    const Entry& e = leaf.entries[k];
                    if (within(query, e.bounds, reach + e.margin) && visit(e.object)) return true;
                }
                continue;
            }
            const Inner& inner = static_cast<const Inner&>(node);
            stack[top++] = inner.child[1].get();
            stack[top++] = inner.child[0].get();
        }
        return false;
    }

    template <typename Gap>
    void nearest(const fcl::AABBd& box, double margin, double& best, Gap&& gap) const {
        if (!root_) return;
        const Bounds query(box);
        struct Open {
            const Node* node;
            double squared;  // the gap between its box and the query's, squared
        };
        Open stack[max_depth];
        std::size_t top = 0;
        stack[top++] = {root_.get(), squared_gap(query, root_->bounds)};
        while (top > 0) {
            const Open open = stack[--top];
            const Node& node = *open.node;
            if (!closer(open.squared, best + margin + node.margin)) continue;
            if (node.leaf) {
                const Leaf& leaf = static_cast<const Leaf&>(node);
                for (std::uint32_t k = 0; k < leaf.count; ++k) {
                    const Entry& e = leaf.entries[k];
                    // A NaN gap leaves `best` as it is, so that it cannot hide the rest.
                    if (closer(squared_gap(query, e.bounds), best + margin + e.margin))
                        best = std::min(best, gap(e.object));
                }
                continue;
            }
            const Inner& inner = static_cast<const Inner&>(node);
            const Open left{inner.child[0].get(), squared_gap(query, inner.child[0]->bounds)};
            const Open right{inner.child[1].get(), squared_gap(query, inner.child[1]->bounds)};
            stack[top++] = left.squared <= right.squared ? right : left;
            stack[top++] = left.squared <= right.squared ? left : right;
        }
    }

    struct Bounds {
        Bounds() = default;
        // A box with a bound that is NaN or infinite is everywhere.
        explicit Bounds(const fcl::AABBd& box)
            : lo{box.min_[0], box.min_[1], box.min_[2]}, hi{box.max_[0], box.max_[1], box.max_[2]} {
            if (!(box.min_.allFinite() && box.max_.allFinite())) {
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

    static constexpr std::uint32_t leaf_size = 4;
    static constexpr double infinity = std::numeric_limits<double>::infinity();

private:
    // Within 2.4 log2(n) + 5 for the at most 2^32 entries a count can hold.
    static constexpr std::size_t max_depth = 128;

    struct Node {
        Bounds bounds;
        double margin;  // the largest margin of its entries
        std::uint32_t count;
        bool leaf;
    };
    struct Inner : Node {
        std::shared_ptr<const Node> child[2];
        int axis;
        Entry split;  // the least entry of the right child along `axis`
    };
    struct Leaf : Node {
        Entry entries[leaf_size];
    };
    using Link = std::shared_ptr<const Node>;

    static Link build(Entry* begin, Entry* end);
    static void gather(const Node& node, Entry*& out);
    static Link inserted(const Link& node, const Entry& entry);
    static Link erased(const Link& node, const Entry& entry, bool& found);

    // Where a NaN enters, the gap is zero: near.
    static double squared_gap(const Bounds& a, const Bounds& b) {
        double sum = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double below = a.lo[k] - b.hi[k], above = b.lo[k] - a.hi[k];
            if (below > 0.0) sum += below * below;
            else if (above > 0.0) sum += above * above;
        }
        return sum;
    }
    // Whether boxes `squared` apart (squared) lie closer than `reach`: touching counts at any
    // reach above zero, and a NaN on either side counts as closer.
    static bool closer(double squared, double reach) { return !(reach <= 0.0) && !(squared >= reach * reach); }
    // Whether the boxes lie within `reach` of each other on every axis (no closer than they are).
    static bool within(const Bounds& a, const Bounds& b, double reach) {
        for (int k = 0; k < 3; ++k) {
            if (a.lo[k] - reach > b.hi[k] || b.lo[k] - reach > a.hi[k]) return false;
        }
        return true;
    }
    Link root_;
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
