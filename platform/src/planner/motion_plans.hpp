#pragma once
// Each kind of motion planned within a call. The planner's members open the call and record it;
// these plan and return the value with its path's vertices, so that a sequence can chain them
// within one call. `time_offset` is when the motion starts within the call's motions, for the
// robots that move meanwhile.

#include "kestro/motion/motions.hpp"
#include "kestro/scene/path_command.hpp"
#include "kestro/scene/point.hpp"
#include "planner/call.hpp"

namespace kestro::planning {

using PlannedTrajectory = Planned<Trajectory>;

Expected<PlannedTrajectory> plan_motion(Call& call, const Motion& motion, const Point& start, const Point& goal,
                                        double time_offset = 0.0);
Expected<Planned<PathCommand>> plan_motion_path(Call& call, const Motion& motion, const Point& start,
                                                const Point& goal);
Expected<PlannedTrajectory> plan_low_level(Call& call, const LowLevelMotion& motion);
Expected<PlannedTrajectory> plan_linear(Call& call, const LinearMotion& motion, double time_offset = 0.0);
Expected<PlannedTrajectory> plan_path_following(Call& call, const PathFollowingMotion& motion,
                                                double time_offset = 0.0);
Expected<PlannedTrajectory> plan_bimanual_motion(Call& call, const BimanualMotion& motion, double time_offset = 0.0);
Expected<Planned<PathCommand>> plan_bimanual_path(Call& call, const BimanualMotion& motion);

}  // namespace kestro::planning
