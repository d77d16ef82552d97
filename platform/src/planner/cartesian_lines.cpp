#include "planner/cartesian_lines.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/joint_space.hpp"
#include "kestro/core/error.hpp"
#include "kestro/robots/robots.hpp"
#include "planner/failures.hpp"

namespace kestro::planning {

Expected<std::vector<Config>> cartesian_line(const RobotArm& arm, const Frame& from, const Frame& to,
                                             const Config& first, double max_step, double max_jump) {
    const double span = std::max(from.translational_distance(to), from.angular_distance(to));
    const std::size_t steps = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(span / max_step)));
    std::vector<Config> line{first};
    for (std::size_t k = 1; k <= steps; ++k) {
        const Frame pose = from.interpolate(static_cast<double>(k) / static_cast<double>(steps), to);
        auto q = arm.inverse_kinematics(pose, line.back());
        if (!q) {
            return failure(PlanningError::InverseKinematics,
                           "a pose on the linear section has no inverse-kinematics "
                           "solution within the joint limits");
        }
        if (engine::max_joint_distance(*q, line.back()) > max_jump) {
            return failure(PlanningError::InverseKinematics,
                           "the joints would jump on the linear section (a singularity or the joint limits)");
        }
        line.push_back(std::move(*q));
    }
    return line;
}

}  // namespace kestro::planning
