#pragma once

// The obstacles an environment holds, in the order they were added, found by handle or name
// without walking them all.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kestro/scene/obstacle.hpp"

namespace kestro {

// Names are indexed as the environment last took an obstacle in (add or refresh), and checked
// against the name it has now: finding one obstacle by name finds at once those that kept their
// names, and walks all of them only when none of those has it (one renamed through its handle
// since). Finding all of a name walks them all: a name index could leave out one renamed
// through its handle. Not locked: the environment guards it.
class ObstacleList {
public:
    bool contains(const Obstacle* obstacle) const { return held_.contains(obstacle); }
    // Adds the obstacle at the end; one it holds only has its name indexed anew. True when added.
    bool add(const std::shared_ptr<Obstacle>& obstacle);
    void erase(const Obstacle* obstacle);
    void refresh_names();  // indexes every name anew

    std::vector<std::shared_ptr<Obstacle>> all() const;
    std::shared_ptr<Obstacle> first_named(const std::string& name) const;  // null when none has it
    std::vector<std::shared_ptr<Obstacle>> named(const std::string& name) const;
    template <class Pick>
    std::vector<std::shared_ptr<Obstacle>> where(Pick&& pick) const {
        std::vector<std::shared_ptr<Obstacle>> found;
        for (const auto& [order, obstacle] : in_order_) {
            if (pick(*obstacle)) found.push_back(obstacle);
        }
        return found;
    }

private:
    void index(const Obstacle* obstacle, std::string name);

    struct Held {
        std::uint64_t order;
        std::string indexed_name;
    };
    std::uint64_t next_order_ = 0;
    std::map<std::uint64_t, std::shared_ptr<Obstacle>> in_order_;
    std::unordered_map<const Obstacle*, Held> held_;
    std::set<std::pair<std::string, std::uint64_t>> by_name_;
};

}  // namespace kestro
