#pragma once

// Mirroring scene changes to the live link (a client's auto_sync): the environment's
// add_obstacle, remove_obstacle and update_joint_position, and an arm's end effector and item.
// The environment and the arm call these after the change is made and outside their locks;
// each sends to the environment's client when it has one with auto_sync. A failure to build or
// send is logged, never thrown: the change itself stands. A client that is not connected sends
// nothing (it warns once per disconnection, as for any message it cannot send). A call that
// sets what was set before sends again, since Lumeno may show something else meanwhile (a
// trajectory played, the application restarted); a removal that removes nothing sends nothing.

#include <memory>
#include <vector>

namespace kestro {

class Environment;
class Obstacle;
class Robot;
class RobotArm;

namespace lumeno_sync {

// From now on the arms of `environment` (the arms of a dual arm included) mirror their end effector
// and item to whatever client the environment holds at the time of the change. Held weakly: an
// environment that is gone mirrors nothing. Python's Environment.lumeno setter calls it.
void mirror_arms(const std::shared_ptr<Environment>& environment);

// An obstacle the environment did not hold goes as "add-obstacle", one it held as "update-obstacle".
void obstacle_added(const Environment& environment, const Obstacle& obstacle, bool new_to_environment);
// One "remove-obstacle" per obstacle that was removed (none for a removal that changed nothing).
void obstacles_removed(const Environment& environment, const std::vector<std::shared_ptr<Obstacle>>& removed);
void joint_position_updated(const Environment& environment, const std::shared_ptr<Robot>& robot,
                            const std::vector<double>& joint_position);

// Once per client, also when the arm belongs to several environments that share one.
void end_effector_changed(const RobotArm& arm);
void item_changed(const RobotArm& arm);

}  // namespace lumeno_sync

}  // namespace kestro
