#pragma once
// The planner's own copies of the robots a planning call reads.

#include <map>
#include <memory>
#include <vector>

#include "kestro/robots/robot.hpp"

namespace kestro::planning {

// Copies of robots as they were when a call began. Python may replace a robot's fields while a
// call runs on another thread; the call reads its copies only, and the originals only as keys
// of the environment's collision snapshots.
class RobotCopies {
public:
    RobotCopies() = default;
    // Copies the robots (and the arms they are made of) under the robots' field lock. An arm's
    // tool frame is made rigid; one that is not rigid throws KestroError naming `operation`.
    explicit RobotCopies(const std::vector<std::shared_ptr<Robot>>& robots, const char* operation = "plan");
    // The copy of one of those robots or arms; the original itself for any other robot.
    std::shared_ptr<Robot> of(const std::shared_ptr<Robot>& original) const;

private:
    std::map<const Robot*, std::shared_ptr<Robot>> copies_;
};

}  // namespace kestro::planning
