#include "environment/collision_model.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <fcl/narrowphase/distance.h>

#include "kinematics/chain_motion.hpp"

namespace kestro {

using namespace collision;

namespace {

bool boxes_within(const fcl::AABBd& a, const fcl::AABBd& b, double margin) {
    for (int k = 0; k < 3; ++k) {
        if (a.min_[k] - margin > b.max_[k] || b.min_[k] - margin > a.max_[k]) return false;
    }
    return true;
}

// Two pieces of robots closer than the pair's margin (their own margins added), touching included.
// Inlined always: it is the innermost test of every query.
[[gnu::always_inline]] inline bool pair_too_close(const MarginObject& a, const MarginObject& b, double margin) {
    const double m = margin + a.margin + b.margin + contact_tolerance;
    return boxes_within(a.getAABB(), b.getAABB(), m) && too_close(&a, &b, m - contact_tolerance);
}

}  // namespace

namespace {

struct CollideData {
    const MarginObject* query;
    double margin;  // the environment's plus the query piece's
    bool hit = false;
};

bool collide_callback(fcl::CollisionObjectd* a, fcl::CollisionObjectd* b, void* data) {
    auto* d = static_cast<CollideData*>(data);
    const auto* other = static_cast<const MarginObject*>(a == d->query ? b : a);
    if (too_close(d->query, other, d->margin + other->margin)) d->hit = true;
    return d->hit;
}

}  // namespace

template <typename Visit>
bool CollisionModel::visit_pairs(const RobotSnapshot& robot, const Placed& placed,
                                 std::span<const RobotPosition> others, double environment_margin, Visit&& visit,
                                 OtherPiece* stopped) const {
    // The robot against itself. The environment's margin keeps it clear of what it does not
    // know exactly; its own links it knows, so only their obstacles' own margins count here.
    for (std::size_t a = 0; a < robot.arms.size(); ++a) {
        const std::size_t first = placed.first[a];
        for (const auto& [i, j] : robot.arms[a].self_pairs) {
            if (visit(placed.objects[first + i], placed.objects[first + j], 0.0)) return true;
        }
    }
    for (const auto& [i, j] : robot.cross_pairs) {
        if (visit(placed.objects[i], placed.objects[j], 0.0)) return true;
    }
    // Against the other robots, where the query places them or else where they stand.
    thread_local Placed moved;
    for (const auto& [other, held] : robots_) {
        const RobotSnapshot& snapshot = *held;
        if (&snapshot == &robot) continue;
        const RobotPosition* given = nullptr;
        for (const RobotPosition& position : others) {
            if (position.robot.get() == other) given = &position;
        }
        const MarginObject* objects = nullptr;
        const std::size_t* links = nullptr;
        std::size_t count = 0;
        std::vector<const MarginObject*> stored;
        if (given != nullptr) {
            place(snapshot, given->joint_position, moved, "check_collision");
            objects = moved.objects.data();
            links = moved.links.data();
            count = moved.objects.size();
        }
        const auto stop = [&](std::size_t piece) {
            if (stopped != nullptr) *stopped = {other, piece};
            return true;
        };
        for (std::size_t i = 0; i < placed.objects.size(); ++i) {
            if (given != nullptr) {
                for (std::size_t j = 0; j < count; ++j) {
                    if (placed.links[i] == 0 && links[j] == 0) continue;
                    if (visit(placed.objects[i], objects[j], environment_margin)) return stop(j);
                }
            } else {
                for (std::size_t j = 0; j < snapshot.placed.size(); ++j) {
                    if (placed.links[i] == 0 && snapshot.placed_links[j] == 0) continue;
                    if (visit(placed.objects[i], *snapshot.placed[j], environment_margin)) return stop(j);
                }
            }
        }
    }
    return false;
}

inline const RobotSnapshot& CollisionModel::queried(const Robot* robot_handle, std::span<const RobotPosition> others,
                                                    const char* operation) const {
    for (const RobotPosition& position : others) {
        if (!position.robot) fail(operation, "a robot position has no robot");
        this->robot(position.robot.get(), operation);
    }
    return this->robot(robot_handle, operation);
}

bool CollisionModel::in_collision(const Robot* robot_handle, const std::vector<double>& joint_position,
                                  std::span<const RobotPosition> others, double environment_margin,
                                  const char* operation) const {
    const RobotSnapshot& robot = queried(robot_handle, others, operation);
    thread_local Placed placed;
    place(robot, joint_position, placed, operation);
    // The static scene; the base links stand still, so a contact there says nothing of a motion.
    for (std::size_t i = 0; i < placed.objects.size(); ++i) {
        if (placed.links[i] == 0) continue;
        const MarginObject& query = placed.objects[i];
        const double margin = environment_margin + query.margin;
        if (fixed_.any_within(query.getAABB(), margin + contact_tolerance, [&](const MarginObject& other) {
                return too_close(&query, &other, margin + other.margin);
            })) {
            return true;
        }
        if (point_sets_.any_within(query.getAABB(), margin + contact_tolerance, [&](const ObstacleSnapshot& set) {
                return set.points->any_within(query, margin + set.margin);
            })) {
            return true;
        }
    }
    return visit_pairs(robot, placed, others, environment_margin,
                       [](const MarginObject& a, const MarginObject& b, double margin) {
                           return pair_too_close(a, b, margin);
                       });
}

std::optional<CollisionPair> CollisionModel::colliding_pair(const Robot* robot_handle,
                                                            const std::vector<double>& joint_position,
                                                            std::span<const RobotPosition> others,
                                                            double environment_margin, double slack,
                                                            const char* operation) const {
    if (!(slack >= 0.0) || !std::isfinite(slack)) fail(operation, "the slack is " + text::number(slack));
    const RobotSnapshot& robot = queried(robot_handle, others, operation);
    Placed placed;
    place(robot, joint_position, placed, operation);
    const auto name = [&](const RobotSnapshot& owner, std::size_t index) -> const std::string& {
        for (const ArmSnapshot& arm : owner.arms) {
            if (index < arm.piece_names.size()) return arm.piece_names[index];
            index -= arm.piece_names.size();
        }
        fail(operation, "a placed piece has no snapshot");
    };
    const auto own = [&](const MarginObject& object) {
        return name(robot, static_cast<std::size_t>(&object - placed.objects.data()));
    };
    // The static scene, every obstacle in turn: naming needs the obstacle, which the broad phase
    // does not keep.
    for (std::size_t i = 0; i < placed.objects.size(); ++i) {
        if (placed.links[i] == 0) continue;
        const MarginObject& query = placed.objects[i];
        const double margin = environment_margin + query.margin + slack;
        const auto near = [&](const auto& other) { return too_close(&query, other.get(), margin + other->margin); };
        const auto* touched = obstacles_.find_if([&](const std::shared_ptr<const ObstacleSnapshot>& obstacle) {
            return std::any_of(obstacle->objects.begin(), obstacle->objects.end(), near) ||
                   (obstacle->points && obstacle->points->any_within(query, margin + obstacle->margin));
        });
        if (touched != nullptr) return CollisionPair{own(query), (*touched)->name};
    }
    const MarginObject* first = nullptr;
    const MarginObject* second = nullptr;
    OtherPiece stopped;
    const bool hit = visit_pairs(
        robot, placed, others, environment_margin,
        [&](const MarginObject& a, const MarginObject& b, double margin) {
            if (!pair_too_close(a, b, margin + slack)) return false;
            first = &a;
            second = &b;
            return true;
        },
        &stopped);
    if (!hit) return std::nullopt;
    if (stopped.robot == nullptr) return CollisionPair{own(*first), own(*second)};
    return CollisionPair{own(*first), name(this->robot(stopped.robot, operation), stopped.piece)};
}

// Inlined: a call per link piece showed in the cost of a certified step.
[[gnu::always_inline]] inline void CollisionModel::nearest_obstacle(const MarginObject& query, double margin, double& gap) const {
    fixed_.nearest(query.getAABB(), margin, gap, [&](const MarginObject& other) {
        return distance_between(&query, &other) - margin - other.margin;
    });
    point_sets_.nearest(query.getAABB(), margin, gap, [&](const ObstacleSnapshot& set) {
        double lowered = gap;
        set.points->nearest(query, margin + set.margin, lowered);
        return lowered;
    });
}

double CollisionModel::clearance(const Robot* robot_handle, const std::vector<double>& joint_position,
                                 double environment_margin) const {
    const RobotSnapshot& robot = this->robot(robot_handle, "clearance");
    Placed placed;
    place(robot, joint_position, placed, "clearance");
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < placed.objects.size(); ++i) {
        if (placed.links[i] == 0) continue;
        const MarginObject& query = placed.objects[i];
        const double margin = environment_margin + query.margin;
        double gap = std::numeric_limits<double>::infinity();
        nearest_obstacle(query, margin, gap);
        best = std::min(best, gap);
    }
    visit_pairs(robot, placed, {}, environment_margin,
                [&](const MarginObject& a, const MarginObject& b, double margin) {
                    best = std::min(best, distance_between(&a, &b) - margin - a.margin - b.margin);
                    return false;
                });
    return best;
}

namespace {

// Whether two boxes lie more than `gap` apart: then what they hold does too.
bool boxes_apart(const fcl::AABBd& a, const fcl::AABBd& b, double gap) {
    double sum = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double d = std::max({0.0, a.min_[k] - b.max_[k], b.min_[k] - a.max_[k]});
        sum += d * d;
    }
    return sum >= gap * gap;
}

// How far the piece's points can move over `step` through the arm's joints from each joint on:
// `out[d]` for the joints from d, `out[0]` for all of them.
void swept(const ArmSnapshot::LinkPiece& piece, const std::vector<double>& step, std::size_t offset, double* out) {
    const std::size_t dof = piece.reach.size();
    out[dof] = 0.0;
    for (std::size_t d = dof; d-- > 0;) {
        const double move =
            step[offset + d] != 0.0 && piece.reach[d] != 0.0 ? piece.reach[d] * std::abs(step[offset + d]) : 0.0;
        out[d] = out[d + 1] + move;
    }
}

}  // namespace

bool CollisionModel::bounds_motion(const Robot* robot_handle) const {
    for (const ArmSnapshot& arm : robot(robot_handle, "bounds_motion").arms) {
        for (const auto& piece : arm.pieces) {
            for (double r : piece.reach) {
                if (!std::isfinite(r)) return false;
            }
        }
    }
    return true;
}

double CollisionModel::free_fraction(const Robot* robot_handle, const std::vector<double>& joint_position,
                                     const std::vector<double>& step, double environment_margin,
                                     double tolerance) const {
    const RobotSnapshot& robot = this->robot(robot_handle, "free_fraction");
    if (step.size() != robot.dof) {
        fail("free_fraction", "the step has " + std::to_string(step.size()) + " values, the robot has " +
                                  std::to_string(robot.dof) + " degrees of freedom");
    }
    for (double value : step) {
        if (!std::isfinite(value)) fail("free_fraction", "a value of the step is " + text::number(value));
    }
    thread_local Placed placed;
    place(robot, joint_position, placed, "free_fraction");
    // Per object: its arm, its piece and how far it can move over the step through the joints
    // from each of its arm's joints on (the first of them: in the world).
    struct Mover {
        const ArmSnapshot* arm;
        const ArmSnapshot::LinkPiece* piece;
        const double* swept;
        double sweep;
    };
    thread_local std::vector<Mover> movers;
    thread_local std::vector<double> sums;
    movers.clear();
    std::size_t count = 0;
    for (const ArmSnapshot& arm : robot.arms) count += arm.pieces.size() * (arm.dof + 1);
    sums.resize(count);
    std::size_t offset = 0, next = 0;
    for (const ArmSnapshot& arm : robot.arms) {
        for (const auto& piece : arm.pieces) {
            double* out = sums.data() + next;
            swept(piece, step, offset, out);
            movers.push_back({&arm, &piece, out, out[0]});
            next += arm.dof + 1;
        }
        offset += arm.dof;
    }
    // A pair `gap` apart (beyond its margins) that the step brings at most `bound` closer stays
    // clear for gap - tolerance over bound of the step. Only fractions below 1 matter; every pair,
    // moved or not, must be clear at the start.
    double fraction = 1.0;
    const auto limit = [&](double gap, double bound) {
        if (!(gap > tolerance)) fraction = 0.0;
        else if (bound > 0.0) fraction = std::min(fraction, (gap - tolerance) / bound);
        return fraction == 0.0;
    };
    // The far end of an arm first: its pieces sweep farthest, so the fraction they leave prunes
    // the obstacles of the rest.
    for (std::size_t i = placed.objects.size(); i-- > 0;) {
        if (placed.links[i] == 0) continue;
        const MarginObject& query = placed.objects[i];
        const double margin = environment_margin + query.margin;
        // Obstacles farther than what the current fraction needs are pruned by their boxes.
        const double wanted = tolerance + fraction * movers[i].sweep;
        double gap = wanted;
        nearest_obstacle(query, margin, gap);
        if (gap < wanted && limit(gap, movers[i].sweep)) return 0.0;
    }
    const MarginObject* const first = placed.objects.data();
    const MarginObject* const end = first + placed.objects.size();
    visit_pairs(robot, placed, {}, environment_margin,
                [&](const MarginObject& a, const MarginObject& b, double margin) {
                    const Mover& ma = movers[static_cast<std::size_t>(&a - first)];
                    double bound = ma.sweep;
                    if (&b >= first && &b < end) {
                        const Mover& mb = movers[static_cast<std::size_t>(&b - first)];
                        if (ma.arm == mb.arm) {
                            // Links of one arm: seen from the lower link, only the joints between them move
                            // the higher one.
                            const Mover& higher = ma.piece->link < mb.piece->link ? mb : ma;
                            bound = higher.swept[ma.arm->dofs_before[std::min(ma.piece->link, mb.piece->link)]];
                        } else {
                            bound += mb.sweep;
                        }
                    }
                    const double margins = margin + a.margin + b.margin;
                    // The boxes' distance is a lower bound: a pair they keep far enough apart needs no query.
                    if (boxes_apart(a.getAABB(), b.getAABB(), margins + tolerance + fraction * bound)) return false;
                    return limit(distance_between(&a, &b, margins + tolerance + fraction * bound) - margins, bound);
                });
    return fraction;
}

std::vector<bool> CollisionModel::points_inside(const std::vector<Eigen::Vector3d>& points, const Obstacle& obstacle,
                                                const Frame& at, const char* operation) {
    if (!(obstacle.safety_margin >= 0.0f) || !std::isfinite(obstacle.safety_margin)) {
        fail(operation, "the safety margin of the carving obstacle is " + text::number(obstacle.safety_margin) +
                            ", not finite and at least zero");
    }
    MeshCache meshes;
    std::vector<std::unique_ptr<MarginObject>> objects;
    const Eigen::Isometry3d origin(at.matrix());
    for (Piece& piece : make_pieces(obstacle.collision, meshes, obstacle_label(obstacle), operation)) {
        objects.push_back(std::make_unique<MarginObject>(piece.geometry, origin * piece.offset, 0.0));
    }
    std::vector<bool> inside(points.size(), false);
    if (objects.empty()) return inside;
    fcl::DynamicAABBTreeCollisionManagerd manager;
    std::vector<fcl::CollisionObjectd*> raw;
    for (auto& object : objects) raw.push_back(object.get());
    manager.registerObjects(raw);
    manager.setup();
    const Geometry point = prepared(std::make_shared<fcl::Sphered>(0.0));
    for (std::size_t i = 0; i < points.size(); ++i) {
        Eigen::Isometry3d at = Eigen::Isometry3d::Identity();
        at.translation() = points[i];
        MarginObject query(point, at, 0.0);
        query.grow(obstacle.safety_margin + contact_tolerance);
        CollideData data{&query, obstacle.safety_margin};
        manager.collide(&query, &data, collide_callback);
        inside[i] = data.hit;
    }
    return inside;
}

}  // namespace kestro
