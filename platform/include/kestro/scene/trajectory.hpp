#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace kestro {

// One value per degree of freedom.
using Config = std::vector<double>;

// The kinematic state of a robot at one time step of a trajectory.
struct State {
    double time = 0.0;  // unscaled, in s
    Config position;
    Config velocity;
    Config acceleration;
};

// Time-stamped joint positions, velocities and accelerations of one planned motion.
//
// The fields are public and may disagree with each other (a restored pickle or a hand-written
// JSON document can make them so). Every operation that reads steps checks them first and
// throws KestroError rather than read out of range.
class Trajectory {
public:
    explicit Trajectory(std::size_t degrees_of_freedom = 0) : degrees_of_freedom(degrees_of_freedom) {}

    std::string id;
    std::string motion;
    std::size_t degrees_of_freedom;
    double duration = 0.0;
    std::vector<double> times;
    std::vector<Config> positions;
    std::vector<Config> velocities;
    std::vector<Config> accelerations;

    static Trajectory from_json(const std::string& json);
    static Trajectory from_json_file(const std::filesystem::path& file);
    std::string to_json() const;
    void to_json_file(const std::filesystem::path& file) const;
    std::string as_table() const;

    State front() const;
    State back() const;
    // Writes the interpolated state into the three vectors, resized to the degrees of freedom.
    void at_time(double time, Config& position, Config& velocity, Config& acceleration) const;

    Config get_min_position() const;
    Config get_max_position() const;
    Config get_min_velocity() const;
    Config get_max_velocity() const;
    Config get_min_acceleration() const;
    Config get_max_acceleration() const;

    std::size_t get_step_closest_to(const Config& position) const;
    void update_first_position(const Config& joint_position);

    Trajectory reverse() const;
    void append(const Trajectory& other);
    Trajectory& operator+=(const Trajectory& other);
    Trajectory slice(std::size_t start, std::size_t steps) const;
    Trajectory scale(double speed, bool keep_delta_time = true) const;
    std::vector<Config> filter_path(const Config& max_distance) const;

    std::size_t size() const { return times.size(); }

    // The most steps that scale() produces; a slower speed that would need more is refused.
    static constexpr std::size_t max_scaled_steps = 1'000'000;

    // Throws KestroError naming `operation` unless the step lists agree in length, every row
    // has one value per degree of freedom and the times never decrease.
    void check_consistent(const char* operation) const;
};

}  // namespace kestro
