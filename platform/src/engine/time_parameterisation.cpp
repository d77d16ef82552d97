#include "engine/time_parameterisation.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <ruckig/ruckig.hpp>

#include "core/fail.hpp"
#include "kestro/core/error.hpp"

namespace kestro::engine {

namespace {

using RuckigN = ruckig::Ruckig<ruckig::DynamicDOFs>;
using InputN = ruckig::InputParameter<ruckig::DynamicDOFs>;
using TrajectoryN = ruckig::Trajectory<ruckig::DynamicDOFs>;
using Ruckig1 = ruckig::Ruckig<1>;
using Input1 = ruckig::InputParameter<1>;
using Trajectory1 = ruckig::Trajectory<1>;

// Ruckig accepts profiles that pass a limit by up to 1e-12 and rounding adds a few ulps; solving
// against slightly lowered limits keeps every sample within the true ones.
constexpr double limit_margin = 1.0 - 1e-9;

// Ruckig's discrete mode and our rounding treat durations this close to a whole number of steps
// as whole.
constexpr double step_tolerance = 1e-9;

constexpr Failures fail{"planning"};

TimingFailure failure(TimingFailure::Code code, std::string message) { return {code, std::move(message)}; }

// Step counts stop here, far beyond any trajectory: a count past the range of std::size_t has no
// conversion, and sums of counts must not wrap.
constexpr std::size_t step_count_cap = 1'000'000'000'000'000;

std::size_t whole_steps(double duration, double delta_time) {
    const double steps = std::ceil(duration / delta_time - step_tolerance);
    if (!(steps > 0.0)) return 0;
    return steps < static_cast<double>(step_count_cap) ? static_cast<std::size_t>(steps) : step_count_cap;
}

bool is_whole(double duration, double delta_time) {
    const double steps = duration / delta_time;
    return std::abs(steps - std::round(steps)) <= step_tolerance;
}

Config zeros_if_empty(const Config& values, std::size_t dof) { return values.empty() ? Config(dof, 0.0) : values; }

bool all_zero(const Config& values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return v == 0.0; });
}

// A full boundary state: velocity and acceleration filled in.
struct State {
    Config position, velocity, acceleration;
};

State complete(const BoundaryState& state, std::size_t dof) {
    return {state.position, zeros_if_empty(state.velocity, dof), zeros_if_empty(state.acceleration, dof)};
}

// Ruckig's input for a motion between two full states; limits and settings are the caller's.
InputN input_between(const State& from, const State& to) {
    InputN input(from.position.size());
    input.current_position = from.position;
    input.current_velocity = from.velocity;
    input.current_acceleration = from.acceleration;
    input.target_position = to.position;
    input.target_velocity = to.velocity;
    input.target_acceleration = to.acceleration;
    return input;
}

bool at_rest(const State& state) { return all_zero(state.velocity) && all_zero(state.acceleration); }

// One motion between two states, `steps` time steps long.
struct Section {
    State from, to;  // exact boundary states; `to.position` is Ruckig's end for velocity control
    std::size_t steps = 0;
    bool on_line = false;                   // position = from + s direction, s from `line`
    Config direction;                       // (to - from) over the largest joint distance, where s ends
    std::optional<Trajectory1> line;        // when on_line and moving (none: standing at `from`)
    std::optional<TrajectoryN> trajectory;  // when not on_line
};

struct SectionRequest {
    ControlInterface control_interface = ControlInterface::Position;
    Synchronization synchronization = Synchronization::Phase;
    DurationDiscretization duration_discretization = DurationDiscretization::Continuous;
    std::optional<double> minimum_duration;
};

template <class Otg, class Input, class Traj>
TimingResult<void> calculate(Otg& otg, const Input& input, Traj& trajectory) {
    try {
        otg.template validate_input<true>(input, false, true);
    } catch (const std::exception& error) {
        return std::unexpected(failure(TimingFailure::Code::InvalidInput, error.what()));
    }
    const ruckig::Result result = otg.calculate(input, trajectory);
    if (result != ruckig::Result::Working) {
        return std::unexpected(failure(TimingFailure::Code::NoSolution,
                                       "Ruckig found no trajectory (result " + std::to_string(int(result)) + ")"));
    }
    return {};
}

// Solves and stretches to whole time steps: either Ruckig's discrete mode, or the continuous
// optimum solved again for the rounded-up duration. Returns the number of steps.
template <class Otg, class Input, class Traj>
TimingResult<std::size_t> solve_whole(Otg& otg, Input& input, Traj& trajectory, double delta_time) {
    if (auto done = calculate(otg, input, trajectory); !done) {
        return std::unexpected(done.error());
    }
    // Not whole after the first solution: continuous mode, or joints without synchronisation that
    // take longer than the rest (Ruckig leaves those unrounded even in discrete mode). Solving
    // again for the rounded-up duration synchronises every joint to it. A longer duration can
    // fall into an interval Ruckig cannot reach (only with a non-zero boundary velocity); its
    // discrete mode then finds the next reachable whole duration.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const double duration = trajectory.get_duration();
        if (is_whole(duration, delta_time)) {
            return whole_steps(duration, delta_time);
        }
        input.minimum_duration = static_cast<double>(whole_steps(duration, delta_time)) * delta_time;
        if (attempt == 3) {
            input.duration_discretization = ruckig::DurationDiscretization::Discrete;
        }
        if (auto done = calculate(otg, input, trajectory); !done) {
            return std::unexpected(done.error());
        }
    }
    if (is_whole(trajectory.get_duration(), delta_time)) {
        return whole_steps(trajectory.get_duration(), delta_time);
    }
    return std::unexpected(
        failure(TimingFailure::Code::NoSolution, "no trajectory lasting a whole number of time steps"));
}

// A section whose ends Ruckig finds equal within its precision lasts no time, but the exact goal
// still takes a sample of its own after the start.
std::size_t steps_to_reach(std::size_t steps, const State& from, const State& to) {
    const bool same = from.position == to.position && from.velocity == to.velocity &&
                      from.acceleration == to.acceleration;
    return steps == 0 && !same ? 1 : steps;
}

// A goal within reached_tolerance of the start, both at rest, is reached: the section stands at
// the start (for the minimum duration, if there is one) and ends on the exact goal.
std::optional<Section> reached_section(const State& from, const State& to, double delta_time,
                                       const SectionRequest& request) {
    if (!reached(from.position, to.position) || !at_rest(from) || !at_rest(to)) {
        return std::nullopt;
    }
    Section section;
    section.from = from;
    section.to = to;
    section.on_line = true;
    section.steps = steps_to_reach(whole_steps(request.minimum_duration.value_or(0.0), delta_time), from, to);
    return section;
}

// The factor `w = sigma * u` when `w` lies along `u` (whose largest component is 1), else nothing.
std::optional<double> along(const Config& w, const Config& u) {
    double wu = 0.0, uu = 0.0;
    double largest = 0.0;
    for (std::size_t i = 0; i < u.size(); ++i) {
        wu += w[i] * u[i];
        uu += u[i] * u[i];
        largest = std::max(largest, std::abs(w[i]));
    }
    const double sigma = wu / uu;
    for (std::size_t i = 0; i < u.size(); ++i) {
        if (std::abs(w[i] - sigma * u[i]) > 1e-12 * std::max(1.0, largest)) {
            return std::nullopt;
        }
    }
    return sigma;
}

// The section as one degree of freedom s along the straight line from `from` to `to`, when the
// boundary states lie along it. s runs over the largest joint distance, so that its limits (per
// joint limit over the joint's share of that distance) are those of the joint that moves most:
// scaled to a unit line instead, a distance of 1e-15 rad would ask Ruckig for limits near 1e16,
// where it finds no profile.
TimingResult<std::optional<Section>> line_section(const State& from, const State& to, const KinematicLimits& limits,
                                                  double delta_time, const SectionRequest& request) {
    const std::size_t dof = from.position.size();
    const double length = max_joint_distance(from.position, to.position);
    if (length == 0.0) {
        // Moving boundary states at one position: no line to keep to.
        return std::optional<Section>{};
    }
    Section section;
    section.from = from;
    section.to = to;
    section.on_line = true;
    section.direction.resize(dof);
    for (std::size_t i = 0; i < dof; ++i) {
        section.direction[i] = (to.position[i] - from.position[i]) / length;
    }
    const Config& u = section.direction;
    const auto v0 = along(from.velocity, u), a0 = along(from.acceleration, u);
    const auto v1 = along(to.velocity, u), a1 = along(to.acceleration, u);
    if (!v0 || !a0 || !v1 || !a1) {
        return std::optional<Section>{};
    }
    Input1 input;
    input.current_position = {0.0};
    input.current_velocity = {*v0};
    input.current_acceleration = {*a0};
    input.target_position = {length};
    input.target_velocity = {*v1};
    input.target_acceleration = {*a1};
    double v = INFINITY, a = INFINITY, j = INFINITY;
    for (std::size_t i = 0; i < dof; ++i) {
        if (u[i] != 0.0) {
            const double share = std::abs(u[i]);
            v = std::min(v, limits.max_velocity[i] / share);
            a = std::min(a, limits.max_acceleration[i] / share);
            j = std::min(j, limits.max_jerk[i] / share);
        }
    }
    input.max_velocity = {v * limit_margin};
    input.max_acceleration = {a * limit_margin};
    input.max_jerk = {j * limit_margin};
    input.minimum_duration = request.minimum_duration;
    if (request.duration_discretization == DurationDiscretization::Discrete) {
        input.duration_discretization = ruckig::DurationDiscretization::Discrete;
    }
    Ruckig1 otg(delta_time);
    Trajectory1 trajectory;
    auto steps = solve_whole(otg, input, trajectory, delta_time);
    if (!steps) {
        // A boundary state at a limit may sit just beyond the lowered one: the caller falls back
        // to solving every joint.
        if (steps.error().code == TimingFailure::Code::InvalidInput) {
            return std::optional<Section>{};
        }
        return std::unexpected(steps.error());
    }
    section.steps = steps_to_reach(*steps, from, to);
    section.line = std::move(trajectory);
    return std::optional<Section>{std::move(section)};
}

ruckig::Synchronization to_ruckig(Synchronization synchronization) {
    switch (synchronization) {
        case Synchronization::Phase: return ruckig::Synchronization::Phase;
        case Synchronization::Time: return ruckig::Synchronization::Time;
        case Synchronization::TimeIfNecessary: return ruckig::Synchronization::TimeIfNecessary;
        case Synchronization::None: return ruckig::Synchronization::None;
    }
    return ruckig::Synchronization::Time;
}

TimingResult<Section> solve_section(const State& from, const State& to, const KinematicLimits& limits,
                                    double delta_time, const SectionRequest& request) {
    const std::size_t dof = from.position.size();
    const bool position = request.control_interface == ControlInterface::Position;
    if (position) {
        if (auto reached = reached_section(from, to, delta_time, request)) {
            return std::move(*reached);
        }
    }
    if (position && request.synchronization == Synchronization::Phase) {
        auto line = line_section(from, to, limits, delta_time, request);
        if (!line) {
            return std::unexpected(line.error());
        }
        if (*line) {
            return std::move(**line);
        }
    }
    InputN input = input_between(from, to);
    for (std::size_t i = 0; i < dof; ++i) {
        input.max_velocity[i] = limits.max_velocity[i] * limit_margin;
        input.max_acceleration[i] = limits.max_acceleration[i] * limit_margin;
        input.max_jerk[i] = limits.max_jerk[i] * limit_margin;
    }
    input.control_interface = position ? ruckig::ControlInterface::Position : ruckig::ControlInterface::Velocity;
    input.synchronization = to_ruckig(request.synchronization);
    if (request.synchronization == Synchronization::None) {
        // A joint that must arrive moving cannot finish early and wait: it keeps time with the rest.
        std::vector<ruckig::Synchronization> per_dof(dof, ruckig::Synchronization::None);
        for (std::size_t i = 0; i < dof; ++i) {
            if (to.velocity[i] != 0.0 || to.acceleration[i] != 0.0) {
                per_dof[i] = ruckig::Synchronization::Time;
            }
        }
        input.per_dof_synchronization = per_dof;
    }
    input.minimum_duration = request.minimum_duration;
    if (request.duration_discretization == DurationDiscretization::Discrete) {
        input.duration_discretization = ruckig::DurationDiscretization::Discrete;
    }
    RuckigN otg(dof, delta_time);
    TrajectoryN trajectory(dof);
    auto steps = solve_whole(otg, input, trajectory, delta_time);
    if (!steps) {
        return std::unexpected(steps.error());
    }
    Section section;
    section.from = from;
    section.to = to;
    section.steps = position ? steps_to_reach(*steps, from, to) : *steps;
    if (!position) {
        // Velocity control ends wherever the velocity profile takes the joints.
        Config p(dof), v(dof), a(dof);
        trajectory.at_time(trajectory.get_duration(), p, v, a);
        section.to.position = p;
    }
    section.trajectory = std::move(trajectory);
    return section;
}

// The state of a section `k` steps in; the ends are the exact boundary states.
void section_state(const Section& section, std::size_t k, double delta_time, Config& p, Config& v, Config& a) {
    if (k == 0) {
        p = section.from.position, v = section.from.velocity, a = section.from.acceleration;
        return;
    }
    if (k >= section.steps) {
        p = section.to.position, v = section.to.velocity, a = section.to.acceleration;
        return;
    }
    const double t = static_cast<double>(k) * delta_time;
    const std::size_t dof = section.from.position.size();
    p.resize(dof), v.resize(dof), a.resize(dof);
    if (section.on_line && !section.line) {
        p = section.from.position, v = section.from.velocity, a = section.from.acceleration;
    } else if (section.on_line) {
        double s = 0.0, ds = 0.0, dds = 0.0;
        section.line->at_time(t, s, ds, dds);
        for (std::size_t i = 0; i < dof; ++i) {
            const double u = section.direction[i];
            p[i] = section.from.position[i] + s * u;
            v[i] = ds * u;
            a[i] = dds * u;
        }
    } else {
        section.trajectory->at_time(t, p, v, a);
    }
}

Trajectory sample(const std::vector<Section>& sections, const State& start, double delta_time) {
    const std::size_t dof = start.position.size();
    std::size_t total = 0;
    for (const Section& section : sections) {
        total += section.steps;
    }
    Trajectory trajectory(dof);
    trajectory.times.reserve(total + 1);
    trajectory.positions.reserve(total + 1);
    trajectory.velocities.reserve(total + 1);
    trajectory.accelerations.reserve(total + 1);
    trajectory.times.push_back(0.0);
    trajectory.positions.push_back(start.position);
    trajectory.velocities.push_back(start.velocity);
    trajectory.accelerations.push_back(start.acceleration);
    std::size_t step = 0;
    for (const Section& section : sections) {
        for (std::size_t k = 1; k <= section.steps; ++k) {
            ++step;
            trajectory.times.push_back(static_cast<double>(step) * delta_time);
            // Rows are filled in place: at a millisecond step, a motion has thousands of them.
            Config& p = trajectory.positions.emplace_back();
            Config& v = trajectory.velocities.emplace_back();
            Config& a = trajectory.accelerations.emplace_back();
            section_state(section, k, delta_time, p, v, a);
        }
    }
    trajectory.duration = static_cast<double>(step) * delta_time;
    return trajectory;
}

void require_delta_time(double delta_time, const char* operation) {
    fail.require_positive(operation, "delta_time", delta_time);
}

// The mean velocity of each rest-to-rest straight section, per joint: the basis of blending. A
// section without a solution or without length has none (zero).
std::vector<Config> section_mean_velocities(const std::vector<Config>& vertices, const KinematicLimits& limits,
                                            double delta_time) {
    const std::size_t dof = vertices.front().size();
    std::vector<Config> means;
    for (std::size_t i = 0; i + 1 < vertices.size(); ++i) {
        const State from{vertices[i], Config(dof, 0.0), Config(dof, 0.0)};
        const State to{vertices[i + 1], Config(dof, 0.0), Config(dof, 0.0)};
        auto section = solve_section(from, to, limits, delta_time, {});
        Config mean(dof, 0.0);
        if (section && section->steps > 0) {
            const double duration = static_cast<double>(section->steps) * delta_time;
            for (std::size_t j = 0; j < dof; ++j) {
                mean[j] = (vertices[i + 1][j] - vertices[i][j]) / duration;
            }
        }
        means.push_back(std::move(mean));
    }
    return means;
}

Config blend_velocity(const Config& in, const Config& out, const KinematicLimits& limits, double scale) {
    Config v(in.size(), 0.0);
    for (std::size_t j = 0; j < in.size(); ++j) {
        if (in[j] * out[j] > 0.0) {
            const double speed = std::min({std::abs(in[j]), std::abs(out[j]), limits.max_velocity[j] * limit_margin});
            v[j] = std::copysign(speed * scale, in[j]);
        }
    }
    return v;
}

// A blend velocity that keeps a straight section on its line: its mean velocity, scaled down
// until no joint that moves the same way in `other` goes faster than there. Joints that turn
// back overshoot a little in `other`, which leaves its line (and is checked) instead; when no
// joint goes on the same way, the path stops.
Config velocity_along(const Config& straight, const Config& other, const KinematicLimits& limits, double scale) {
    double factor = 1.0;
    bool onwards = false;
    for (std::size_t j = 0; j < straight.size(); ++j) {
        if (straight[j] == 0.0) continue;
        factor = std::min(factor, limits.max_velocity[j] * limit_margin / std::abs(straight[j]));
        if (straight[j] * other[j] > 0.0) {
            onwards = true;
            factor = std::min(factor, std::abs(other[j]) / std::abs(straight[j]));
        }
    }
    if (!onwards) factor = 0.0;
    Config v(straight.size());
    for (std::size_t j = 0; j < straight.size(); ++j) v[j] = straight[j] * (factor * scale);
    return v;
}

// Whether the chords between the section's samples are valid. With a box check, the box around
// a run of samples holds their chords, so a few boxes, halved by sample index where one is not
// proven, replace a proof per chord; a single chord whose box is not proven gets the segment
// check. A section cut by the deadline counts as invalid.
bool section_valid(const Section& section, double delta_time, const MotionValidator& validator,
                   const Deadline& deadline) {
    const std::size_t dof = section.from.position.size();
    Config p0, p1, v, a;
    if (!validator.checks_boxes()) {
        section_state(section, 0, delta_time, p0, v, a);
        for (std::size_t k = 1; k <= section.steps; ++k) {
            section_state(section, k, delta_time, p1, v, a);
            if (!validator.is_valid(p0, p1) || (k % 16 == 0 && deadline.expired())) {
                return false;
            }
            std::swap(p0, p1);
        }
        return true;
    }
    std::vector<double> samples((section.steps + 1) * dof);
    for (std::size_t k = 0; k <= section.steps; ++k) {
        section_state(section, k, delta_time, p0, v, a);
        std::copy(p0.begin(), p0.end(), samples.begin() + static_cast<std::ptrdiff_t>(k * dof));
    }
    const auto sample_at = [&](std::size_t k) {
        const double* row = samples.data() + k * dof;
        return Config(row, row + dof);
    };
    // Sample ranges [first, last], coarse to fine: a blocked section is usually refused early.
    std::vector<std::pair<std::size_t, std::size_t>> open{{0, section.steps}};
    Config lower(dof), upper(dof);
    for (std::size_t i = 0; i < open.size(); ++i) {
        const auto [first, last] = open[i];
        if (last == first) {
            continue;
        }
        if (deadline.expired()) {
            return false;
        }
        lower.assign(samples.begin() + static_cast<std::ptrdiff_t>(first * dof),
                     samples.begin() + static_cast<std::ptrdiff_t>((first + 1) * dof));
        upper = lower;
        for (std::size_t k = first + 1; k <= last; ++k) {
            for (std::size_t j = 0; j < dof; ++j) {
                lower[j] = std::min(lower[j], samples[k * dof + j]);
                upper[j] = std::max(upper[j], samples[k * dof + j]);
            }
        }
        if (validator.box_valid(lower, upper)) {
            continue;
        }
        if (last - first == 1) {
            if (!validator.is_valid(sample_at(first), sample_at(last))) {
                return false;
            }
            continue;
        }
        const std::size_t middle = first + (last - first) / 2;
        open.emplace_back(first, middle);
        open.emplace_back(middle, last);
    }
    return true;
}

// Whether sections of `steps` time steps fit into a trajectory, with its first sample.
std::optional<TimingFailure> too_many_samples(std::size_t steps, double delta_time) {
    if (steps < max_trajectory_samples) return std::nullopt;
    const std::string step = " time steps of " + text::number(delta_time) + " s";
    const std::string length =
        steps < step_count_cap
            ? std::to_string(steps) + step + " (" + text::number(static_cast<double>(steps) * delta_time) + " s)"
            : "more than " + std::to_string(step_count_cap) + step;
    return failure(TimingFailure::Code::NoSolution, "the trajectory would take " + length +
                                                        "; a trajectory holds at most " +
                                                        std::to_string(max_trajectory_samples) + " samples");
}

std::size_t total_steps(const std::vector<Section>& sections) {
    std::size_t total = 0;
    for (const Section& section : sections) {
        total = std::min(total + section.steps, step_count_cap);
    }
    return total;
}

}  // namespace

TimingResult<Trajectory> time_state_to_state(const BoundaryState& start, const BoundaryState& goal,
                                             const std::vector<Config>& intermediate_positions,
                                             const KinematicLimits& limits, double delta_time,
                                             const TimingSettings& settings) {
    constexpr const char* operation = "time_state_to_state";
    const std::size_t dof = start.position.size();
    require_delta_time(delta_time, operation);
    require_limits(limits, dof, operation);
    require_config(start.position, dof, "the start position", operation);
    require_config(goal.position, dof, "the goal position", operation);
    for (const Config* values : {&start.velocity, &start.acceleration, &goal.velocity, &goal.acceleration}) {
        if (!values->empty()) {
            require_config(*values, dof, "a boundary velocity or acceleration", operation);
        }
    }
    const bool position = settings.control_interface == ControlInterface::Position;
    if (position) {
        for (const Config& q : intermediate_positions) {
            require_config(q, dof, "an intermediate position", operation);
        }
    }
    if (settings.minimum_duration &&
        !(std::isfinite(*settings.minimum_duration) && *settings.minimum_duration >= 0.0)) {
        fail(operation, "the minimum duration must be finite and not negative");
    }

    const State first = complete(start, dof);
    const State last = complete(goal, dof);
    std::vector<State> states{first};
    if (position && !intermediate_positions.empty()) {
        std::vector<Config> vertices{start.position};
        vertices.insert(vertices.end(), intermediate_positions.begin(), intermediate_positions.end());
        vertices.push_back(goal.position);
        const auto means = section_mean_velocities(vertices, limits, delta_time);
        for (std::size_t i = 1; i + 1 < vertices.size(); ++i) {
            states.push_back({vertices[i], blend_velocity(means[i - 1], means[i], limits, 1.0), Config(dof, 0.0)});
        }
    }
    states.push_back(last);

    SectionRequest request{settings.control_interface, settings.synchronization, settings.duration_discretization, {}};
    auto solve_all = [&](const std::vector<std::optional<double>>& minimums) -> TimingResult<std::vector<Section>> {
        std::vector<Section> sections;
        for (std::size_t i = 0; i + 1 < states.size(); ++i) {
            SectionRequest section_request = request;
            section_request.minimum_duration = minimums[i];
            auto section = solve_section(states[i], states[i + 1], limits, delta_time, section_request);
            if (!section) {
                return std::unexpected(section.error());
            }
            sections.push_back(std::move(*section));
        }
        return sections;
    };
    const std::size_t count = states.size() - 1;
    auto sections = solve_all(std::vector<std::optional<double>>(count));
    if (!sections && states.size() > 2) {
        // A blended velocity Ruckig cannot work with: come to rest at the intermediate positions.
        for (std::size_t i = 1; i + 1 < states.size(); ++i) {
            states[i].velocity.assign(dof, 0.0);
        }
        sections = solve_all(std::vector<std::optional<double>>(count));
    }
    if (!sections) {
        return std::unexpected(sections.error());
    }
    const double duration = static_cast<double>(total_steps(*sections)) * delta_time;
    if (settings.minimum_duration && *settings.minimum_duration > duration) {
        std::vector<std::optional<double>> minimums(count);
        if (count == 1 || duration == 0.0) {
            // One section, or nothing moves: the first section takes the whole minimum duration.
            minimums[0] = *settings.minimum_duration;
        } else {
            const double stretch = *settings.minimum_duration / duration;
            for (std::size_t i = 0; i < count; ++i) {
                minimums[i] = static_cast<double>((*sections)[i].steps) * delta_time * stretch;
            }
        }
        sections = solve_all(minimums);
        if (!sections) {
            return std::unexpected(sections.error());
        }
    }
    if (auto refused = too_many_samples(total_steps(*sections), delta_time)) return std::unexpected(*refused);
    return sample(*sections, first, delta_time);
}

TimingResult<Trajectory> time_path(const std::vector<Config>& input_vertices, const KinematicLimits& limits,
                                   double delta_time, const PathTimingOptions& options,
                                   const MotionValidator* validator) {
    constexpr const char* operation = "time_path";
    if (input_vertices.empty()) {
        fail(operation, "the path has no vertices");
    }
    const std::size_t dof = input_vertices.front().size();
    require_delta_time(delta_time, operation);
    require_limits(limits, dof, operation);
    if (!(options.blend_velocity_scale > 0.0 && options.blend_velocity_scale <= 1.0)) {
        fail(operation, "the blend velocity scale must lie in (0, 1]");
    }
    const PathPace& pace = options.pace;
    const std::size_t n = input_vertices.size();
    if ((!pace.speeds.empty() && pace.speeds.size() + 1 != n) || (!pace.stops.empty() && pace.stops.size() != n) ||
        (!pace.straight.empty() && pace.straight.size() + 1 != n)) {
        fail(operation, "the pace does not match the path's vertices");
    }
    for (double speed : pace.speeds) {
        if (!(speed > 0.0 && speed <= 1.0)) fail(operation, "a section speed must lie in (0, 1]");
    }
    // A merged duplicate passes its stop on; the section that leaves it is the one that moves.
    std::vector<Config> vertices;
    std::vector<double> speeds;
    std::vector<bool> stop_at, straight;
    for (std::size_t i = 0; i < n; ++i) {
        const Config& q = input_vertices[i];
        require_config(q, dof, "a vertex", operation);
        const bool stop = !pace.stops.empty() && pace.stops[i];
        if (vertices.empty() || q != vertices.back()) {
            if (!vertices.empty()) {
                speeds.push_back(pace.speeds.empty() ? 1.0 : pace.speeds[i - 1]);
                straight.push_back(!pace.straight.empty() && pace.straight[i - 1]);
            }
            vertices.push_back(q);
            stop_at.push_back(stop);
        } else if (stop) {
            stop_at.back() = true;
        }
    }
    const Config zero(dof, 0.0);
    const State first{vertices.front(), zero, zero};
    if (vertices.size() == 1) {
        return sample({}, first, delta_time);
    }
    // Copies only for the slowed sections: a path without a pace times as it always did.
    std::vector<std::optional<KinematicLimits>> slowed_limits(speeds.size());
    for (std::size_t i = 0; i < speeds.size(); ++i) {
        if (speeds[i] < 1.0) slowed_limits[i] = slowed(limits, speeds[i]);
    }
    const auto limits_of = [&](std::size_t i) -> const KinematicLimits& {
        return slowed_limits[i] ? *slowed_limits[i] : limits;
    };

    // Stopping at every vertex: straight sections, each on its line.
    std::vector<Section> stops;
    for (std::size_t i = 0; i + 1 < vertices.size(); ++i) {
        auto section =
            solve_section({vertices[i], zero, zero}, {vertices[i + 1], zero, zero}, limits_of(i), delta_time, {});
        if (!section) {
            return std::unexpected(section.error());
        }
        stops.push_back(std::move(*section));
    }
    if (auto refused = too_many_samples(total_steps(stops), delta_time)) return std::unexpected(*refused);
    if (options.transition == VertexTransition::Stop || vertices.size() == 2 || options.deadline.expired()) {
        return sample(stops, first, delta_time);
    }

    std::vector<Config> means;
    for (const Section& section : stops) {
        Config mean(dof);
        const double duration = static_cast<double>(section.steps) * delta_time;
        for (std::size_t j = 0; j < dof; ++j) {
            mean[j] = (section.to.position[j] - section.from.position[j]) / duration;
        }
        means.push_back(std::move(mean));
    }
    std::vector<State> states{first};
    for (std::size_t i = 1; i + 1 < vertices.size(); ++i) {
        const KinematicLimits& slower = speeds[i - 1] <= speeds[i] ? limits_of(i - 1) : limits_of(i);
        const double scale = options.blend_velocity_scale;
        Config velocity = zero;
        if (stop_at[i]) {
            // at rest
        } else if (straight[i - 1] == straight[i]) {
            velocity = blend_velocity(means[i - 1], means[i], slower, scale);
        } else if (straight[i - 1]) {
            velocity = velocity_along(means[i - 1], means[i], slower, scale);
        } else {
            velocity = velocity_along(means[i], means[i - 1], slower, scale);
        }
        states.push_back({vertices[i], std::move(velocity), zero});
    }
    states.push_back({vertices.back(), zero, zero});

    // Sections are solved again only where a vertex turned into a stop.
    std::vector<std::optional<Section>> blended(stops.size());
    while (true) {
        bool changed = false;
        for (std::size_t i = 0; i < blended.size(); ++i) {
            if (options.deadline.expired()) {
                return sample(stops, first, delta_time);
            }
            if (blended[i]) {
                continue;
            }
            if (all_zero(states[i].velocity) && all_zero(states[i + 1].velocity)) {
                blended[i] = stops[i];
                continue;
            }
            auto section = solve_section(states[i], states[i + 1], limits_of(i), delta_time, {});
            if (!section || (validator && !section->on_line &&
                             !section_valid(*section, delta_time, *validator, options.deadline))) {
                // Unreachable or invalid: both vertices of this section become stops.
                for (std::size_t v : {i, i + 1}) {
                    if (!all_zero(states[v].velocity)) {
                        states[v].velocity = zero;
                        if (v > 0) blended[v - 1].reset();
                        if (v < blended.size()) blended[v].reset();
                    }
                }
                changed = true;
                break;
            }
            blended[i] = std::move(*section);
        }
        if (!changed) {
            break;
        }
    }
    std::vector<Section> sections;
    for (auto& section : blended) {
        sections.push_back(std::move(*section));
    }
    if (total_steps(sections) < total_steps(stops)) {
        return sample(sections, first, delta_time);
    }
    return sample(stops, first, delta_time);
}

TimingResult<PhaseOptimum> phase_synchronised_optimum(const BoundaryState& start, const BoundaryState& goal,
                                                      const KinematicLimits& limits) {
    constexpr const char* operation = "phase_synchronised_optimum";
    const std::size_t dof = start.position.size();
    require_limits(limits, dof, operation);
    require_config(goal.position, dof, "the goal position", operation);
    const State from = complete(start, dof), to = complete(goal, dof);
    InputN input = input_between(from, to);
    input.max_velocity = limits.max_velocity;
    input.max_acceleration = limits.max_acceleration;
    input.max_jerk = limits.max_jerk;
    input.synchronization = ruckig::Synchronization::Phase;
    RuckigN otg(dof);
    TrajectoryN trajectory(dof);
    if (auto done = calculate(otg, input, trajectory); !done) {
        return std::unexpected(done.error());
    }
    PhaseOptimum optimum{trajectory.get_duration(), true};
    // Ruckig falls back to time synchronisation when phase synchronisation would break a limit.
    const double length = max_joint_distance(from.position, to.position);
    Config u(dof);
    for (std::size_t i = 0; i < dof; ++i) u[i] = (to.position[i] - from.position[i]) / length;
    Config p(dof), v(dof), a(dof), offset(dof);
    for (int k = 1; k < 64 && length > 0.0; ++k) {
        trajectory.at_time(optimum.duration * k / 64.0, p, v, a);
        for (std::size_t i = 0; i < dof; ++i) offset[i] = p[i] - from.position[i];
        if (!along(offset, u)) {
            optimum.on_line = false;
            break;
        }
    }
    return optimum;
}

}  // namespace kestro::engine
