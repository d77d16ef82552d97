#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "kestro/environment/environment.hpp"
#include "kestro/motion/motions.hpp"
#include "kestro/scene/waypoint.hpp"

namespace kestro {

// Rates motions of one motion request in one environment: whether the direct motion between two
// waypoints is valid, and how a motion through given intermediate joint positions scores.
//
// Valid: every position within the robot's joint limits and every straight joint-space segment
// free of collision (at the planner's default collision-check resolution), unless the motion
// ignores collisions; a motion through more than `max_number_waypoints` intermediate positions is
// not valid. The duration is that of the jerk-limited, time-optimal trajectory through the
// positions at the time step of the robot's control rate (else the planner's default); the loss
// is the duration plus the motion's path-length loss weight times the joint path length.
//
// Errors: KestroError (category "trainer") for an empty environment, a motion robot the
// environment does not hold, and points whose length is not the robot's degrees of freedom.
// Calls only read; they may run on several threads at once.
class Trainer {
public:
    struct Result {
        bool is_valid = false;
        double loss = 0.0;      // s + weight * rad
        double duration = 0.0;  // s
    };

    std::size_t max_number_waypoints;

    Trainer(std::shared_ptr<Environment> environment, const Motion& motion, std::size_t max_number_waypoints);

    bool is_direct_motion_valid(const Waypoint& start, const Waypoint& goal) const;
    Result calculate_motion_with_waypoints(Waypoint start, Waypoint goal,
                                           const std::vector<std::vector<double>>& intermediate_positions) const;

private:
    std::shared_ptr<Environment> environment_;
    Motion motion_;
};

}  // namespace kestro
