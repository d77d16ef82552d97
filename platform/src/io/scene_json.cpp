/*
 * Turns scene elements, obstacle geometry, points, path commands and cameras into nlohmann JSON
 * objects, each tagged with a "type" text where the value is a variant. Variants are dispatched
 * with std::visit through Overloaded, one lambda per alternative. Element-derived values first get
 * their name, origin and tags from write_element_json and then their own keys. Helpers in the
 * anonymous namespace build the nested pieces (file references, convex hulls, number lists,
 * bounds) and are shared by the public writers, and multi-robot points reuse the Point writer for
 * each robot's entry.
 */
#include "io/scene_json.hpp"

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "kestro/robots/robot.hpp"

namespace kestro {

namespace {

using nlohmann::json;

// Merges the lambdas below into one visitor by inheriting each one's call operator; std::visit
// then calls the overload that matches the active alternative.
template <typename... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

json file_reference_json(const FileReference& reference) {
    json out = json::object();
    out["path"] = reference.path.string();
    // An absent scale is written as null rather than left out, so the key is always present.
    out["scale"] = reference.scale ? json(static_cast<double>(*reference.scale)) : json(nullptr);
    return out;
}

json convex_json(const Convex& convex) {
    json out = json::object();
    out["type"] = "convex";
    // The vertex and triangle lists go through nlohmann's own conversion for their types, unlike
    // the number lists elsewhere, which are built by hand.
    out["vertices"] = convex.vertices;
    out["triangles"] = convex.triangles;
    return out;
}

json geometry_json(const ObstacleGeometry& geometry) {
    return std::visit(
        Overloaded{
            [](const Box& box) {
                // The braced double{...} forms refuse any narrowing conversion at compile time, so
                // each field is either widened to double exactly or the code does not build.
                return json{{"type", "box"}, {"x", double{box.x}}, {"y", double{box.y}}, {"z", double{box.z}}};
            },
            [](const Capsule& capsule) {
                return json{{"type", "capsule"},
                            {"radius", double{capsule.radius}},
                            {"length", double{capsule.length}}};
            },
            [](const Convex& convex) { return convex_json(convex); },
            [](const std::vector<Convex>& pieces) {
                json list = json::array();
                for (const Convex& piece : pieces) list.push_back(convex_json(piece));
                // Each piece has the same shape as a lone convex, type key included, inside a
                // "pieces" list.
                return json{{"type", "convex-list"}, {"pieces", std::move(list)}};
            },
            [](const Cylinder& cylinder) {
                return json{{"type", "cylinder"},
                            {"radius", double{cylinder.radius}},
                            {"length", double{cylinder.length}}};
            },
            [](const DepthMap& map) {
                json depths = json::array();
                // Each row is pushed whole, so depths become a list of rows in the map's own row
                // order.
                for (const auto& row : map.depths) depths.push_back(row);
                return json{{"type", "depth-map"},
                            {"depths", std::move(depths)},
                            {"x", double{map.x}},
                            {"y", double{map.y}},
                            {"max_depth", double{map.max_depth}}};
            },
            [](const MeshFile& mesh) {
                return json{{"type", "mesh-file"},
                            {"original", file_reference_json(mesh.original_reference)},
                            {"visual", file_reference_json(mesh.visual_reference)},
                            {"collision", file_reference_json(mesh.collision_reference)},
                            {"inside_project", mesh.inside_project}};
            },
            [](const PointCloud& cloud) {
                json points = json::array();
                for (const auto& point : cloud.points) {
                    // Only the first three components of each point are written, as a three-number
                    // list.
                    points.push_back(json::array({double{point[0]}, double{point[1]}, double{point[2]}}));
                }
                return json{{"type", "point-cloud"}, {"points", std::move(points)}, {"resolution", cloud.resolution}};
            },
            [](const Sphere& sphere) {
                return json{{"type", "sphere"}, {"radius", double{sphere.radius}}};
            },
        },
        geometry);
}

json numbers(const std::vector<double>& values) {
    json out = json::array();
    for (double value : values) out.push_back(value);
    return out;
}

json optional_numbers(const std::optional<std::vector<double>>& values) {
    // An absent list becomes null, so a reader can tell it apart from an empty list, which becomes
    // [].
    return values ? numbers(*values) : json(nullptr);
}

json bound_json(const CartesianRegionBound& bound) {
    return json{{"x", bound.x}, {"y", bound.y}, {"z", bound.z}, {"gamma", bound.gamma}, {"alpha", bound.alpha}};
}

// The six bounds of a joint or a Cartesian region, each written by `bound`.
template <typename Region, typename Bound>
void write_bounds_json(json& out, const Region& region, Bound bound) {
    // Bound is numbers for a joint Region (a list per bound) and bound_json for a CartesianRegion
    // (an object per bound); Region only needs the six members named here.
    out["min_position"] = bound(region.min_position);
    out["max_position"] = bound(region.max_position);
    out["min_velocity"] = bound(region.min_velocity);
    out["max_velocity"] = bound(region.max_velocity);
    out["min_acceleration"] = bound(region.min_acceleration);
    out["max_acceleration"] = bound(region.max_acceleration);
}

json robot_point_json(const std::variant<std::vector<double>, Waypoint, CartesianWaypoint>& point) {
    json out;
    // Each alternative is wrapped in a Point and written by to_json(Point), so a robot's entry has
    // the same shape and type tag as a top-level point of that kind.
    std::visit([&](const auto& value) { to_json(out, Point(value)); }, point);
    return out;
}

}  // namespace

void write_element_json(json& out, const Element& element) {
    // Only a non-object is replaced, so keys already in out survive; to_json(Obstacle) resets out
    // first, so its result still holds only the keys it sets.
    if (!out.is_object()) out = json::object();
    out["name"] = element.name;
    out["origin"] = element.origin.to_matrix();
    json tags = json::array();
    for (const auto& tag : element.tags) tags.push_back(tag);
    out["tags"] = std::move(tags);
}

void to_json(json& out, const Obstacle& obstacle) {
    out = json::object();
    write_element_json(out, obstacle);
    out["color"] = obstacle.color;
    out["collision"] = geometry_json(obstacle.collision);
    out["for_visual"] = obstacle.for_visual;
    out["for_collision"] = obstacle.for_collision;
    out["safety_margin"] = double{obstacle.safety_margin};
    // The robot is held weakly; when it is gone or was never set, lock yields null and "robot" is
    // written as null instead of a name.
    const std::shared_ptr<Robot> robot = obstacle.robot.lock();
    out["robot"] = robot ? json(robot->name) : json(nullptr);
}

void to_json(json& out, const Point& point) {
    // Resetting out first keeps keys from an earlier value out of the point; the joint-position
    // and multi-robot cases carry no name, origin or tags.
    out = json::object();
    std::visit(Overloaded{
                   [&](const std::vector<double>& position) {
                       out["type"] = "joint-position";
                       out["position"] = numbers(position);
                   },
                   [&](const Waypoint& waypoint) {
                       // The element part goes first and the type key after; this only adds keys,
                       // because out is already an object.
                       write_element_json(out, waypoint);
                       out["type"] = "waypoint";
                       out["position"] = numbers(waypoint.position);
                       out["velocity"] = numbers(waypoint.velocity);
                       out["acceleration"] = numbers(waypoint.acceleration);
                   },
                   [&](const CartesianWaypoint& waypoint) {
                       write_element_json(out, waypoint);
                       out["type"] = "cartesian-waypoint";
                       out["position"] = waypoint.position.to_matrix();
                       out["velocity"] = waypoint.velocity.to_matrix();
                       out["acceleration"] = waypoint.acceleration.to_matrix();
                       out["reference_config"] = optional_numbers(waypoint.reference_config);
                   },
                   [&](const MultiRobotPoint& map) {
                       out["type"] = "multi-robot-point";
                       json points = json::object();
                       // Entries are written under the map's own keys, one object per robot, each
                       // through robot_point_json.
                       for (const auto& [robot, robot_point] : map) points[robot] = robot_point_json(robot_point);
                       out["points"] = std::move(points);
                   },
                   [&](const Region& region) {
                       write_element_json(out, region);
                       out["type"] = "region";
                       write_bounds_json(out, region, numbers);
                   },
                   [&](const CartesianRegion& region) {
                       write_element_json(out, region);
                       out["type"] = "cartesian-region";
                       write_bounds_json(out, region, bound_json);
                       out["reference_config"] = optional_numbers(region.reference_config);
                   },
               },
               point);
}

void to_json(json& out, const PathCommand& path_command) {
    json segments = json::array();
    for (const SegmentCommand& segment : path_command.segments) {
        segments.push_back(json{{"goal", numbers(segment.goal)},
                                {"blending", segment.blending},
                                {"max_speed", segment.max_speed},
                                {"is_cartesian_linear", segment.is_cartesian_linear}});
    }
    // Assigning a fresh object replaces whatever out held.
    out = json{{"start", numbers(path_command.start)}, {"segments", std::move(segments)}};
}

void to_json(json& out, const Camera& camera) {
    out = json::object();
    write_element_json(out, camera);
    out["model"] = camera.model;
    const Intrinsics& intrinsics = camera.intrinsics;
    // Intrinsics are nested under one key rather than spread over the camera object.
    out["intrinsics"] = json{{"focal_length_x", intrinsics.focal_length_x},
                             {"focal_length_y", intrinsics.focal_length_y},
                             {"optical_center_x", intrinsics.optical_center_x},
                             {"optical_center_y", intrinsics.optical_center_y},
                             {"width", intrinsics.width},
                             {"height", intrinsics.height}};
}

}  // namespace kestro
