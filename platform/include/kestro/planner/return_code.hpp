#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace kestro::utils {

// A signed code with a text: above zero is success, zero and below are failures.
class ReturnCode {
public:
    ReturnCode(std::int32_t code, std::string description) : code_(code), description_(std::move(description)) {}

    std::int32_t code() const { return code_; }
    std::string description() const { return description_; }

private:
    std::int32_t code_;
    std::string description_;
};

}  // namespace kestro::utils

namespace kestro {

// The outcome of a trajectory calculation. The named values are statics at fixed addresses; a
// failure returned by the planner is a new value with the code of one of them and a text that
// may say more.
class PlanningError : public utils::ReturnCode {
public:
    using ReturnCode::ReturnCode;

    // The same kind of outcome, described more specifically.
    PlanningError with_description(std::string description) const {
        return PlanningError(code(), std::move(description));
    }

    static const PlanningError Success;
    static const PlanningError Internal;
    static const PlanningError NotSupported;
    static const PlanningError MotionNotFound;
    static const PlanningError WaypointRegionMismatch;
    static const PlanningError DegreesOfFreedom;
    static const PlanningError PathNotFound;
    static const PlanningError InverseKinematics;
    static const PlanningError JointLimitsExceeded;
    static const PlanningError GoalOutsideLimits;
    static const PlanningError Collision;
};

}  // namespace kestro
