/*
 * Builds and updates the shared, read-only snapshots a collision model keeps for obstacles and
 * robots. set_obstacle and remove_obstacle turn an obstacle into placed pieces or a point set and
 * register them in the fixed_ and point_sets_ indexes. set_robot flattens each arm of a robot into
 * joints, limits and link pieces with per-joint reach bounds. place and set_joint_position put
 * those pieces into the world for a joint position. Each change builds new shared const snapshots
 * or a copied model and swaps them in, so copies of the model taken earlier keep reading the old
 * state; set_robot must run for a robot before robot, place or set_joint_position can use it.
 */
#include "environment/collision_model.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include <fcl/geometry/shape/capsule.h>

#include "environment/pose_checks.hpp"
#include "kestro/core/error.hpp"
#include "kestro/robots/robots.hpp"
#include "kinematics/chain_motion.hpp"
#include "robots/describe.hpp"

namespace kestro {

using namespace collision;

namespace {

// Joins one vector field of every arm, arm after arm, into one list laid out like a robot's joint
// position: arms with min_position {a, b} and {c} give {a, b, c}.
std::vector<double> concatenated(const std::vector<ArmSnapshot>& arms, std::vector<double> ArmSnapshot::*field) {
    std::vector<double> values;
    for (const ArmSnapshot& arm : arms) values.insert(values.end(), (arm.*field).begin(), (arm.*field).end());
    return values;
}

}  // namespace

CollisionModel::CollisionModel() = default;
CollisionModel::~CollisionModel() = default;

// Validates the obstacle's pose and margin, builds its pieces in world coordinates, then replaces
// any earlier snapshot of the same obstacle; returns the rigid origin it checked.
Frame CollisionModel::set_obstacle(const std::shared_ptr<Obstacle>& obstacle, const char* operation) {
    const Frame rigid = rigid_origin(*obstacle, operation);
    ObstacleSnapshot snapshot;
    // The negated comparison rejects NaN as well as negative margins; isfinite then rejects
    // infinity.
    if (!(obstacle->safety_margin >= 0.0f) || !std::isfinite(obstacle->safety_margin)) {
        fail(operation, "the safety margin of the obstacle '" + obstacle->name + "' is " +
                            text::number(obstacle->safety_margin) + ", not finite and at least zero");
    }
    snapshot.margin = obstacle->safety_margin;
    snapshot.name = obstacle_name(*obstacle);
    std::vector<Eigen::Vector3d> points;
    double radius = 0.0;
    const Eigen::Isometry3d origin(rigid.matrix());
    const std::string label = obstacle_label(*obstacle);
    // When point_set_points accepts the geometry, its points arrive in the obstacle's own frame
    // and are moved into the world by origin; an empty result stores no point set. Otherwise each
    // piece from make_pieces is placed at origin times its own offset.
    if (obstacle->for_collision && point_set_points(obstacle->collision, points, radius, label, operation)) {
        for (Eigen::Vector3d& p : points) p = origin * p;
        if (!points.empty()) snapshot.points = std::make_unique<PointSet>(std::move(points), radius);
    } else if (obstacle->for_collision) {
        for (Piece& piece : make_pieces(obstacle->collision, *meshes_, label, operation)) {
            snapshot.objects.push_back(
                std::make_unique<MarginObject>(piece.geometry, origin * piece.offset, snapshot.margin));
        }
    }
    // Keeps the piece count of the fixed index below 2^32 - 1; fixed_.size() here still counts the
    // pieces of any earlier version of this obstacle, which are removed only afterwards.
    if (fixed_.size() + snapshot.objects.size() >= 0xffffffffu) fail(operation, "more than 2^32 obstacle pieces");
    // Changed on copies and swapped in at the end, so that a throw leaves the model whole.
    CollisionModel next(*this);
    // Drops the earlier version, if any, from the copy before the new pieces go in, so an obstacle
    // set twice holds only its latest pieces.
    next.remove_obstacle(obstacle.get());
    // The index entries hold raw pointers into this snapshot's objects and into the snapshot
    // itself; they stay valid because obstacles_ keeps the snapshot alive for as long as those
    // entries exist.
    auto stored = std::make_shared<const ObstacleSnapshot>(std::move(snapshot));
    for (const auto& object : stored->objects) next.fixed_.insert(object.get(), object->getAABB(), object->margin);
    if (stored->points) next.point_sets_.insert(stored.get(), stored->points->bounds(), stored->margin);
    next.obstacles_.set(obstacle.get(), std::move(stored));
    *this = std::move(next);
    return rigid;
}

// Unknown obstacles are ignored. gone keeps the snapshot alive while its pieces are erased from
// the copy, and each erase is given the same box its insert used.
void CollisionModel::remove_obstacle(const Obstacle* obstacle) {
    const auto* held = obstacles_.find(obstacle);
    if (held == nullptr) return;
    const std::shared_ptr<const ObstacleSnapshot> gone = *held;
    CollisionModel next(*this);
    for (const auto& object : gone->objects) next.fixed_.erase(object.get(), object->getAABB());
    if (gone->points) next.point_sets_.erase(gone.get(), gone->points->bounds());
    next.obstacles_.erase(obstacle);
    *this = std::move(next);
}

namespace {

// A point of a piece on link L lies within its bounding sphere (centre c, radius r, in link L's
// frame); link m + 1's origin lies on joint m's axis. From there the way to the point runs through
// the origins of links m + 2 .. L: its distance to the axis is at most the first hop's part normal
// to the axis plus the lengths of the other hops and r, whatever the joint values.
void set_reach(ArmSnapshot& arm) {
    // dof_of maps each moving joint to its index among the degrees of freedom, and dofs_before[m]
    // counts moving joints before joint m: joints Revolute, Fixed, Prismatic give dof_of {0, 1, 1}
    // and dofs_before {0, 1, 1, 2}. The entry of a fixed joint is not read below.
    std::vector<std::size_t> dof_of(arm.joints.size());
    arm.dofs_before.assign(arm.joints.size() + 1, 0);
    for (std::size_t m = 0, d = 0; m < arm.joints.size(); ++m) {
        dof_of[m] = arm.joints[m].type == JointType::Fixed ? d : d++;
        arm.dofs_before[m + 1] = d;
    }
    // Walks from the piece's link back to the base, keeping first, the next hop toward the piece,
    // and rest, the length still to add beyond it. Example with two z-axis revolute joints: a
    // piece on link 2 with centre (0.3, 0, 0.1) and radius 0.05, and joint 1's origin at (0.4, 0,
    // 0), gets reach[1] = 0.3 + 0.05 = 0.35. Then rest = 0.05 + 0.316 = 0.366 and reach[0] = 0.4 +
    // 0.366 = 0.766.
    for (ArmSnapshot::LinkPiece& piece : arm.pieces) {
        piece.reach.assign(arm.dof, 0.0);
        Eigen::Vector3d first = piece.offset * piece.geometry->aabb_center;  // in link m + 1's frame
        double rest = piece.geometry->aabb_radius;
        // A piece on the base link 0 has no joints to walk and keeps an all-zero reach; a link
        // index past the chain is capped at its last joint.
        for (std::size_t m = std::min(piece.link, arm.joints.size()); m-- > 0;) {
            const ChainJoint& joint = arm.joints[m];
            if (joint.type == JointType::Prismatic) {
                const std::size_t d = dof_of[m];
                // A prismatic joint moves the piece by its axis length per unit of travel. The
                // largest travel its limits allow is added to rest for the joints nearer the base,
                // and an infinite limit makes rest infinite.
                piece.reach[d] = joint.axis.norm();
                rest += joint.axis.norm() * std::max(std::abs(arm.min_position[d]), std::abs(arm.max_position[d]));
            } else if (joint.type != JointType::Fixed) {
                const Eigen::Vector3d axis = joint.axis.normalized();
                // The axis is normalized here so the projection removes the whole along-axis
                // component even when the stored axis is not unit length.
                piece.reach[dof_of[m]] = (first - first.dot(axis) * axis).norm() + rest;
            }
            // The hop just used joins the far part, and the next hop is joint m's origin offset,
            // expressed in the frame of the link that joint m - 1 moves.
            rest += first.norm();
            first = joint.origin.translation();
        }
    }
}

}  // namespace

void CollisionModel::set_robot(const std::shared_ptr<Robot>& robot, const char* operation) {
    RobotSnapshot snapshot;
    // Numbers each snapshot from a process-wide counter starting at 1, so place can tell whether a
    // Placed was built for this very snapshot.
    static std::atomic<std::uint64_t> generations{1};
    snapshot.generation = generations.fetch_add(1);
    // Every sub-robot must be an arm; a robot that yields none produces a snapshot with no arms
    // and zero degrees of freedom.
    for (auto sub = robot->next_sub_robot(nullptr); sub; sub = robot->next_sub_robot(sub)) {
        const auto* arm = dynamic_cast<const RobotArm*>(sub.get());
        if (arm == nullptr) fail(operation, describe(*robot) + " is made of a robot that is not an arm");
        ArmSnapshot a;
        KinematicChain scratch;
        // kinematic_chain is handed scratch and may return a reference into it, so scratch lives
        // as long as chain is used.
        const KinematicChain& chain = arm->kinematic_chain(scratch);
        RigidArm frames = rigid_arm(*arm, *robot, chain, operation);
        a.base = frames.base;
        a.joints = std::move(frames.joints);
        a.dof = chain.degrees_of_freedom();
        a.min_position = arm->min_position;
        a.max_position = arm->max_position;
        // Limits shorter than the degrees of freedom are padded with infinite bounds and longer
        // ones are cut, so every arm has exactly dof entries.
        a.min_position.resize(a.dof, -std::numeric_limits<double>::infinity());
        a.max_position.resize(a.dof, std::numeric_limits<double>::infinity());
        for (std::size_t j = 0; j < a.dof; ++j) {
            // Searches clamp into these bounds, which needs them in order.
            if (!(a.min_position[j] <= a.max_position[j])) {
                fail(operation, "joint " + std::to_string(j) + " of " + describe(*robot) +
                                    " has a minimum position above its maximum (or NaN)");
            }
        }
        a.default_position = arm->default_position;
        // A default position of the wrong length is replaced by all zeros rather than refused.
        if (a.default_position.size() != a.dof) a.default_position.assign(a.dof, 0.0);
        // The chain has joints.size() + 1 links, numbered 0 to last; tools are mounted on the last
        // one.
        const std::size_t last = a.joints.size();
        const std::string owner = arm_owner_name(*robot, *arm);
        const auto add = [&](const Obstacle& obstacle, std::size_t link, const Eigen::Isometry3d& mount,
                             const std::string& role, const std::string& name) {
            // The origin is checked even for obstacles that take no part in collisions, and before
            // the margin.
            const Frame rigid = rigid_origin(obstacle, operation, role + " of " + describe(*arm));
            if (!obstacle.for_collision) return;
            if (!(obstacle.safety_margin >= 0.0f) || !std::isfinite(obstacle.safety_margin)) {
                fail(operation, "the safety margin of a link obstacle of " + describe(*robot) + " is " +
                                    text::number(obstacle.safety_margin) + ", not finite and at least zero");
            }
            // mount places the obstacle on the link: identity for link obstacles, the flange or
            // the TCP for tools. Each piece's offset is relative to the link frame.
            const Eigen::Isometry3d origin = mount * Eigen::Isometry3d(rigid.matrix());
            for (Piece& piece : make_pieces(obstacle.collision, *meshes_, name, operation)) {
                // pieces and piece_names grow together, so index i of one names index i of the
                // other; reach is left empty for set_reach.
                a.pieces.push_back({link, piece.geometry, origin * piece.offset, obstacle.safety_margin, {}});
                a.piece_names.push_back(name);
            }
        };
        const auto add_link = [&](const Obstacle& obstacle, std::size_t link) {
            add(obstacle, link, Eigen::Isometry3d::Identity(), "link " + std::to_string(link),
                link_piece_name(link, obstacle, owner));
        };
        // Obstacles listed for links past the last one are skipped, here and for the extra
        // obstacles of a custom robot.
        for (std::size_t link = 0; link < arm->link_obstacles.size() && link <= last; ++link) {
            add_link(arm->link_obstacles[link], link);
        }
        if (const auto* custom = dynamic_cast<const robots::CustomRobot*>(arm)) {
            for (const auto& [link, obstacle] : custom->extra_link_obstacles) {
                if (link <= last) add_link(obstacle, link);
            }
        }
        // Pieces [0, link_pieces) belong to links; end effector and item pieces follow.
        a.link_pieces = a.pieces.size();
        const Eigen::Isometry3d flange(frames.flange.matrix());
        if (const auto effector = arm->get_end_effector()) {
            add(*effector, last, flange, "the end effector", tool_piece_name("end effector", *effector, owner));
        }
        if (const auto item = arm->get_item()) {
            // The item sits at the TCP: the flange frame followed by the flange-to-TCP transform.
            add(*item, last, flange * Eigen::Isometry3d(frames.flange_to_tcp.matrix()), "the item",
                tool_piece_name("item", *item, owner));
        }
        set_reach(a);
        snapshot.dof += a.dof;
        snapshot.arms.push_back(std::move(a));
    }
    set_self_pairs(snapshot);
    snapshot.min_position = concatenated(snapshot.arms, &ArmSnapshot::min_position);
    snapshot.max_position = concatenated(snapshot.arms, &ArmSnapshot::max_position);
    // A robot set again keeps its current joint position when its total degrees of freedom did not
    // change; otherwise it starts from the arms' default positions.
    const auto previous = robots_.find(robot.get());
    snapshot.position = previous != robots_.end() && previous->second->position.size() == snapshot.dof
                            ? previous->second->position
                            : concatenated(snapshot.arms, &ArmSnapshot::default_position);
    // Copied out because the snapshot is moved into the map just below and set_joint_position then
    // replaces that entry; the argument must not live inside either.
    const std::vector<double> position = snapshot.position;
    robots_[robot.get()] = std::make_shared<const RobotSnapshot>(std::move(snapshot));
    // Places the links once at that position, which also refuses a non-finite default.
    set_joint_position(robot.get(), position, operation);
}

const RobotSnapshot& CollisionModel::robot(const Robot* robot, const char* operation) const {
    const auto found = robots_.find(robot);
    if (found == robots_.end()) fail(operation, describe(*robot) + " does not belong to the environment");
    return *found->second;
}

// Computes the world pose of every piece of every arm at joint_position into out; out can be
// passed again for the same snapshot to move the objects it already holds.
void CollisionModel::place(const RobotSnapshot& robot, const std::vector<double>& joint_position, Placed& out,
                           const char* operation) const {
    if (joint_position.size() != robot.dof) {
        fail(operation, "the joint position has " + std::to_string(joint_position.size()) + " values, the robot has " +
                            std::to_string(robot.dof) + " degrees of freedom");
    }
    // A NaN joint would place its links nowhere, and nowhere collides with nothing.
    for (std::size_t j = 0; j < joint_position.size(); ++j) {
        if (!std::isfinite(joint_position[j])) {
            fail(operation,
                 "joint " + std::to_string(j) + " of the joint position is " + text::number(joint_position[j]));
        }
    }
    // Objects made for this snapshot before are only moved: making them anew would copy every
    // piece's shared geometry handle, and those counters are what threads querying at once
    // would fight over.
    const bool reuse = out.generation == robot.generation && robot.generation != 0;
    // Generation 0 never counts as a match, so a Placed carrying 0 is rebuilt; a rebuild empties
    // all three lists first.
    if (!reuse) {
        out.objects.clear();
        out.links.clear();
        out.first.clear();
    }
    std::size_t offset = 0;
    std::size_t next = 0;
    for (const ArmSnapshot& arm : robot.arms) {
        // link_poses is shared by all arms and refilled for each one; afterwards it holds only the
        // last arm's link poses, links[k] being link k.
        std::vector<Eigen::Isometry3d>& links = out.link_poses;
        links.clear();
        Frame::Transform pose = arm.base;
        links.push_back(Eigen::Isometry3d(pose.matrix()));
        for (const ChainJoint& joint : arm.joints) {
            // Fixed joints consume no joint value. offset runs across arms, so joint_position
            // holds arm after arm in the order concatenated builds the limits.
            detail::apply_joint(pose, joint, joint.type == JointType::Fixed ? 0.0 : joint_position[offset++]);
            links.push_back(Eigen::Isometry3d(pose.matrix()));
        }
        if (!reuse) out.first.push_back(out.objects.size());
        for (const ArmSnapshot::LinkPiece& piece : arm.pieces) {
            // next counts pieces over all arms in the order the objects were first built, so a
            // reused object at index next is the same piece.
            const Eigen::Isometry3d world = links[piece.link] * piece.offset;
            if (reuse) {
                out.objects[next].place(world);
            } else {
                out.objects.emplace_back(piece.geometry, world, piece.margin);
                out.links.push_back(piece.link);
            }
            ++next;
        }
    }
    // Set only after every piece is placed.
    out.generation = robot.generation;
}

void CollisionModel::set_joint_position(const Robot* robot, const std::vector<double>& joint_position,
                                        const char* operation) {
    const auto found = robots_.find(robot);
    if (found == robots_.end()) fail(operation, describe(*robot) + " does not belong to the environment");
    // Placing first means a wrong length or a non-finite value throws before anything stored
    // changes.
    Placed placed;
    place(*found->second, joint_position, placed, operation);
    // A new snapshot, not the stored one changed: copies of this model taken before still read it.
    auto changed = std::make_shared<RobotSnapshot>(*found->second);
    changed->position = joint_position;
    changed->placed.clear();
    // Each placed object is moved into its own shared const object; placed_links stays parallel
    // and gives the link of each.
    for (MarginObject& object : placed.objects) {
        changed->placed.push_back(std::make_shared<const MarginObject>(std::move(object)));
    }
    changed->placed_links = std::move(placed.links);
    found->second = std::move(changed);
}

}  // namespace kestro
