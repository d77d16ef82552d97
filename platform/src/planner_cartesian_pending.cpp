// Placeholders for the Cartesian planning calls (linear, path-following, bimanual, transfer),
// which land on their own branch. Until then they answer NotSupported, so the module links and
// nothing pretends to plan what it cannot.
#include "kestro/planner.hpp"

namespace kestro {

namespace {
std::unexpected<PlanningError> pending() {
    return std::unexpected(PlanningError::NotSupported.with_description("not built yet"));
}
}  // namespace

Expected<Trajectory> Planner::plan(const LinearMotion&) { return pending(); }
Expected<Trajectory> Planner::plan(const PathFollowingMotion&) { return pending(); }
Expected<Trajectory> Planner::plan(const BimanualMotion&) { return pending(); }
Expected<PathCommand> Planner::plan_path(const BimanualMotion&) { return pending(); }
Expected<Trajectory> Planner::transfer_trajectory(const Trajectory&, const std::shared_ptr<RobotArm>&,
                                                  const std::shared_ptr<RobotArm>&, const Frame&) {
    return pending();
}

}  // namespace kestro
