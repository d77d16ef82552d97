#pragma once
// What a motion must keep to: joint limits, no collision with the scene as the call began, no
// meeting with the robots that move meanwhile.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/joint_space.hpp"
#include "kestro/environment/environment.hpp"
#include "kestro/motion/motions.hpp"
#include "kestro/planner/return_code.hpp"
#include "kestro/scene/trajectory.hpp"
#include "planner/call.hpp"
#include "planner/robot_group.hpp"

namespace kestro::planning {

// Every number a motion holds, checked before anything of it is planned. A NaN or an infinity,
// or a value outside what its field means (a negative loss weight, a speed cutoff of 0), would
// otherwise change the plan silently or be ignored: each throws KestroError (category "planner")
// naming the operation, the field and the value, e.g. "plan: orientation_loss_weight is nan, not
// finite and at least 0". Unset optional fields are not checked. `start` and `goal` of a Motion
// are the points the call plans from and to (given ones replace the motion's).
void require_valid(const char* operation, const Motion& motion, const Point& start, const Point& goal);
void require_valid(const char* operation, const LinearMotion& motion);
void require_valid(const char* operation, const LowLevelMotion& motion);
void require_valid(const char* operation, const PathFollowingMotion& motion);
void require_valid(const char* operation, const BimanualMotion& motion);

// True when the group at q collides with the scene, itself or other robots at their stored
// positions (or, with `others`, robots placed as given).
bool in_collision(const Environment::Snapshot& scene, const RobotGroup& group, const Config& q,
                  const std::vector<RobotPosition>& others = {});

// The Collision failure of the group at q, a state in collision; `where` tells when or where the
// motion is there ("at the start", "at 0.324 s"). It names the first colliding pair the scene
// finds: costlier than in_collision, so only for a collision already found.
PlanningError collision_at(const Environment::Snapshot& scene, const RobotGroup& group, const Config& q,
                           const std::string& where, const std::vector<RobotPosition>& others = {});
// The same for a segment that the validator refused though both ends may be free: the first of
// its states at most `resolution` apart that collides, or else the first pair found within 1 mm
// of its margin, which the segment passes too closely to be proven free of it.
PlanningError collision_on(const Environment::Snapshot& scene, const RobotGroup& group, const Config& from,
                           const Config& to, const std::string& where, double resolution);

// Whether the validator certifies straight segments exactly (one robot whose link motion is
// bounded): then every state on a segment it accepts is free of collision, not only its samples.
bool certifies_segments(const Environment::Snapshot& scene, const RobotGroup& group);

// Joint limits, and collisions unless `ignore_collisions`. Segments are certified by
// conservative advancement where `certifies_segments`, else checked at states eps_collision apart.
engine::MotionValidator make_validator(const Snapshot& snapshot, const RobotGroup& group, bool ignore_collisions);

// The first sample at which the group collides with a robot of `dynamic_robot_trajectories`,
// each at its trajectory's state for the sample's time (sample time + time_offset_of_call - the
// trajectory's time_offset, held at its ends), with where those robots stand then; none when
// none does or there are none. Robots of the group itself are skipped.
struct DynamicCollision {
    std::size_t sample;
    std::vector<RobotPosition> moving;
};
std::optional<DynamicCollision> first_dynamic_collision(const Snapshot& snapshot, const RobotGroup& group,
                                                        const Trajectory& trajectory, double time_offset_of_call = 0.0);

// The failure of every planning call whose trajectory meets a moving robot (a Collision, with
// the time within the trajectory); none when it meets none, or when the motion ignores
// collisions: a moving robot is an obstacle like any other.
std::optional<PlanningError> meets_moving_robot(const Snapshot& snapshot, const RobotGroup& group,
                                                const Trajectory& trajectory, bool ignore_collisions,
                                                double time_offset_of_call);

// A trajectory whose samples were not laid on edges the search checked (Cartesian motions): every
// sample and every chord between neighbouring samples valid (within the joint limits, and free of
// collision unless ignored), and no meeting with a moving robot unless collisions are ignored.
// `time_offset` is when the trajectory starts within the call's motions.
std::optional<PlanningError> check_trajectory(const Snapshot& snapshot, const RobotGroup& group,
                                              const Trajectory& trajectory, bool ignore_collisions, double time_offset);

}  // namespace kestro::planning
