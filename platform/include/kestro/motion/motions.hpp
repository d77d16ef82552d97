#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kestro/motion/path.hpp"
#include "kestro/robots/robot.hpp"
#include "kestro/scene/frame.hpp"
#include "kestro/scene/point.hpp"
#include "kestro/scene/points.hpp"
#include "kestro/scene/region.hpp"
#include "kestro/scene/waypoint.hpp"

namespace kestro {

namespace robots {
class DualArm;
}

// Planner-side state attached to a motion request, defined by the planner. Every request holds
// one shared pointer to it; the requests built here leave it empty.
class MotionContext;

// A short linear Cartesian motion at one end of a motion: the retraction from the start or the
// approach to the goal, at `offset` from the start or goal pose.
struct LinearSection {
    // Whether the linear motion may be approximated in joint space (away from singularities).
    enum class Approximation : std::int32_t { Never = 0, Always = 1 };

    Frame offset;
    double speed = 1.0;  // relative to the speed of the whole motion
    Approximation approximation = Approximation::Never;
    // False: the robot stops at the point where this section meets the rest of the motion.
    bool smooth_transition = true;

    LinearSection() = default;
    // Values are stored as given: a speed of zero or below is not refused here.
    explicit LinearSection(const Frame& offset, double speed = 1.0, Approximation approximation = Approximation::Never,
                           bool smooth_transition = true)
        : offset(offset), speed(speed), approximation(approximation), smooth_transition(smooth_transition) {}
};

// A collision-free point-to-point motion from `start` to `goal`, optionally through exact
// waypoints and with linear sections at its ends.
struct Motion {
    std::string name;
    Point start;
    Point goal;
    std::shared_ptr<Robot> robot;  // may be empty
    std::shared_ptr<MotionContext> context;
    bool ignore_collisions = false;
    std::vector<ExactPoint> waypoints;  // fewer than four; more are a LowLevelMotion's job
    std::optional<LinearSection> linear_retraction;
    std::optional<LinearSection> linear_approach;
    double path_length_loss_weight = 0.1;
    double orientation_loss_weight = 0.0;
    std::array<double, 3> orientation_target{0.0, 0.0, 1.0};  // TCP direction, world coordinates
    std::optional<double> cartesian_tcp_speed_cutoff;         // m/s, translation only
    std::optional<std::vector<ExactPoint>> initial_waypoints;

    Motion(const std::string& name, const Point& start, const Point& goal) : name(name), start(start), goal(goal) {}
    // The same defaults, for the given robot (which may be empty).
    Motion(const std::string& name, std::shared_ptr<Robot> robot, const Point& start, const Point& goal);
};

// A linear motion in Cartesian space from `start` to `goal`.
struct LinearMotion {
    std::string name;
    ExactPoint start;
    ExactPoint goal;
    std::shared_ptr<Robot> robot;
    std::shared_ptr<MotionContext> context;
    bool ignore_collisions = true;

    LinearMotion(const std::string& name, const ExactPoint& start, const ExactPoint& goal)
        : name(name), start(start), goal(goal) {}
    // The same defaults (collisions ignored), for the given robot (which may be empty).
    LinearMotion(const std::string& name, std::shared_ptr<Robot> robot, const ExactPoint& start,
                 const ExactPoint& goal);
};

// A joint-space motion between two waypoints, not checked for collisions, planned directly by
// the jerk-limited state-to-state generator.
struct LowLevelMotion {
    enum class ControlInterface : std::int32_t { Position = 0, Velocity = 1 };
    enum class Synchronization : std::int32_t { Phase = 0, Time = 1, TimeIfNecessary = 2, None = 3 };
    enum class DurationDiscretization : std::int32_t { Continuous = 0, Discrete = 1 };

    std::string name;
    std::shared_ptr<Robot> robot;
    std::shared_ptr<MotionContext> context;
    Waypoint start = construct_default_waypoint();
    Waypoint goal = construct_default_waypoint();
    // Passed exactly when fewer than 16, else filtered first.
    std::vector<std::vector<double>> intermediate_positions;
    std::optional<double> minimum_duration;  // s
    ControlInterface control_interface = ControlInterface::Position;
    Synchronization synchronization = Synchronization::Phase;
    DurationDiscretization duration_discretization = DurationDiscretization::Continuous;

    explicit LowLevelMotion(const std::string& name = "") : name(name) {}
    // The same defaults, for the given robot (which may be empty).
    LowLevelMotion(const std::string& name, std::shared_ptr<Robot> robot);
};

// The end-effector follows `path` at the constant `velocity`.
struct PathFollowingMotion {
    std::string name;
    std::shared_ptr<Robot> robot;
    std::shared_ptr<MotionContext> context;
    Path path;
    double velocity;  // m/s
    // The planner lowers the velocity until the robot's limits hold, and reports it in
    // `feasible_velocity`, instead of failing.
    bool soft_failure = true;
    bool check_collision = true;
    std::optional<std::vector<double>> reference_config;  // the start configuration's guide
    // The largest path velocity the last planned trajectory reaches (m/s): a result, which
    // planning writes although it takes the motion by const reference.
    mutable double feasible_velocity;

    // A path holding a number that is not finite throws KestroError naming it, here and in
    // `set_path`: planning it could only fail, far from where the number came in.
    PathFollowingMotion(const std::string& name, const Path& path, double velocity = 50.0);
    // The same defaults, for the given robot (which may be empty).
    PathFollowingMotion(const std::string& name, std::shared_ptr<Robot> robot, const Path& path,
                        double velocity = 50.0);

    void set_path(const Path& path);

    // The robot as an arm, sharing ownership; empty when there is no robot or it is no arm.
    std::shared_ptr<RobotArm> robot_arm() const;
};

// Linear sections per arm, keyed by robot name.
class MultiRobotLinearSection : public std::map<std::string, LinearSection> {
public:
    using std::map<std::string, LinearSection>::map;
};

// A collision-free point-to-point motion of both arms of a dual-arm robot. Points and sections
// are keyed by arm name.
struct BimanualMotion {
    std::string name;
    MultiRobotPoint start;
    MultiRobotPoint goal;
    std::shared_ptr<robots::DualArm> robot;
    std::shared_ptr<MotionContext> context;
    // The follower arm keeps a constant offset to the leader arm.
    bool is_coordinated = false;
    std::shared_ptr<RobotArm> leader_arm;    // empty: the left arm leads
    std::vector<MultiRobotPoint> waypoints;  // fewer than four
    std::optional<MultiRobotLinearSection> linear_retraction;
    std::optional<MultiRobotLinearSection> linear_approach;
    double path_length_loss_weight = 0.1;

    BimanualMotion(const std::string& name, std::shared_ptr<robots::DualArm> robot, const MultiRobotPoint& start,
                   const MultiRobotPoint& goal);
};

}  // namespace kestro
