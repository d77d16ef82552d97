#pragma once

// A map whose copies share every node: a change copies only the nodes on the way to its key, so
// it costs the logarithm of what the map holds while copies taken before it keep what they held.
// A treap: a search tree by key that is a heap by a hash of the key, which keeps it balanced
// whatever the order of the changes.
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace kestro {

template <class Key, class Value>
class PersistentMap {
public:
    const Value* find(const Key& key) const {
        for (const Node* node = root_.get(); node != nullptr;) {
            if (less(key, node->key)) node = node->left.get();
            else if (less(node->key, key)) node = node->right.get();
            else return &node->value;
        }
        return nullptr;
    }
    void set(const Key& key, Value value) { root_ = with(root_, key, std::move(value), priority(key)); }
    void erase(const Key& key) {
        if (find(key) != nullptr) root_ = without(root_, key);
    }
    // The first value in key order that `pick` accepts; null when it accepts none.
    template <class Pick>
    const Value* find_if(Pick&& pick) const {
        return first(root_.get(), pick);
    }

private:
    struct Node;
    using Link = std::shared_ptr<const Node>;
    struct Node {
        Key key;
        Value value;
        std::uint64_t priority;
        Link left, right;
    };

    template <class Pick>
    static const Value* first(const Node* node, Pick& pick) {
        if (node == nullptr) return nullptr;
        if (const Value* found = first(node->left.get(), pick)) return found;
        if (pick(node->value)) return &node->value;
        return first(node->right.get(), pick);
    }
    static bool less(const Key& a, const Key& b) { return std::less<Key>()(a, b); }
    static std::uint64_t priority(const Key& key) {
        std::uint64_t x = std::hash<Key>()(key) + 0x9e3779b97f4a7c15u;  // splitmix64's finaliser
        x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9u;
        x = (x ^ (x >> 27)) * 0x94d049bb133111ebu;
        return x ^ (x >> 31);
    }
    static Link node(const Node& from, Link left, Link right) {
        return std::make_shared<const Node>(
            Node{from.key, from.value, from.priority, std::move(left), std::move(right)});
    }
    // The keys below `key` and those above it; `key` itself must be absent.
    static std::pair<Link, Link> split(const Link& tree, const Key& key) {
        if (!tree) return {};
        if (less(tree->key, key)) {
            auto [below, above] = split(tree->right, key);
            return {node(*tree, tree->left, std::move(below)), std::move(above)};
        }
        auto [below, above] = split(tree->left, key);
        return {std::move(below), node(*tree, std::move(above), tree->right)};
    }
    // Every key of `below` lies below every key of `above`.
    static Link joined(const Link& below, const Link& above) {
        if (!below) return above;
        if (!above) return below;
        if (below->priority > above->priority) return node(*below, below->left, joined(below->right, above));
        return node(*above, joined(below, above->left), above->right);
    }
    // A key already held sits where its priority put it, so the walk meets it before any node
    // of a lower priority.
    static Link with(const Link& tree, const Key& key, Value&& value, std::uint64_t rank) {
        if (!tree || rank > tree->priority) {
            auto [below, above] = split(tree, key);
            return std::make_shared<const Node>(Node{key, std::move(value), rank, std::move(below), std::move(above)});
        }
        if (less(key, tree->key)) return node(*tree, with(tree->left, key, std::move(value), rank), tree->right);
        if (less(tree->key, key)) return node(*tree, tree->left, with(tree->right, key, std::move(value), rank));
        return std::make_shared<const Node>(Node{key, std::move(value), rank, tree->left, tree->right});
    }
    static Link without(const Link& tree, const Key& key) {
        if (less(key, tree->key)) return node(*tree, without(tree->left, key), tree->right);
        if (less(tree->key, key)) return node(*tree, tree->left, without(tree->right, key));
        return joined(tree->left, tree->right);
    }

    Link root_;
};

}  // namespace kestro
