/*
 * Time-indexed joint trajectories are stored as parallel lists of times, positions, velocities and
 * accelerations, one entry per step, beside a separate duration. Each public operation first
 * validates these lists through check_consistent and reports faults through `fail` under its own
 * name. Between steps, states come from a quintic interpolation that matches position, velocity
 * and acceleration at both ends; at_time and resampling in scale use it. The other operations
 * compute per-joint extremes and the nearest step, and they reverse, concatenate, slice and
 * speed-scale trajectories. filter_path greedily reduces the path to straight-line waypoints.
 */
#include "kestro/scene/trajectory.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "core/fail.hpp"
#include "kestro/core/error.hpp"

namespace kestro {

namespace {

constexpr Failures fail{"trajectory"};

// A trajectory that is consistent and has at least one step meets the precondition of every
// operation that reads a particular step.
void require_steps(const Trajectory& trajectory, const char* operation) {
    trajectory.check_consistent(operation);
    if (trajectory.times.empty()) {
        fail(operation, "the trajectory has no steps");
    }
}

void require_size(const Config& values, std::size_t degrees_of_freedom, const char* operation, const char* what) {
    if (values.size() != degrees_of_freedom) {
        fail(operation, std::string(what) + " has " + std::to_string(values.size()) +
                            " values but the trajectory has " + std::to_string(degrees_of_freedom) +
                            " degrees of freedom");
    }
}

// The caller guarantees that step is below times.size(), and require_steps guarantees the other
// three lists have the same length.
State state_at_step(const Trajectory& trajectory, std::size_t step) {
    return {trajectory.times[step], trajectory.positions[step], trajectory.velocities[step],
            trajectory.accelerations[step]};
}

template <typename Pick>
Config extreme(const Trajectory& trajectory, const std::vector<Config>& rows, const char* operation, Pick pick) {
    require_steps(trajectory, operation);
    // Starts from the first row and folds every row into it joint by joint. Each row has
    // result.size() values because require_steps has already checked the lengths.
    Config result = rows.front();
    for (const Config& row : rows) {
        for (std::size_t joint = 0; joint < result.size(); ++joint) {
            result[joint] = pick(result[joint], row[joint]);
        }
    }
    return result;
}

// Between two steps the state follows the quintic polynomial that meets position, velocity and
// acceleration at both ends, so it is smooth and exact at every step. Outside the time span the
// first or last state holds. The trajectory must be consistent and not empty.
void interpolate(const Trajectory& trajectory, double time, Config& position, Config& velocity, Config& acceleration) {
    const std::vector<double>& times = trajectory.times;
    const std::size_t dofs = trajectory.degrees_of_freedom;
    // The subtraction cannot wrap, because every caller has ensured at least one step.
    const std::size_t last = times.size() - 1;
    std::size_t step = 0;
    // A time at or after the last step, for example 12 s when the times end at 10 s, holds the
    // last state. A time at or before the first step lands on step 0 with tau <= 0 and holds the
    // first state.
    if (time >= times[last]) {
        step = last;
    } else if (time > times[0]) {
        // Times never decrease, so this is the step with times[step] <= time < times[step + 1].
        step = static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), time) - times.begin()) - 1;
    }
    // With repeated times such as 0, 1, 1, 2 at time 1, upper_bound picks the later duplicate
    // (step 2), so tau is 0 and that state is copied. Whenever tau > 0, times[step + 1] exceeds
    // time, so h below is strictly positive.
    const double tau = time - times[step];
    if (step == last || tau <= 0.0) {
        position = trajectory.positions[step];
        velocity = trajectory.velocities[step];
        acceleration = trajectory.accelerations[step];
        return;
    }
    // assign sets the size, because the output lists may arrive with any size or contents.
    position.assign(dofs, 0.0);
    velocity.assign(dofs, 0.0);
    acceleration.assign(dofs, 0.0);
    const double h = times[step + 1] - times[step];
    // s runs from 0 to 1 across the step, while tau is the time in seconds since the step began.
    const double s = tau / h;
    for (std::size_t joint = 0; joint < dofs; ++joint) {
        const double p0 = trajectory.positions[step][joint];
        const double v0 = trajectory.velocities[step][joint];
        const double a0 = trajectory.accelerations[step][joint];
        const double p1 = trajectory.positions[step + 1][joint];
        const double v1 = trajectory.velocities[step + 1][joint];
        const double a1 = trajectory.accelerations[step + 1][joint];
        // What the cubic, quartic and quintic terms must add at s = 1, each term scaled by h^k.
        const double dp = p1 - p0 - v0 * h - 0.5 * a0 * h * h;
        const double dv = (v1 - v0 - a0 * h) * h;
        const double da = (a1 - a0) * h * h;
        // These are the coefficients of the s^3, s^4 and s^5 terms. Check at s = 1: c3 + c4 + c5 =
        // dp, so position becomes p0 + v0 h + a0 h^2 / 2 + dp = p1. Likewise 3 c3 + 4 c4 + 5 c5 =
        // dv, which brings velocity to v1.
        const double c3 = 10.0 * dp - 4.0 * dv + 0.5 * da;
        const double c4 = -15.0 * dp + 7.0 * dv - da;
        const double c5 = 6.0 * dp - 3.0 * dv + 0.5 * da;
        position[joint] = p0 + v0 * tau + 0.5 * a0 * tau * tau + s * s * s * (c3 + s * (c4 + s * c5));
        // These are derivatives with respect to time rather than s, so each derivative divides by
        // h once more.
        velocity[joint] = v0 + a0 * tau + s * s * (3.0 * c3 + s * (4.0 * c4 + s * 5.0 * c5)) / h;
        acceleration[joint] = a0 + s * (6.0 * c3 + s * (12.0 * c4 + s * 20.0 * c5)) / (h * h);
    }
}

// fmin and fmax return the other argument when one is NaN. A NaN entry therefore wins only when
// every value of that joint is NaN.
double pick_min(double a, double b) { return std::fmin(a, b); }
double pick_max(double a, double b) { return std::fmax(a, b); }

}  // namespace

// There are two passes: the list counts come first, so the per-step loop can safely index all four
// lists.
void Trajectory::check_consistent(const char* operation) const {
    const std::size_t steps = times.size();
    if (positions.size() != steps || velocities.size() != steps || accelerations.size() != steps) {
        fail(operation, "the trajectory has " + std::to_string(steps) + " times but " +
                            std::to_string(positions.size()) + " positions, " + std::to_string(velocities.size()) +
                            " velocities and " + std::to_string(accelerations.size()) + " accelerations");
    }
    for (std::size_t step = 0; step < steps; ++step) {
        if (positions[step].size() != degrees_of_freedom || velocities[step].size() != degrees_of_freedom ||
            accelerations[step].size() != degrees_of_freedom) {
            fail(operation, "step " + std::to_string(step) + " does not have one value per degree of freedom (" +
                                std::to_string(degrees_of_freedom) + ")");
        }
        // Equal consecutive times are allowed; only a decrease is a fault.
        if (step > 0 && times[step] < times[step - 1]) {
            fail(operation, "the times decrease at step " + std::to_string(step));
        }
    }
}

State Trajectory::front() const {
    require_steps(*this, "front");
    return state_at_step(*this, 0);
}

State Trajectory::back() const {
    require_steps(*this, "back");
    return state_at_step(*this, times.size() - 1);
}

void Trajectory::at_time(double time, Config& position, Config& velocity, Config& acceleration) const {
    require_steps(*this, "at_time");
    // A NaN time compares false everywhere in interpolate, lands on step 0 with a NaN tau and
    // would yield NaN states. Infinite times need no check, because they hold the first or last
    // state.
    if (std::isnan(time)) {
        fail("at_time", "the time is not a number");
    }
    interpolate(*this, time, position, velocity, acceleration);
}

// The extremes are taken per joint, so the entries of one result may come from different steps.
Config Trajectory::get_min_position() const { return extreme(*this, positions, "get_min_position", pick_min); }
Config Trajectory::get_max_position() const { return extreme(*this, positions, "get_max_position", pick_max); }
Config Trajectory::get_min_velocity() const { return extreme(*this, velocities, "get_min_velocity", pick_min); }
Config Trajectory::get_max_velocity() const { return extreme(*this, velocities, "get_max_velocity", pick_max); }
Config Trajectory::get_min_acceleration() const {
    return extreme(*this, accelerations, "get_min_acceleration", pick_min);
}
Config Trajectory::get_max_acceleration() const {
    return extreme(*this, accelerations, "get_max_acceleration", pick_max);
}

std::size_t Trajectory::get_step_closest_to(const Config& position) const {
    require_steps(*this, "get_step_closest_to");
    require_size(position, degrees_of_freedom, "get_step_closest_to", "the position");
    // Squared distances are compared, which saves the root. The strict < keeps the earliest of
    // equally close steps, and step 0 stays the answer when every distance is NaN.
    std::size_t closest = 0;
    double closest_distance = std::numeric_limits<double>::infinity();
    for (std::size_t step = 0; step < positions.size(); ++step) {
        double distance = 0.0;
        for (std::size_t joint = 0; joint < degrees_of_freedom; ++joint) {
            const double difference = positions[step][joint] - position[joint];
            distance += difference * difference;
        }
        if (distance < closest_distance) {
            closest = step;
            closest_distance = distance;
        }
    }
    return closest;
}

void Trajectory::update_first_position(const Config& joint_position) {
    require_steps(*this, "update_first_position");
    require_size(joint_position, degrees_of_freedom, "update_first_position", "the joint position");
    // Only the position changes. The first step's velocity and acceleration stay as they were.
    positions.front() = joint_position;
}

// The same path backwards over the same time span: velocities change sign, accelerations do not.
Trajectory Trajectory::reverse() const {
    check_consistent("reverse");
    // id, motion and duration carry over unchanged.
    Trajectory result(degrees_of_freedom);
    result.id = id;
    result.motion = motion;
    result.duration = duration;
    const std::size_t steps = times.size();
    result.times.reserve(steps);
    result.positions.reserve(steps);
    result.velocities.reserve(steps);
    result.accelerations.reserve(steps);
    for (std::size_t i = steps; i-- > 0;) {
        // Times are mirrored within the same span. Example: 0, 1, 3 become 0, 2, 3, and 2, 3, 5
        // become 2, 4, 5.
        result.times.push_back(times.front() + (times.back() - times[i]));
        result.positions.push_back(positions[i]);
        Config velocity = velocities[i];
        for (double& value : velocity) {
            value = -value;
        }
        result.velocities.push_back(std::move(velocity));
        result.accelerations.push_back(accelerations[i]);
    }
    return result;
}

void Trajectory::append(const Trajectory& other) {
    // Appending to itself copies first, because the loop below pushes onto the very lists it
    // reads, and growth could reallocate them mid-read.
    if (&other == this) {
        const Trajectory copy = other;
        append(copy);
        return;
    }
    check_consistent("append");
    other.check_consistent("append");
    if (other.degrees_of_freedom != degrees_of_freedom) {
        fail("append", "the trajectory to append has " + std::to_string(other.degrees_of_freedom) +
                           " degrees of freedom instead of " + std::to_string(degrees_of_freedom));
    }
    // A trajectory that starts at zero repeats the state this one ends in.
    const std::size_t first = (!times.empty() && !other.times.empty() && other.times.front() == 0.0) ? 1 : 0;
    // Appended steps shift by this trajectory's duration, not by its last time. Example: duration
    // 4 and other times 0, 1, 2 append steps at 5 and 6, with step 0 skipped. When this trajectory
    // is empty, the offset is 0 and every step is copied.
    const double offset = times.empty() ? 0.0 : duration;
    for (std::size_t step = first; step < other.times.size(); ++step) {
        times.push_back(offset + other.times[step]);
        positions.push_back(other.positions[step]);
        velocities.push_back(other.velocities[step]);
        accelerations.push_back(other.accelerations[step]);
    }
    duration += other.duration;
}

Trajectory& Trajectory::operator+=(const Trajectory& other) {
    append(other);
    return *this;
}

// The slice starts at time zero.
Trajectory Trajectory::slice(std::size_t start, std::size_t steps) const {
    check_consistent("slice");
    // Written as steps > size - start rather than start + steps > size, so a huge count cannot
    // wrap around. start equal to the size passes only with zero steps.
    if (start > times.size() || steps > times.size() - start) {
        fail("slice", "steps " + std::to_string(start) + " to " + std::to_string(start) + " + " +
                          std::to_string(steps) + " lie outside the trajectory's " + std::to_string(times.size()) +
                          " steps");
    }
    Trajectory result(degrees_of_freedom);
    result.id = id;
    result.motion = motion;
    // An empty slice has no times, and its duration is left as constructed.
    if (steps == 0) {
        return result;
    }
    // Example: slice(1, 3) of times 0, 1, 3, 6 gives times 0, 2, 5 and duration 5.
    const double start_time = times[start];
    for (std::size_t step = start; step < start + steps; ++step) {
        result.times.push_back(times[step] - start_time);
    }
    result.positions.assign(positions.begin() + start, positions.begin() + start + steps);
    result.velocities.assign(velocities.begin() + start, velocities.begin() + start + steps);
    result.accelerations.assign(accelerations.begin() + start, accelerations.begin() + start + steps);
    result.duration = result.times.back();
    return result;
}

// Time runs `speed` times faster: times divide by it, velocities multiply by it and accelerations
// by its square. Keeping the delta time resamples the scaled motion on the trajectory's first
// time step, with a shorter last step where the span does not divide evenly.
Trajectory Trajectory::scale(double speed, bool keep_delta_time) const {
    fail.require_positive("scale", "the speed", speed);
    check_consistent("scale");
    // A tiny speed can overflow the divided times to infinity, for example 10 / 1e-308. That case
    // is refused before anything is built.
    if (!std::isfinite(duration / speed) || (!times.empty() && !std::isfinite(times.back() / speed))) {
        fail("scale", "the scaled times are too large");
    }
    Trajectory result(degrees_of_freedom);
    result.id = id;
    result.motion = motion;
    result.duration = duration / speed;

    double delta_time = 0.0;
    // This is the first nonzero interval between steps. It stays 0 with fewer than two steps or
    // when all times are equal, and that case falls back to the plain scaling below.
    for (std::size_t step = 1; step < times.size() && delta_time <= 0.0; ++step) {
        delta_time = times[step] - times[step - 1];
    }
    // The lambda takes its lists by value, so it can scale them in place and move them into the
    // result. `time` is in unscaled seconds and is divided here.
    const auto add_state = [&](double time, Config position, Config velocity, Config acceleration) {
        for (std::size_t joint = 0; joint < degrees_of_freedom; ++joint) {
            velocity[joint] *= speed;
            acceleration[joint] *= speed * speed;
        }
        result.times.push_back(time / speed);
        result.positions.push_back(std::move(position));
        result.velocities.push_back(std::move(velocity));
        result.accelerations.push_back(std::move(acceleration));
    };

    // Without resampling, every step keeps its state; only its time is divided and its derivatives
    // are scaled.
    if (!keep_delta_time || delta_time <= 0.0) {
        for (std::size_t step = 0; step < times.size(); ++step) {
            add_state(times[step], positions[step], velocities[step], accelerations[step]);
        }
        return result;
    }

    // Example: times 0 to 10 with a first interval of 0.5 at speed 2 give start 0, end 5 and 10
    // intervals. That yields interpolated samples at 0, 0.5, ..., 4.5 and then the last state at
    // 5. An end of 5.2 would give 11 intervals, with a last step of 0.2.
    const double start = times.front() / speed;
    const double end = times.back() / speed;
    // A last step shorter than a rounding error would only repeat the end state.
    const double intervals = std::ceil((end - start) / delta_time * (1.0 - 1e-12));
    // Written with ! so that an infinite count, for example from a tiny first interval, is refused
    // too.
    if (!(intervals + 1.0 <= static_cast<double>(max_scaled_steps))) {
        fail("scale", "the scaled trajectory would have more than " + std::to_string(max_scaled_steps) + " steps");
    }
    const auto count = static_cast<std::size_t>(intervals);
    result.times.reserve(count + 1);
    result.positions.reserve(count + 1);
    result.velocities.reserve(count + 1);
    result.accelerations.reserve(count + 1);
    Config position, velocity, acceleration;
    for (std::size_t k = 0; k < count; ++k) {
        const double scaled_time = start + static_cast<double>(k) * delta_time;
        // interpolate works in the original time, so the scaled sample time is multiplied back by
        // speed, and add_state divides it again.
        interpolate(*this, scaled_time * speed, position, velocity, acceleration);
        add_state(scaled_time * speed, position, velocity, acceleration);
    }
    // The exact last state closes the resampled trajectory, at times.back() / speed.
    add_state(times.back(), positions.back(), velocities.back(), accelerations.back());
    return result;
}

// Greedy: from each waypoint, reach far along the trajectory with a straight line in joint space
// that stays within max_distance of every step it passes, per degree of freedom. Steps are placed
// on the line by their share of the path length between its ends, so a straight path needs no
// intermediate waypoint however its speed changes.
std::vector<Config> Trajectory::filter_path(const Config& max_distance) const {
    check_consistent("filter_path");
    require_size(max_distance, degrees_of_freedom, "filter_path", "max_distance");
    // The !(>= 0) form also rejects NaN limits.
    for (double limit : max_distance) {
        if (!(limit >= 0.0)) {
            fail("filter_path", "every maximum distance must be a number of at least zero");
        }
    }
    std::vector<Config> waypoints;
    // With no steps there are no waypoints, which PathCommand::from_trajectory reports as a
    // trajectory with no steps.
    if (positions.empty()) {
        return waypoints;
    }
    // path_length[k] is the cumulative Euclidean joint-space length up to step k. Example:
    // positions [0], [3], [7] give 0, 3, 7.
    std::vector<double> path_length(positions.size(), 0.0);
    for (std::size_t step = 1; step < positions.size(); ++step) {
        double squared = 0.0;
        for (std::size_t joint = 0; joint < degrees_of_freedom; ++joint) {
            const double difference = positions[step][joint] - positions[step - 1][joint];
            squared += difference * difference;
        }
        path_length[step] = path_length[step - 1] + std::sqrt(squared);
    }
    const auto line_fits = [&](std::size_t from, std::size_t to) {
        const double span = path_length[to] - path_length[from];
        for (std::size_t step = from + 1; step < to; ++step) {
            // Each step is compared with the point at its share of the length. Example: from [0]
            // to [10] with a step at share 0.3 puts the line at [3], so a step at [4] strays 1. A
            // zero span means all positions between are equal, and share 0 compares them with the
            // start.
            const double share = span > 0.0 ? (path_length[step] - path_length[from]) / span : 0.0;
            for (std::size_t joint = 0; joint < degrees_of_freedom; ++joint) {
                const double on_line = positions[from][joint] + share * (positions[to][joint] - positions[from][joint]);
                // The !(<=) form makes a NaN deviation count as a misfit.
                if (!(std::abs(on_line - positions[step][joint]) <= max_distance[joint])) {
                    return false;
                }
            }
        }
        return true;
    };

    const std::size_t last = positions.size() - 1;
    waypoints.push_back(positions.front());
    std::size_t from = 0;
    while (from < last) {
        // The next step always fits. Reach further by doubling, then bisect between the farthest
        // step that fit and the first that did not: every waypoint is checked against every
        // step it passes, and a long straight stretch costs O(n log n) rather than O(n^2).
        std::size_t fits = from + 1;
        // `fails` starts one past the last step, which does not exist, so neither loop ever tests
        // it.
        std::size_t fails = last + 1;
        // The reach doubles as 2, 4, 8 and so on. Example: from 0 with last 20, the candidates are
        // 2, 4, 8, 16 and 20.
        for (std::size_t reach = 2; fits < last; reach *= 2) {
            const std::size_t candidate = std::min(from + reach, last);
            if (!line_fits(from, candidate)) {
                fails = candidate;
                break;
            }
            fits = candidate;
        }
        while (fails - fits > 1) {
            const std::size_t middle = fits + (fails - fits) / 2;
            (line_fits(from, middle) ? fits : fails) = middle;
        }
        waypoints.push_back(positions[fits]);
        // `from` grows by at least one each round and `fits` never passes `last`, so the loop ends
        // with the last position as the final waypoint.
        from = fits;
    }
    return waypoints;
}

}  // namespace kestro
