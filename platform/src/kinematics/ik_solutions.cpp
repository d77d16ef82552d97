// The solutions of one pose, from the closed form where the chain has one, else from the numeric
// solver's restarts.
#include <algorithm>
#include <cmath>
#include <utility>

#include "kinematics/ik_solvers.hpp"

namespace kestro::ik {

namespace {

constexpr int polishing_iterations = 10;

// Closer than this in every joint (rad or m), two answers are one: branches meet at singularities
// and numeric restarts fall into the same basin.
constexpr double same_solution = 1e-3;

bool seen(const std::vector<Eigen::VectorXd>& found, const Eigen::VectorXd& q) {
    return std::any_of(found.begin(), found.end(),
                       [&](const Eigen::VectorXd& f) { return (f - q).cwiseAbs().maxCoeff() <= same_solution; });
}

double distance(const Problem& problem, const Eigen::VectorXd& q) { return (q - problem.reference).squaredNorm(); }

}  // namespace

std::vector<Eigen::VectorXd> solutions(const Problem& problem, const Acceptance& reaches, std::size_t limit) {
    std::vector<Eigen::VectorXd> found;
    if (limit == 0) return found;
    if (const auto branches = solve_analytic(problem)) {
        std::vector<std::pair<double, Eigen::VectorXd>> polished;
        for (Eigen::VectorXd q : *branches) {
            if (!q.allFinite()) continue;
            nearest_turns(problem, q);
            // A branch beyond the limits stays there: polishing moves it by rounding errors only.
            if (!within_limits(problem, q, 1e-6)) continue;
            project_into_limits(problem, q);
            if (!refine(problem, q, polishing_iterations)) continue;
            nearest_turns(problem, q);
            if (within_limits(problem, q)) polished.emplace_back(distance(problem, q), std::move(q));
        }
        // Stable, so that of equally near branches the first in the solver's order leads; checked
        // in that order, so that a single answer checks no more than it needs.
        std::stable_sort(polished.begin(), polished.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [_, q] : polished) {
            if (found.size() == limit) break;
            if (!seen(found, q) && reaches(q)) found.push_back(std::move(q));
        }
        if (!found.empty()) return found;
    }
    // A first numeric answer that is refused ends the search, as a single answer would.
    bool refused = false;
    numeric_starts(problem, [&](const Eigen::VectorXd& q) {
        const bool accepted = within_limits(problem, q) && reaches(q);
        if (found.empty() && !accepted) {
            refused = true;
            return true;
        }
        if (accepted && !seen(found, q)) found.push_back(q);
        return found.size() >= limit;
    });
    if (refused) return {};
    if (found.size() > 2) {
        std::stable_sort(found.begin() + 1, found.end(), [&](const Eigen::VectorXd& a, const Eigen::VectorXd& b) {
            return distance(problem, a) < distance(problem, b);
        });
    }
    return found;
}

}  // namespace kestro::ik
