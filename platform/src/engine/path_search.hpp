#pragma once
// Joint-space path search: the straight segment when it is valid, else RRT-Connect, then
// shortening (random shortcuts and a perturbation pass) until the budget ends.
//
// Determinism: every random draw comes from the caller's generator, in an order fixed by the
// inputs, so the same generator state and inputs give the same path bit for bit, provided the
// search ends by its step counts and not by the wall-clock deadline (a deadline cuts where the
// clock says). Nothing is shared between calls: searches in parallel threads need only their own
// generators (and validators whose checks are thread-safe).

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/deadline.hpp"
#include "engine/joint_space.hpp"

namespace kestro::engine {

struct PathSearchSettings {
    // Longest edge by which a tree grows towards a sample, Euclidean in joint space (rad).
    double eps_steering = 0.1;
    // Most iterations of RRT-Connect (sample, extend one tree, connect the other) before the
    // search gives up. A double, as the planner's setting is.
    double max_steps = 1e5;
    // Random shortcut attempts once a path is found (0 = none).
    std::size_t shortcut_steps = 200;
    // Perturbation pass: moves random interior vertices by normally distributed offsets of
    // `perturbation_scale` (rad) per joint. After `perturbation_change_steps` attempts without
    // improvement the scale is multiplied by `perturbation_scale_change`; the pass ends after
    // `max_optimization_steps` attempts, or after `max_break_steps` attempts in a row without
    // improvement. A shortcut or a move counts as an improvement, and is checked and kept, only
    // when it lowers the loss by at least `meaningful_loss_improvement` (relative).
    std::size_t max_optimization_steps = 0;
    double initial_perturbation_scale = 0.05;
    std::size_t perturbation_change_steps = 25;
    double perturbation_scale_change = 0.5;
    std::size_t max_break_steps = 100;
    double meaningful_loss_improvement = 1e-3;
    // Wall-clock end of the budget: the search fails when it reaches it without a path;
    // shortening (pruning, shortcuts, perturbation) stops there with the best path so far.
    Deadline deadline;
};

// The loss the perturbation pass lowers; joint path length when none is given.
using PathLoss = std::function<double(const std::vector<Config>&)>;

struct PathProblem {
    Config start;
    std::vector<Config> goals;  // any of them will do; tried nearest to the start first
    JointBounds joint_limits;
    // Configurations to pass through if that is valid (tried first, as one polyline through
    // them in order), else the first samples the trees grow towards.
    std::vector<Config> seeds;
};

struct PathFailure {
    enum class Code {
        StartOutsideLimits,
        GoalOutsideLimits,  // every goal is outside the joint limits
        StartInvalid,       // the validator refuses the start (for example, in collision)
        GoalInvalid,        // every goal inside the limits is refused
        NoGoal,             // a goal set gave no goal inside the limits that is valid
        NotFound,           // no path within max_steps or before the deadline
    };
    Code code;
    std::string message;
};

struct PathSearchStats {
    bool straight = false;          // the straight segment (or the seeds' polyline) was valid
    std::size_t iterations = 0;     // RRT-Connect iterations
    std::size_t tree_nodes = 0;     // nodes of both trees together
    std::size_t shortcuts = 0;      // shortcuts taken
    std::size_t perturbations = 0;  // perturbations kept
    double found_length = 0.0;      // joint path length as found
    double length = 0.0;            // after shortening
};

struct PathSearchResult {
    std::vector<Config> path;  // start first, a goal last; every edge passed the validator
    PathSearchStats stats;
};

using PathSearchOutcome = std::expected<PathSearchResult, PathFailure>;

// Throws KestroError on malformed input (lengths, non-finite values, settings out of range).
PathSearchOutcome find_path(const PathProblem& problem, const MotionValidator& validator,
                            const PathSearchSettings& settings, std::mt19937& rng, const PathLoss& loss = {});

// Draws one goal candidate, or nothing when a draw fails (for example, inverse kinematics of a
// sampled pose without a solution).
using GoalSampler = std::function<std::optional<Config>(std::mt19937&)>;

// Uniform draws inside a joint-space box (a goal region).
GoalSampler box_goal_sampler(JointBounds region);

struct GoalSetOptions {
    std::size_t goal_count = 8;   // valid goals to collect
    std::size_t max_draws = 256;  // draws at most
};

// Goal-set mode: collects up to `goal_count` valid goals within the joint limits from
// `sampler` (at most `max_draws` draws, on the same generator), then searches to any of them,
// the nearest to the start first (straight segments to the nearest ones, then one goal tree
// rooted at all of them). NoGoal when no draw gave a valid goal.
PathSearchOutcome find_path_to_goal_set(const Config& start, const GoalSampler& sampler,
                                        const JointBounds& joint_limits, const std::vector<Config>& seeds,
                                        const MotionValidator& validator, const PathSearchSettings& settings,
                                        std::mt19937& rng, const GoalSetOptions& options = {},
                                        const PathLoss& loss = {});

// The shortening alone, for a valid path found elsewhere (a loaded motion plan). Keeps the ends.
PathSearchStats shorten_path(std::vector<Config>& path, const JointBounds& joint_limits,
                             const MotionValidator& validator, const PathSearchSettings& settings, std::mt19937& rng,
                             const PathLoss& loss = {});

}  // namespace kestro::engine
