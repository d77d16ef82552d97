/*
 * Defines the planner's fixed outcome codes, each a number paired with the text shown for it:
 * Success is the only positive code, and each failure has its own negative number from -1 to -10.
 */
#include "kestro/planner/return_code.hpp"

namespace kestro {

// Success alone is 1 and failures count down from -1, so among these values any code below zero
// marks a failure.
const PlanningError PlanningError::Success{1, "Success"};
const PlanningError PlanningError::Internal{-1, "Internal error of the planner"};
const PlanningError PlanningError::NotSupported{-2, "The request is not supported"};
const PlanningError PlanningError::MotionNotFound{-3, "No motion of that name is known to the planner"};
const PlanningError PlanningError::WaypointRegionMismatch{-4, "A region was given where an exact point is needed"};
const PlanningError PlanningError::DegreesOfFreedom{-5, "The degrees of freedom do not match the robot"};
const PlanningError PlanningError::PathNotFound{-6, "No feasible trajectory was found"};
const PlanningError PlanningError::InverseKinematics{-7, "No fitting inverse kinematics solution was found"};
const PlanningError PlanningError::JointLimitsExceeded{-8, "The joint limits would be exceeded"};
const PlanningError PlanningError::GoalOutsideLimits{-9, "The goal or a waypoint lies outside the joint limits"};
const PlanningError PlanningError::Collision{-10, "The robot would collide"};

}  // namespace kestro
