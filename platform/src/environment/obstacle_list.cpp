/*
 * Keeps shared obstacles in the order they were added, each under a counter value: `in_order_`
 * maps that order to the obstacle, `held_` maps its address to its order and the name it was last
 * indexed under, and `by_name_` holds (name, order) pairs. `add`, `index` and `erase` change all
 * three together so that they stay in step. Lookups by name compare each candidate with its
 * current name, because an obstacle can be renamed through its handle without the index seeing it.
 */
#include "environment/obstacle_list.hpp"

namespace kestro {

bool ObstacleList::add(const std::shared_ptr<Obstacle>& obstacle) {
    if (contains(obstacle.get())) {
        index(obstacle.get(), obstacle->name);
        return false;
    }
    // The order is read here but `next_order_` only grows once every insert has succeeded, so a
    // throw leaves the counter as it was.
    const std::uint64_t order = next_order_;
    const auto placed = in_order_.emplace(order, obstacle).first;
    try {
        held_.emplace(obstacle.get(), Held{order, obstacle->name});
        by_name_.emplace(obstacle->name, order);
    } catch (...) {
        held_.erase(obstacle.get());
        in_order_.erase(placed);
        throw;
    }
    ++next_order_;
    return true;
}

void ObstacleList::index(const Obstacle* obstacle, std::string name) {
    Held& held = held_.at(obstacle);
    if (held.indexed_name == name) return;
    // The new pair goes in before the old one is removed, so a throw here leaves the old pair and
    // `indexed_name` as they were.
    by_name_.emplace(name, held.order);
    by_name_.erase(std::pair(std::move(held.indexed_name), held.order));
    held.indexed_name = std::move(name);
}

void ObstacleList::erase(const Obstacle* obstacle) {
    const auto found = held_.find(obstacle);
    if (found == held_.end()) return;
    const std::uint64_t order = found->second.order;
    // The pair is removed under the name it was indexed as, which may differ from the obstacle's
    // current name.
    by_name_.erase(std::pair(std::move(found->second.indexed_name), order));
    in_order_.erase(order);
    held_.erase(found);
}

void ObstacleList::refresh_names() {
    for (const auto& [order, obstacle] : in_order_) index(obstacle.get(), obstacle->name);
}

std::vector<std::shared_ptr<Obstacle>> ObstacleList::all() const {
    std::vector<std::shared_ptr<Obstacle>> obstacles;
    obstacles.reserve(in_order_.size());
    for (const auto& [order, obstacle] : in_order_) obstacles.push_back(obstacle);
    return obstacles;
}

std::shared_ptr<Obstacle> ObstacleList::first_named(const std::string& name) const {
    // Orders start at 0, so this lands on the first pair of the name; the pairs of one name follow
    // in the order they were added.
    for (auto it = by_name_.lower_bound({name, 0}); it != by_name_.end() && it->first == name; ++it) {
        const auto& obstacle = in_order_.at(it->second);
        if (obstacle->name == name) return obstacle;
    }
    // None kept the name it was indexed under: one may have taken it through its handle since.
    const auto renamed = named(name);
    return renamed.empty() ? nullptr : renamed.front();
}

std::vector<std::shared_ptr<Obstacle>> ObstacleList::named(const std::string& name) const {
    // Every obstacle of that name, renamed through its handle or not: the index could leave one.
    return where([&](const Obstacle& obstacle) { return obstacle.name == name; });
}

}  // namespace kestro
