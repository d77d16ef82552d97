#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "kestro/environment/environment.hpp"
#include "kestro/motion/motions.hpp"
#include "kestro/planner/planning_result.hpp"
#include "kestro/robots/robot.hpp"
#include "kestro/scene/dynamic_robot_trajectory.hpp"
#include "kestro/scene/path_command.hpp"
#include "kestro/scene/point.hpp"

namespace kestro {

// A motion of any of the five kinds. The order of the alternatives is part of the interface.
using AnyMotion = std::variant<BimanualMotion, LinearMotion, LowLevelMotion, Motion, PathFollowingMotion>;

// The name a motion of any kind carries.
const std::string& motion_name(const AnyMotion& motion);

// A joint-space path: positions of one robot (or of all robots of a motion, concatenated), from
// start to goal.
using JointPath = std::vector<std::vector<double>>;

// Turns motion requests into trajectories in its environment.
//
// Settings. The public fields are read and written by the planner's users; their defaults and
// roles are in platform/README.md. A planning call copies them under the mutex when it starts
// (see `lock_fields`).
//
// Threads. `mutex_` guards the motion store, the loaded motion plans and the generator; every
// member that touches them takes it, only for a copy of what it guards. A planning call works
// on a snapshot of the environment and on copies of the robots, both taken when it starts, so
// that changes made meanwhile neither wait for it nor reach it.
//
// Errors: KestroError (category "planner") for empty handles, bad time steps, unknown motions
// and unreadable motion plans; KestroLoadProjectError (category "project") from the loaders.
class Planner : public std::enable_shared_from_this<Planner> {
public:
    std::shared_ptr<Environment> environment;
    double delta_time;                                             // s
    double last_calculation_duration = 0.0;                        // s, wall time of the last plan
    std::vector<std::vector<double>> last_intermediate_positions;  // of the last plan

    double pre_eps_steering = 1.0;               // rad, step of the search in joint space
    double pre_eps_collision = 0.01;             // rad, collision-check resolution along a step
    double pre_max_steps = 30000.0;              // iteration cap of the search
    std::size_t pre_optimization_steps = 64;     // shortcut attempts once a path is found
    double initial_perturbation_scale = 0.05;    // rad, first perturbation of the shortening
    std::size_t perturbation_change_steps = 32;  // steps without improvement before rescaling
    double perturbation_scale_change = 0.5;      // factor applied to the perturbation then
    std::size_t max_optimization_steps = 64;     // cap of the shortening's steps
    std::size_t max_break_steps = 32;            // steps without improvement before it stops
    double meaningful_loss_improvement = 0.001;  // relative; smaller gains count as none
    // s: a planning call returns no earlier than this after it started, success or failure (it
    // waits out what its work left; never past max_calculation_duration).
    std::optional<float> min_calculation_duration;
    // s: a planning call returns by then (give or take a few milliseconds), with the best path
    // found so far; without a path by then it fails. Finite and not negative (see below).
    std::optional<float> max_calculation_duration;

    std::vector<DynamicRobotTrajectory> dynamic_robot_trajectories;

    // The generator's seed until `set_seed` says otherwise, so that runs repeat.
    static constexpr std::uint32_t default_seed = 5489u;
    // The time step when the environment's first robot (in `get_robots` order) has no control rate.
    static constexpr double default_delta_time = 0.01;

    // An empty handle or a time step that is not positive and finite throws KestroError. Without
    // a time step: 1 / control rate of the environment's first robot, else `default_delta_time`.
    // A robot is put into a new environment of its own.
    Planner(std::shared_ptr<Environment> environment, double delta_time);
    Planner(std::shared_ptr<Robot> robot, double delta_time);
    explicit Planner(std::shared_ptr<Environment> environment);
    explicit Planner(std::shared_ptr<Robot> robot);
    Planner(const Planner&) = delete;
    Planner& operator=(const Planner&) = delete;

    // The planner's mutex, for code that reads or writes the public fields while planning calls
    // may run on other threads: a call copies the settings and the environment handle under it
    // when it starts and stores its results under it when it ends, so a writer that holds it
    // never tears a value a call reads.
    std::unique_lock<std::mutex> lock_fields() const { return std::unique_lock(mutex_); }

    // Reseeds the generator: with the given seed, or with one drawn from std::random_device.
    void set_seed(std::optional<std::uint32_t> seed);

    // --- Motion store -------------------------------------------------------------------------
    // Stores a copy, replacing the motion of the same name.
    void add_motion(const AnyMotion& motion);
    // A copy of the stored motion; an unknown name throws KestroError.
    AnyMotion get_motion(const std::string& name) const;
    bool has_motion(const std::string& name) const;
    // A copy of the stored motion, or none.
    std::optional<AnyMotion> find_motion(const std::string& name) const;

    // --- Motion plans -------------------------------------------------------------------------
    // Reads a "*.kestro-plan" file (docs/project-format.md) of named joint-space paths; paths of
    // a name already loaded are replaced. The file is checked whole before anything is stored:
    // an unreadable or malformed file throws KestroError naming it and leaves the plans as they
    // were.
    void load_motion_plan(const std::filesystem::path& file);
    // The loaded paths for a motion name, in file order; empty when there are none. The search
    // tries them before it samples.
    std::vector<JointPath> get_motion_plan(const std::string& name) const;

    // --- Loaders ------------------------------------------------------------------------------
    // A project file (docs/project-format.md), or a folder holding "project.json". Relative file
    // names in it resolve against the project's folder.
    static std::shared_ptr<Planner> load_from_project_file(const std::filesystem::path& file);
    // The same format; relative file names resolve against `base_path`.
    static std::shared_ptr<Planner> load_from_json_file(const std::filesystem::path& file,
                                                        const std::filesystem::path& base_path);
    // Lumeno projects are downloaded by a network client this build does not have: always throws
    // KestroLoadProjectError with a fixed text.
    static std::shared_ptr<Planner> load_from_lumeno(const std::string& name);

    // --- Planning ---------------------------------------------------------------------------
    // Failures are returned as a PlanningError with the code of the matching static and a text
    // that says more; exceptions only for misuse (a robot that is not in the environment, a bad
    // max_calculation_duration). Every call (a sequence is one) reads the settings, the
    // environment and the robots once when it starts, keeps one deadline and one budget, and
    // records last_calculation_duration and last_intermediate_positions (empty on failure)
    // however it ends. A trajectory holds at most 10 million samples; a longer one fails.

    // Point to point: joint lists, waypoints, Cartesian waypoints (through inverse kinematics),
    // multi-robot points, and regions as goal sets.
    Expected<Trajectory> plan(const Point& start, const Point& goal);
    // The stored motion of that name; an exact start or goal replaces one given as a region.
    Expected<Trajectory> plan(const std::string& name, const std::optional<ExactPoint>& start = std::nullopt,
                              const std::optional<ExactPoint>& goal = std::nullopt);
    Expected<Trajectory> plan(const Motion& motion, const std::optional<ExactPoint>& start = std::nullopt,
                              const std::optional<ExactPoint>& goal = std::nullopt);
    Expected<Trajectory> plan(const LinearMotion& motion);
    Expected<Trajectory> plan(const LowLevelMotion& motion);
    Expected<Trajectory> plan(const PathFollowingMotion& motion);
    Expected<Trajectory> plan(const BimanualMotion& motion);
    // Each motion in order, each starting where the last ended; the first failure is returned,
    // its text naming the motion (by name, else by its place in the list).
    Expected<std::vector<Trajectory>> plan(const std::vector<AnyMotion>& motions);

    // The same as `plan`, computed on a thread of its own. The call starts here, in the caller's
    // thread (settings, environment snapshot, robot copies, seed and deadline taken before this
    // returns), so changes made after asking do not reach it; the planner is kept alive until the
    // result is stored. Never a deferred future.
    FutureExpectedTrajectory plan_async(const Point& start, const Point& goal);
    FutureExpectedTrajectory plan_async(const Motion& motion, const std::optional<ExactPoint>& start = std::nullopt,
                                        const std::optional<ExactPoint>& goal = std::nullopt);

    // A path command through the vertices of the planned path, for a robot controller.
    Expected<PathCommand> plan_path(const Motion& motion, const std::optional<ExactPoint>& start = std::nullopt,
                                    const std::optional<ExactPoint>& goal = std::nullopt);
    Expected<PathCommand> plan_path(const BimanualMotion& motion);

    // A trajectory of `robot_to` whose TCP follows `robot_from`'s TCP times `offset` along
    // `trajectory`, sample by sample, without checking `robot_to`'s limits.
    Expected<Trajectory> transfer_trajectory(const Trajectory& trajectory, const std::shared_ptr<RobotArm>& robot_from,
                                             const std::shared_ptr<RobotArm>& robot_to,
                                             const Frame& offset = Frame::Identity());

    // A seed for a generator of its own, drawn from this planner's generator: a background
    // computation gets a stream that depends only on this planner's seed and call order.
    std::uint32_t draw_seed();

    // A max_calculation_duration that is negative, NaN or infinite throws KestroError: a cap in
    // the past would fail every plan, and NaN or infinity cap nothing. Planning calls check it
    // when they start; setters can check it earlier.
    static void check_max_calculation_duration(std::optional<float> seconds);

private:
    mutable std::mutex mutex_;
    std::mt19937 generator_{default_seed};
    std::map<std::string, AnyMotion> motions_;
    std::map<std::string, std::vector<JointPath>> motion_plans_;
};

}  // namespace kestro
