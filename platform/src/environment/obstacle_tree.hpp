#pragma once

// The fixed obstacles' pieces under a small tree of their world boxes, walked nearest box first.
// FCL's dynamic tree served here before; for the few dozen pieces of a scene its traversal,
// through callbacks and virtual box tests, cost more than the exact distances it led to.
#include <algorithm>
#include <cstdint>
#include <vector>

#include <fcl/math/bv/AABB.h>
#include <Eigen/Core>

namespace kestro {

class MarginObject;

class ObstacleTree {
public:
    ObstacleTree() = default;
    // The objects must outlive the tree and keep their boxes.
    explicit ObstacleTree(const std::vector<const MarginObject*>& objects);

    bool empty() const { return entries_.empty(); }

    // Calls `visit(object)` for every piece whose box lies closer to `box` than `reach` plus the
    // piece's own margin (touching counts), until one call answers true; answers whether one did.
    template <typename Visit>
    bool any_within(const fcl::AABBd& box, double reach, Visit&& visit) const {
        if (nodes_.empty()) return false;
        const Bounds query(box);
        std::uint32_t stack[64];
        std::size_t top = 0;
        stack[top++] = 0;
        while (top > 0) {
            const Node& node = nodes_[stack[--top]];
            if (!within(query, node.bounds, reach + node.margin)) continue;
            if (node.left == 0) {
                for (std::uint32_t k = node.begin; k < node.end; ++k) {
                    const Entry& e = entries_[k];
                    if (within(query, e.bounds, reach + e.margin) && visit(*e.object)) return true;
                }
                continue;
            }
            stack[top++] = node.left + 1;
            stack[top++] = node.left;
        }
        return false;
    }

    // Lowers `best` to `gap(object)` for every piece that could lie below it: one whose box lies
    // closer to `box` than `best + margin` plus the piece's own margin. Nearer boxes come first,
    // so that a low `best` prunes the rest early.
    template <typename Gap>
    void nearest(const fcl::AABBd& box, double margin, double& best, Gap&& gap) const {
        if (nodes_.empty()) return;
        const Bounds query(box);
        struct Open {
            std::uint32_t node;
            double squared;  // the gap between its box and the query's, squared
        };
        Open stack[64];
        std::size_t top = 0;
        stack[top++] = {0, squared_gap(query, nodes_[0].bounds)};
        while (top > 0) {
            const Open open = stack[--top];
            const Node& node = nodes_[open.node];
            if (!closer(open.squared, best + margin + node.margin)) continue;
            if (node.left == 0) {
                for (std::uint32_t k = node.begin; k < node.end; ++k) {
                    const Entry& e = entries_[k];
                    if (closer(squared_gap(query, e.bounds), best + margin + e.margin))
                        best = std::min(best, gap(*e.object));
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
    struct Bounds {
        Bounds() = default;
        explicit Bounds(const fcl::AABBd& box)
            : lo{box.min_[0], box.min_[1], box.min_[2]}, hi{box.max_[0], box.max_[1], box.max_[2]} {}
        double lo[3], hi[3];
    };
    struct Node {
        Bounds bounds;
        double margin;  // the largest margin of its pieces
        std::uint32_t begin, end;
        std::uint32_t left = 0;  // children at left and left + 1; 0 for a leaf
    };
    struct Entry {
        Bounds bounds;
        double margin;
        const MarginObject* object;
    };

    static double squared_gap(const Bounds& a, const Bounds& b) {
        double sum = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double d = std::max(std::max(a.lo[k] - b.hi[k], b.lo[k] - a.hi[k]), 0.0);
            sum += d * d;
        }
        return sum;
    }
    // Whether boxes `squared` apart (squared) lie closer than `reach`: touching counts at any
    // reach above zero.
    static bool closer(double squared, double reach) { return reach > 0.0 && squared < reach * reach; }
    // Whether the boxes lie within `reach` of each other on every axis (no closer than they are).
    static bool within(const Bounds& a, const Bounds& b, double reach) {
        for (int k = 0; k < 3; ++k) {
            if (a.lo[k] - reach > b.hi[k] || b.lo[k] - reach > a.hi[k]) return false;
        }
        return true;
    }

    std::vector<Node> nodes_;
    std::vector<Entry> entries_;  // in the order of the leaves
};

}  // namespace kestro
