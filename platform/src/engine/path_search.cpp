#include "engine/path_search.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <utility>

#include "core/fail.hpp"
#include "engine/nearest.hpp"
#include "kestro/core/error.hpp"

namespace kestro::engine {

namespace {

constexpr Failures fail{"planning"};

bool past(const PathSearchSettings& settings) { return settings.deadline.expired(); }

void require_settings(const PathSearchSettings& s, const char* operation) {
    if (!(s.eps_steering > 0.0) || !std::isfinite(s.eps_steering)) {
        fail(operation, "the steering step must be positive and finite");
    }
    if (!(s.max_steps >= 0.0) || std::isnan(s.max_steps)) {
        fail(operation, "the step cap must not be negative");
    }
    if (!(s.initial_perturbation_scale >= 0.0) || !std::isfinite(s.initial_perturbation_scale) ||
        !(s.perturbation_scale_change > 0.0) || !std::isfinite(s.perturbation_scale_change) ||
        !(s.meaningful_loss_improvement >= 0.0)) {
        fail(operation, "the perturbation settings are out of range");
    }
}

// A search tree: configurations with their parents (-1 marks a root), found again by a k-d tree.
class Tree {
public:
    explicit Tree(std::size_t dof) : points_(dof) {}

    // `proven`: the edge to the parent is known to be valid (a root has none).
    std::size_t add(const Config& q, std::int64_t parent, bool proven) {
        points_.add(q);
        parents_.push_back(parent);
        proven_.push_back(proven || parent < 0);
        return parents_.size() - 1;
    }
    bool proven(std::size_t i) const { return proven_[i]; }
    void set_proven(std::size_t i) { proven_[i] = true; }
    // Drops node i, not a root, and everything grown from it: no later nearest answers them.
    void remove_branch(std::size_t i) {
        points_.remove(i);
        for (std::size_t k = i + 1; k < size(); ++k) {  // children come after their parents
            if (parents_[k] >= 0 && points_.removed(static_cast<std::size_t>(parents_[k]))) {
                points_.remove(k);
            }
        }
    }
    std::size_t size() const { return parents_.size(); }
    Config at(std::size_t i) const {
        const double* row = points_.point(i);
        return Config(row, row + points_.dof());
    }
    std::int64_t parent(std::size_t i) const { return parents_[i]; }
    // Ties go to the older node.
    std::size_t nearest(const Config& q) const { return points_.nearest(q); }

    // Root first.
    std::vector<Config> branch(std::size_t i) const {
        std::vector<Config> out;
        for (std::int64_t k = static_cast<std::int64_t>(i); k >= 0; k = parents_[static_cast<std::size_t>(k)]) {
            out.push_back(at(static_cast<std::size_t>(k)));
        }
        std::reverse(out.begin(), out.end());
        return out;
    }

private:
    NearestTree points_;
    std::vector<std::int64_t> parents_;
    std::vector<bool> proven_;
};

// Whether a caller's segment proof is to be had: then the search and the shortening decide on
// plain state checks and prove only the edges of the path they end with (lazily).
bool proves_segments(const MotionValidator& validator) { return validator.resolution() == 0.0; }

// State checks along an edge, the end first, then `step` apart (largest joint change), coarse to
// fine, so that a blocked edge fails early.
bool states_valid(const MotionValidator& validator, const Config& from, const Config& to, double step) {
    if (!validator.is_valid(to)) {
        return false;
    }
    const auto n = static_cast<std::size_t>(std::ceil(max_joint_distance(from, to) / step));
    return interior_states_pass(from, to, n, [&](const Config& q) { return validator.is_valid(q); });
}

// A segment proof pays a distance query per piece, and most edges tried are blocked: plain state
// checks refuse those far more cheaply. A sampled validator works this way already. A proof cut
// by the deadline refuses.
bool edge_valid(const MotionValidator& validator, const Config& from, const Config& to, const Deadline& deadline) {
    constexpr double pre_step = 0.25;  // rad; finer costs more on free edges than it saves
    if (proves_segments(validator) && !states_valid(validator, from, to, pre_step)) {
        return false;
    }
    return validator.is_valid(from, to, deadline);
}

// How far apart (rad, largest joint change) the lazy state checks lie: finer costs more checks
// on every edge, coarser lets more edges through that their proof then refuses.
constexpr double lazy_step = 0.1;

// The shortening's edge test. Strict: every edge it accepts is proven. Lazy (against a caller's
// segment proof only): an edge passes on state checks `lazy_step` apart, and the path is proven
// once the pass ends (see shorten_path): most edges a shortening accepts are replaced again
// before it ends, and a proof costs dozens of state checks. Verdicts of proofs are kept, so no
// edge is proven twice.
class EdgeTest {
public:
    EdgeTest(const MotionValidator& validator, const PathSearchSettings& settings)
        : validator_(validator), settings_(settings) {}

    bool can_be_lazy() const { return proves_segments(validator_); }
    void set_lazy(bool lazy) { lazy_ = lazy; }
    const PathSearchSettings& settings() const { return settings_; }

    bool operator()(const Config& from, const Config& to) {
        if (const auto known = verdict(from, to)) {
            return *known;
        }
        if (!lazy_) {
            const bool valid = edge_valid(validator_, from, to, settings_.deadline);
            return valid || !past(settings_) ? remember(from, to, valid) : false;
        }
        return states_valid(validator_, from, to, lazy_step);
    }

    // Proves what the lazy test let through.
    bool prove(const Config& from, const Config& to) {
        if (const auto known = verdict(from, to)) {
            return *known;
        }
        // A proof cut by the deadline is no verdict.
        const bool valid = validator_.is_valid(from, to, settings_.deadline);
        return valid || !past(settings_) ? remember(from, to, valid) : false;
    }
    // An edge known to be valid (one of a path that was proven elsewhere).
    void accept(const Config& from, const Config& to) { remember(from, to, true); }

private:
    struct Verdict {
        Config from, to;
        bool valid;
    };
    std::optional<bool> verdict(const Config& from, const Config& to) const {
        for (const Verdict& v : verdicts_) {
            if (v.from == from && v.to == to) return v.valid;
        }
        return std::nullopt;
    }
    bool remember(const Config& from, const Config& to, bool valid) {
        verdicts_.push_back({from, to, valid});
        return valid;
    }

    const MotionValidator& validator_;
    const PathSearchSettings& settings_;
    bool lazy_ = false;
    std::vector<Verdict> verdicts_;
};

enum class Growth { Trapped, Advanced, Reached };

struct Extension {
    Growth growth;
    std::size_t node;
};

// Lazily, a tree grows on state checks alone; its edges are proven once they lie on a path.
Extension extend(Tree& tree, const Config& target, double step, const MotionValidator& validator, bool lazy,
                 const Deadline& deadline) {
    const std::size_t near = tree.nearest(target);
    const Config from = tree.at(near);
    const double d = distance(from, target);
    const bool reaches = d <= step;
    const Config to = reaches ? target : interpolate(from, target, step / d);
    if (lazy ? !states_valid(validator, from, to, lazy_step) : !edge_valid(validator, from, to, deadline)) {
        return {Growth::Trapped, near};
    }
    return {reaches ? Growth::Reached : Growth::Advanced, tree.add(to, static_cast<std::int64_t>(near), !lazy)};
}

Extension connect(Tree& tree, const Config& target, double step, const MotionValidator& validator, bool lazy,
                  const PathSearchSettings& settings) {
    Extension last{Growth::Trapped, 0};
    do {
        last = extend(tree, target, step, validator, lazy, settings.deadline);
    } while (last.growth == Growth::Advanced && !past(settings));
    return last;
}

// Proves the edges from the root to node i that are not proven yet, the root's side first. An
// edge refused takes its branch out of the tree.
bool prove_branch(Tree& tree, std::size_t i, const MotionValidator& validator, const PathSearchSettings& settings) {
    std::vector<std::size_t> chain;
    for (std::int64_t k = static_cast<std::int64_t>(i); k >= 0; k = tree.parent(static_cast<std::size_t>(k))) {
        chain.push_back(static_cast<std::size_t>(k));
    }
    for (auto k = chain.rbegin(); k != chain.rend(); ++k) {
        if (tree.proven(*k)) {
            continue;
        }
        if (past(settings)) {
            return false;  // the search ends unproven
        }
        if (!validator.is_valid(tree.at(static_cast<std::size_t>(tree.parent(*k))), tree.at(*k), settings.deadline)) {
            if (!past(settings)) {
                tree.remove_branch(*k);
            }
            return false;
        }
        tree.set_proven(*k);
    }
    return true;
}

bool polyline_valid(const std::vector<Config>& path, const MotionValidator& validator, const Deadline& deadline) {
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        if (!edge_valid(validator, path[i], path[i + 1], deadline)) {
            return false;
        }
    }
    return true;
}

double default_loss(const std::vector<Config>& path) { return path_length(path); }

// Drops vertices whose neighbours see each other. Each drop keeps the path valid, so stopping
// at the deadline leaves a valid path.
void prune(std::vector<Config>& path, EdgeTest& edge_ok) {
    std::size_t i = 1;
    while (i + 1 < path.size() && !past(edge_ok.settings())) {
        if (edge_ok(path[i - 1], path[i + 1])) {
            path.erase(path.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

std::size_t shortcut(std::vector<Config>& path, EdgeTest& edge_ok, std::mt19937& rng, const PathLoss& loss) {
    const PathSearchSettings& settings = edge_ok.settings();
    std::size_t taken = 0;
    double current = loss(path);
    for (std::size_t attempt = 0; attempt < settings.shortcut_steps && path.size() > 2 && !past(settings); ++attempt) {
        std::vector<double> cumulative(path.size(), 0.0);
        for (std::size_t i = 1; i < path.size(); ++i) {
            cumulative[i] = cumulative[i - 1] + distance(path[i - 1], path[i]);
        }
        const double length = cumulative.back();
        double s1 = uniform(rng, 0.0, length), s2 = uniform(rng, 0.0, length);
        if (s1 > s2) {
            std::swap(s1, s2);
        }
        // Segment i runs from vertex i to vertex i + 1.
        auto segment_of = [&](double s) {
            const auto it = std::upper_bound(cumulative.begin(), cumulative.end(), s);
            return std::min<std::size_t>(static_cast<std::size_t>(it - cumulative.begin()) - 1, path.size() - 2);
        };
        const std::size_t i = segment_of(s1), j = segment_of(s2);
        if (i == j) {
            continue;  // on one straight segment already
        }
        auto point = [&](std::size_t k, double s) {
            const double span = cumulative[k + 1] - cumulative[k];
            return span > 0.0 ? interpolate(path[k], path[k + 1], std::clamp((s - cumulative[k]) / span, 0.0, 1.0))
                              : path[k];
        };
        const Config a = point(i, s1), b = point(j, s2);
        std::vector<Config> shorter(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(i + 1));
        if (a != shorter.back()) {
            shorter.push_back(a);
        }
        if (b != path[j + 1]) {
            shorter.push_back(b);
        }
        shorter.insert(shorter.end(), path.begin() + static_cast<std::ptrdiff_t>(j + 1), path.end());
        // The loss costs nothing next to an edge check: a shortcut that would not lower it
        // meaningfully is not worth checking.
        const double value = loss(shorter);
        if (!(value < current - settings.meaningful_loss_improvement * std::abs(current)) || !edge_ok(a, b)) {
            continue;
        }
        path = std::move(shorter);
        current = value;
        ++taken;
    }
    return taken;
}

std::size_t perturb(std::vector<Config>& path, const JointBounds& joint_limits, EdgeTest& edge_ok, std::mt19937& rng,
                    const PathLoss& loss) {
    const PathSearchSettings& settings = edge_ok.settings();
    std::size_t kept = 0;
    double scale = settings.initial_perturbation_scale;
    double best = loss(path);
    std::size_t without_improvement = 0, without_meaningful = 0;
    for (std::size_t step = 0; step < settings.max_optimization_steps && path.size() > 2 && !past(settings); ++step) {
        const std::size_t i = 1 + uniform_index(rng, path.size() - 2);
        Config q = path[i];
        for (std::size_t j = 0; j < q.size(); ++j) {
            q[j] = std::clamp(q[j] + scale * standard_normal(rng), joint_limits.lower[j], joint_limits.upper[j]);
        }
        std::vector<Config> candidate = path;
        candidate[i] = q;
        const double value = loss(candidate);
        // The loss first: it costs nothing next to the two edge checks, which only a meaningful
        // gain is worth; smaller ones count as none.
        if (value < best - settings.meaningful_loss_improvement * std::abs(best) && edge_ok(path[i - 1], q) &&
            edge_ok(q, path[i + 1])) {
            best = value;
            path = std::move(candidate);
            ++kept;
            without_improvement = without_meaningful = 0;
        } else {
            ++without_improvement;
            ++without_meaningful;
        }
        if (settings.perturbation_change_steps > 0 && without_improvement >= settings.perturbation_change_steps) {
            scale *= settings.perturbation_scale_change;
            without_improvement = 0;
        }
        if (without_meaningful >= settings.max_break_steps) {
            break;
        }
    }
    return kept;
}

PathSearchOutcome failure(PathFailure::Code code, std::string message) {
    return std::unexpected(PathFailure{code, std::move(message)});
}

}  // namespace

PathSearchStats shorten_path(std::vector<Config>& path, const JointBounds& joint_limits,
                             const MotionValidator& validator, const PathSearchSettings& settings, std::mt19937& rng,
                             const PathLoss& loss) {
    PathSearchStats stats;
    stats.found_length = path_length(path);
    if (path.size() > 2) {
        const PathLoss lowered = loss ? loss : PathLoss(default_loss);
        EdgeTest edge_ok(validator, settings);
        for (std::size_t i = 0; i + 1 < path.size(); ++i) {
            edge_ok.accept(path[i], path[i + 1]);
        }
        const auto pass = [&](std::vector<Config>& shortened) {
            prune(shortened, edge_ok);
            stats.shortcuts = shortcut(shortened, edge_ok, rng, lowered);
            prune(shortened, edge_ok);
            stats.perturbations = perturb(shortened, joint_limits, edge_ok, rng, lowered);
            prune(shortened, edge_ok);
        };
        // Lazily first, then the result proven. An edge refused there is remembered, and the
        // pass runs again from the same generator state, now steering clear of it; after a few
        // tries (or at the deadline) the strict pass, or the path as it came.
        const std::mt19937 before = rng;
        bool done = false;
        for (int attempt = 0; attempt < 3 && edge_ok.can_be_lazy() && !done; ++attempt) {
            rng = before;
            std::vector<Config> shortened = path;
            edge_ok.set_lazy(true);
            pass(shortened);
            edge_ok.set_lazy(false);
            done = true;
            // Every edge, so that the next try knows all that were refused; none past the deadline.
            for (std::size_t i = 0; i + 1 < shortened.size() && !(past(settings) && !done); ++i) {
                done = edge_ok.prove(shortened[i], shortened[i + 1]) && done;
            }
            if (done) {
                path = std::move(shortened);
            } else if (past(settings)) {
                stats.shortcuts = stats.perturbations = 0;
                done = true;
            }
        }
        if (!done) {
            rng = before;
            pass(path);
        }
    }
    stats.length = path_length(path);
    return stats;
}

PathSearchOutcome find_path(const PathProblem& problem, const MotionValidator& validator,
                            const PathSearchSettings& settings, std::mt19937& rng, const PathLoss& loss) {
    constexpr const char* operation = "find_path";
    const std::size_t dof = problem.start.size();
    require_settings(settings, operation);
    require_bounds(problem.joint_limits, dof, operation);
    require_config(problem.start, dof, "the start", operation);
    if (problem.goals.empty()) {
        fail(operation, "there is no goal");
    }
    for (const Config& goal : problem.goals) {
        require_config(goal, dof, "a goal", operation);
    }
    for (const Config& seed : problem.seeds) {
        require_config(seed, dof, "a seed", operation);
    }

    if (!problem.joint_limits.contains(problem.start)) {
        return failure(PathFailure::Code::StartOutsideLimits, "the start is outside the joint limits");
    }
    if (!validator.is_valid(problem.start)) {
        return failure(PathFailure::Code::StartInvalid, "the start is not valid");
    }
    // Goals nearest to the start first; a stable order keeps equal distances as given.
    std::vector<Config> goals;
    bool any_inside = false;
    for (const Config& goal : problem.goals) {
        if (problem.joint_limits.contains(goal)) {
            any_inside = true;
            if (validator.is_valid(goal)) {
                goals.push_back(goal);
            }
        }
    }
    if (!any_inside) {
        return failure(PathFailure::Code::GoalOutsideLimits, "the goal is outside the joint limits");
    }
    if (goals.empty()) {
        return failure(PathFailure::Code::GoalInvalid, "the goal is not valid");
    }
    std::stable_sort(goals.begin(), goals.end(), [&](const Config& a, const Config& b) {
        return distance(problem.start, a) < distance(problem.start, b);
    });

    PathSearchResult result;
    for (const Config& goal : goals) {
        if (edge_valid(validator, problem.start, goal, settings.deadline)) {
            result.path = {problem.start, goal};
            result.stats.straight = true;
            result.stats.found_length = result.stats.length = distance(problem.start, goal);
            return result;
        }
    }
    std::vector<Config> seeds;
    for (const Config& seed : problem.seeds) {
        if (problem.joint_limits.contains(seed)) {
            seeds.push_back(seed);
        }
    }
    if (!seeds.empty()) {
        std::vector<Config> through{problem.start};
        through.insert(through.end(), seeds.begin(), seeds.end());
        through.push_back(goals.front());
        if (polyline_valid(through, validator, settings.deadline)) {
            result.path = std::move(through);
            const PathSearchStats shortened =
                shorten_path(result.path, problem.joint_limits, validator, settings, rng, loss);
            result.stats = shortened;
            result.stats.straight = true;
            return result;
        }
    }

    Tree start_tree(dof), goal_tree(dof);
    start_tree.add(problem.start, -1, true);
    for (const Config& goal : goals) {
        goal_tree.add(goal, -1, true);
    }
    const bool lazy = proves_segments(validator);
    Tree* a = &start_tree;
    Tree* b = &goal_tree;
    const double cap = std::min(settings.max_steps, 1e18);
    std::size_t iteration = 0;
    bool found = false;
    for (; static_cast<double>(iteration) < cap && !past(settings); ++iteration) {
        const Config target = iteration < seeds.size() ? seeds[iteration] : sample_uniform(rng, problem.joint_limits);
        const Extension grown = extend(*a, target, settings.eps_steering, validator, lazy, settings.deadline);
        if (grown.growth != Growth::Trapped) {
            const Config reached_config = a->at(grown.node);
            const Extension joined = connect(*b, reached_config, settings.eps_steering, validator, lazy, settings);
            if (joined.growth == Growth::Reached && (!lazy || (prove_branch(*a, grown.node, validator, settings) &&
                                                               prove_branch(*b, joined.node, validator, settings)))) {
                std::vector<Config> from_a = a->branch(grown.node);
                std::vector<Config> from_b = b->branch(joined.node);
                std::reverse(from_b.begin(), from_b.end());
                from_a.insert(from_a.end(), from_b.begin() + 1, from_b.end());  // the meeting point once
                if (a != &start_tree) {
                    std::reverse(from_a.begin(), from_a.end());
                }
                result.path = std::move(from_a);
                found = true;
                ++iteration;
                break;
            }
        }
        std::swap(a, b);
    }
    result.stats.iterations = iteration;
    result.stats.tree_nodes = start_tree.size() + goal_tree.size();
    if (!found) {
        return failure(PathFailure::Code::NotFound, "no path within " + std::to_string(iteration) + " steps" +
                                                        (past(settings) ? " before the deadline" : ""));
    }
    const PathSearchStats shortened = shorten_path(result.path, problem.joint_limits, validator, settings, rng, loss);
    result.stats.found_length = shortened.found_length;
    result.stats.length = shortened.length;
    result.stats.shortcuts = shortened.shortcuts;
    result.stats.perturbations = shortened.perturbations;
    return result;
}

GoalSampler box_goal_sampler(JointBounds region) {
    return [region = std::move(region)](std::mt19937& rng) -> std::optional<Config> {
        return sample_uniform(rng, region);
    };
}

PathSearchOutcome find_path_to_goal_set(const Config& start, const GoalSampler& sampler,
                                        const JointBounds& joint_limits, const std::vector<Config>& seeds,
                                        const MotionValidator& validator, const PathSearchSettings& settings,
                                        std::mt19937& rng, const GoalSetOptions& options, const PathLoss& loss) {
    constexpr const char* operation = "find_path_to_goal_set";
    if (!sampler) {
        fail(operation, "the goal sampler is empty");
    }
    const std::size_t dof = start.size();
    require_bounds(joint_limits, dof, operation);
    require_config(start, dof, "the start", operation);
    if (!joint_limits.contains(start)) {
        return failure(PathFailure::Code::StartOutsideLimits, "the start is outside the joint limits");
    }
    if (!validator.is_valid(start)) {
        return failure(PathFailure::Code::StartInvalid, "the start is not valid");
    }
    std::vector<Config> goals;
    for (std::size_t draw = 0; draw < options.max_draws && goals.size() < options.goal_count; ++draw) {
        std::optional<Config> goal = sampler(rng);
        if (goal && goal->size() == dof && joint_limits.contains(*goal) && validator.is_valid(*goal)) {
            goals.push_back(std::move(*goal));
        }
    }
    if (goals.empty()) {
        return failure(PathFailure::Code::NoGoal,
                       "no valid goal within the joint limits in " + std::to_string(options.max_draws) + " draws");
    }
    return find_path({start, std::move(goals), joint_limits, seeds}, validator, settings, rng, loss);
}

}  // namespace kestro::engine
