// Project files (docs/project-format.md): robots, obstacles, waypoints, cameras and motions of a
// planner in one JSON document. Data only: nothing in a file runs, and the only files read are
// the project file and the files it names inside its folder.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "io/json_reader.hpp"
#include "kestro/core/error.hpp"
#include "kestro/environment/environment.hpp"
#include "kestro/motion/motions.hpp"
#include "kestro/motion/path.hpp"
#include "kestro/planner/planner.hpp"
#include "kestro/robots/camera.hpp"
#include "kestro/robots/robots.hpp"
#include "kestro/scene/mesh.hpp"
#include "kestro/scene/obstacle.hpp"

namespace kestro {

namespace {

namespace fs = std::filesystem;
using detail::JsonNode;
using detail::JsonObject;
using MultiRobotPoint = points::RobotMap<std::vector<double>, Waypoint, CartesianWaypoint>;

// Exactly six hex digits in either case: "FF8800" passes, while "#FF8800" and "FF880" fail.
bool is_hex_color(const std::string& color) {
    return color.size() == 6 &&
           std::all_of(color.begin(), color.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Maps a string node to an enum by exact, case-sensitive match. On no match the message lists
// every known name, e.g. must be one of "Never", "Always", not "never".
template <typename Enum>
Enum enum_value(const JsonNode& node, std::initializer_list<std::pair<const char*, Enum>> values) {
    const std::string text = node.text();
    std::string known;
    for (const auto& [name, value] : values) {
        if (text == name) return value;
        known += (known.empty() ? "\"" : ", \"") + std::string(name) + "\"";
    }
    node.fail("must be one of " + known + ", not \"" + text + "\"");
}

// Reads one project document into an environment and a planner. Sections are read in a fixed order
// (robots, obstacles, waypoints, cameras, motions) whatever their order in the file. The name maps
// filled along the way let later sections refer to earlier entries by name.
class ProjectReader {
public:
    // Faults are raised as KestroLoadProjectError with messages prefixed by the operation and
    // file; an empty base path means the current folder.
    ProjectReader(const fs::path& file, const fs::path& base_path, const char* operation)
        : source_{std::string(operation) + ": " + file.string(),
                  [](const std::string& message) { throw KestroLoadProjectError("project", message); }},
          file_(file),
          base_(base_path.empty() ? fs::path(".") : base_path) {
        std::error_code error;
        // The folder is made absolute and canonical once, so every file check compares against the
        // same resolved root.
        base_canonical_ = fs::weakly_canonical(fs::absolute(base_, error), error);
        if (error) source_.fail("", "its folder " + base_.string() + " cannot be resolved: " + error.message());
    }

    std::shared_ptr<Planner> read() {
        // document stays alive to the end of read, as every JsonNode made from root points into
        // it.
        const nlohmann::json document = detail::read_json_file(file_, source_);
        JsonObject root(JsonNode(source_, document, ""));
        const JsonNode format = root.required("format");
        if (format.text() != "kestro-project") format.fail("must be \"kestro-project\"");
        const JsonNode version = root.required("version");
        // Only the integer 1 passes; 1.0 and "1" fail.
        if (!version.value().is_number_unsigned() || version.count() != 1) version.fail("must be 1");

        // delta_time is optional but must be positive when given.
        std::optional<double> delta_time;
        if (auto node = root.optional("delta_time")) {
            delta_time = node->number();
            if (*delta_time <= 0.0) node->fail("must be positive");
        }
        // Without the key the environment gets a margin of 0.
        float margin = 0.0f;
        if (auto node = root.optional("safety_margin")) margin = node->non_negative_single();

        const JsonNode robots = root.required("robots");
        std::set<std::shared_ptr<Robot>> robot_set;
        // Each robot is read and registered by name before the environment exists. An empty robots
        // array fails here, after reading; a missing key already failed above.
        for (const JsonNode& item : robots.items()) robot_set.insert(read_robot(item));
        if (robot_set.empty()) robots.fail("must hold at least one robot");
        // Obstacles, waypoints and cameras are added to this environment, so it has to exist
        // before those sections are read.
        environment_ = std::make_shared<Environment>(robot_set, margin);

        if (auto node = root.optional("obstacles")) {
            for (const JsonNode& item : node->items()) read_obstacle(item);
        }
        if (auto node = root.optional("waypoints")) {
            for (const JsonNode& item : node->items()) read_named_waypoint(item);
        }
        if (auto node = root.optional("cameras")) {
            for (const JsonNode& item : node->items()) read_camera(item);
        }
        // Without delta_time the planner's own default applies.
        auto planner =
            delta_time ? std::make_shared<Planner>(environment_, *delta_time) : std::make_shared<Planner>(environment_);
        if (auto node = root.optional("motions")) {
            std::set<std::string> names;
            for (const JsonNode& item : node->items()) {
                AnyMotion motion = read_motion(item);
                // Motion names must be unique within the file; the second use fails at its item.
                if (!names.insert(motion_name(motion)).second) {
                    item.fail("repeats the motion name \"" + motion_name(motion) + "\"");
                }
                planner->add_motion(motion);
            }
        }
        // Unknown top-level keys are reported only after every known section has been read and
        // checked.
        root.finish();
        return planner;
    }

private:
    // --- Files --------------------------------------------------------------------------------
    // A file named relative to the project's folder and inside it: absolute names, names that
    // climb out with "..", and links that lead out are refused, so a project reads nothing but
    // its own files.
    fs::path resolve(const JsonNode& node) const {
        // name() already refuses non-strings and the empty string.
        const std::string text = node.name();
        // The system's calls end a name at its first NUL: "a.stl\0.txt" would read a.stl.
        if (text.find('\0') != std::string::npos) node.fail("holds a NUL character, which no file name can");
        const fs::path name(text);
        if (name.has_root_name() || name.has_root_directory()) {
            node.fail("must name a file relative to the project folder, not an absolute path");
        }
        // Normalizing folds inner ".." away: "a/../b" becomes "b", while "a/../../b" keeps a
        // leading ".." and is refused.
        const fs::path normal = name.lexically_normal();
        if (!normal.empty() && *normal.begin() == "..") node.fail("names a file outside the project folder");
        std::error_code error;
        // weakly_canonical follows links in the parts of the path that exist, so a link inside the
        // folder that points out is caught by the relative check below.
        const fs::path resolved = fs::weakly_canonical(base_canonical_ / normal, error);
        if (error) node.fail("cannot be resolved: " + error.message());
        const fs::path inside = resolved.lexically_relative(base_canonical_);
        // lexically_relative gives an empty path when no relative path exists, which is refused as
        // well.
        if (inside.empty() || *inside.begin() == "..") node.fail("leads outside the project folder");
        // A missing file, a folder or anything else that is not a regular file fails here, with
        // the resolved name in the message.
        if (!fs::is_regular_file(resolved, error))
            node.fail("names " + resolved.string() + ", which is no readable file");
        return resolved;
    }

    // Runs a library call whose KestroError is a fault of `node`.
    template <typename F>
    auto at(const JsonNode& node, F&& call) const {
        // The result type is whatever call returns; fail never returns, so the catch needs no
        // value.
        try {
            return call();
        } catch (const KestroLoadProjectError&) {
            throw;
        } catch (const KestroError& error) {
            node.fail(error.message);
        }
    }

    // --- Robots -------------------------------------------------------------------------------
    std::shared_ptr<Robot> read_robot(const JsonNode& item) {
        // Reads a robot from either a built-in model name or a URDF file inside the project
        // folder, then applies base, TCP and control rate. It registers the robot's name and every
        // sub-robot name as point keys.
        JsonObject object(item);
        const JsonNode name_node = object.required("name");
        const std::string name = name_node.name();
        std::shared_ptr<Robot> robot;
        const bool has_model = object.has("model");
        const bool has_urdf = object.has("urdf");
        // Equal flags mean both or neither are present; exactly one must be given.
        if (has_model == has_urdf) {
            item.fail(has_model ? "has both \"model\" and \"urdf\"; give one" : "needs a \"model\" or a \"urdf\" file");
        }
        if (has_model) {
            const JsonNode model = object.required("model");
            const std::string text = model.name();
            robot = at(model, [&] { return Robot::from_model(text); });
        } else {
            const JsonNode urdf = object.required("urdf");
            const fs::path file = resolve(urdf);
            // Link names default to "base_link" and "flange" when the keys are absent.
            std::string base_link = "base_link";
            std::string end_link = "flange";
            if (auto node = object.optional("base_link")) base_link = node->name();
            if (auto node = object.optional("end_link")) end_link = node->name();
            // The file's meshes obey the project's rules too: nothing outside its folder is read.
            const auto inside = [this](const fs::path& mesh) {
                std::error_code error;
                const fs::path resolved = fs::weakly_canonical(mesh, error);
                if (error) throw KestroError("project", mesh.string() + " cannot be resolved: " + error.message());
                const fs::path relative = resolved.lexically_relative(base_canonical_);
                if (relative.empty() || *relative.begin() == "..") {
                    throw KestroError("project", mesh.string() + " lies outside the project folder");
                }
                return resolved;
            };
            robot = at(urdf, [&] {
                return robots::CustomRobot::load_from_urdf_file_checked(file, base_link, end_link, inside);
            });
        }
        // The project's name replaces whatever name the model or file gave.
        robot->name = name;
        if (auto node = object.optional("base")) robot->set_base(node->pose(), Frame::Identity());
        if (auto node = object.optional("tcp")) {
            auto arm = std::dynamic_pointer_cast<RobotArm>(robot);
            // TCP and control rate need a single arm; any other robot fails, and the message names
            // its model.
            if (!arm) node->fail("is for single arms; this robot is a " + robot->model);
            arm->set_flange_to_tcp(node->pose());
        }
        if (auto node = object.optional("control_rate")) {
            auto arm = std::dynamic_pointer_cast<RobotArm>(robot);
            if (!arm) node->fail("is for single arms; this robot is a " + robot->model);
            const double rate = node->number();
            if (rate <= 0.0) node->fail("must be positive");
            arm->control_rate = rate;
        }
        // Unknown keys are refused before the name is registered.
        object.finish();
        // A repeated name fails at the name node; the first robot of that name stays.
        if (!robots_.emplace(name, robot).second) name_node.fail("repeats the robot name \"" + name + "\"");
        // Points of several robots are keyed by robot or arm name.
        for (auto part = robot->next_sub_robot(nullptr); part; part = robot->next_sub_robot(part)) {
            point_keys_.insert(part->name);
        }
        point_keys_.insert(name);
        return robot;
    }

    // Only robots read in the robots array can be named; that section is read before all others.
    std::shared_ptr<Robot> robot_named(const JsonNode& node) const {
        const std::string name = node.name();
        const auto found = robots_.find(name);
        if (found == robots_.end()) node.fail("names no robot of the project: \"" + name + "\"");
        return found->second;
    }

    // --- Obstacles ----------------------------------------------------------------------------
    ObstacleGeometry read_shape(const JsonNode& item) const {
        // Keys are read only for the chosen type. A key that belongs to another type, such as
        // "radius" on a box, stays unread and fails finish.
        JsonObject shape(item);
        const JsonNode type_node = shape.required("type");
        const std::string type = type_node.text();
        // Sizes are non-negative 32-bit floats; 0 is accepted.
        const auto size = [&](const char* key) { return shape.required(key).non_negative_single(); };
        // scale is optional but must be positive when given; absent yields nullopt for the
        // loaders.
        const auto scale = [&]() -> std::optional<float> {
            auto node = shape.optional("scale");
            if (!node) return std::nullopt;
            const float value = node->single();
            if (value <= 0.0f) node->fail("must be positive");
            return value;
        };
        ObstacleGeometry geometry;
        if (type == "box") {
            // The sizes are read in the order x, y, z, so a fault names the first missing one.
            const float x = size("x"), y = size("y"), z = size("z");
            geometry = Box{x, y, z};
        } else if (type == "sphere") {
            geometry = Sphere{size("radius")};
        } else if (type == "capsule" || type == "cylinder") {
            const float radius = size("radius"), length = size("length");
            if (type == "capsule") {
                geometry = Capsule{radius, length};
            } else {
                geometry = Cylinder{radius, length};
            }
        } else if (type == "convex") {
            // A convex shape comes from a file, or from inline vertices and triangles when no file
            // key is present.
            if (shape.has("file")) {
                const JsonNode file_node = shape.required("file");
                const fs::path file = resolve(file_node);
                const std::optional<float> factor = scale();
                geometry = at(file_node, [&] { return Convex::load_from_file(file, factor); });
            } else {
                std::vector<std::array<float, 3>> vertices;
                for (const JsonNode& vertex : shape.required("vertices").items()) {
                    std::array<float, 3> v{};
                    const std::vector<JsonNode> xyz = vertex.items();
                    if (xyz.size() != 3) vertex.fail("must hold 3 numbers");
                    // Each coordinate must fit a 32-bit float.
                    for (std::size_t i = 0; i < 3; ++i) v[i] = xyz[i].single();
                    vertices.push_back(v);
                }
                std::vector<Convex::Triangle> triangles;
                const JsonNode triangles_node = shape.required("triangles");
                for (const JsonNode& triangle : triangles_node.items()) {
                    const std::vector<JsonNode> corners = triangle.items();
                    if (corners.size() != 3) triangle.fail("must hold 3 vertex indices");
                    Convex::Triangle t{};
                    for (std::size_t i = 0; i < 3; ++i) {
                        // Indices must be non-negative integers below the vertex count: with 4
                        // vertices, 4 fails.
                        t[i] = corners[i].count();
                        if (t[i] >= vertices.size())
                            corners[i].fail("is no index of the " + std::to_string(vertices.size()) + " vertices");
                    }
                    triangles.push_back(t);
                }
                // Faults the Convex constructor finds are reported at the triangles node.
                geometry = at(triangles_node, [&] { return Convex(vertices, triangles); });
            }
        } else if (type == "mesh") {
            // A mesh is either one file for both uses, or a separate visual and collision file;
            // faults of the pair are reported at the collision file.
            if (shape.has("file")) {
                const JsonNode file_node = shape.required("file");
                const fs::path file = resolve(file_node);
                const std::optional<float> factor = scale();
                geometry = at(file_node, [&] { return MeshFile(file, factor); });
            } else {
                const JsonNode visual_node = shape.required("visual_file");
                const fs::path visual = resolve(visual_node);
                const JsonNode collision_node = shape.required("collision_file");
                const fs::path collision = resolve(collision_node);
                const std::optional<float> factor = scale();
                geometry = at(collision_node, [&] { return MeshFile(visual, collision, factor); });
            }
        } else if (type == "point_cloud") {
            PointCloud cloud;
            for (const JsonNode& point : shape.required("points").items()) {
                const std::vector<JsonNode> xyz = point.items();
                if (xyz.size() != 3) point.fail("must hold 3 numbers");
                // Each point is three floats; any other length fails at that point.
                cloud.points.push_back({xyz[0].single(), xyz[1].single(), xyz[2].single()});
            }
            if (auto node = shape.optional("resolution")) {
                cloud.resolution = node->number();
                // resolution is optional and must be positive when given.
                if (cloud.resolution <= 0.0) node->fail("must be positive");
            }
            geometry = std::move(cloud);
        } else if (type == "depth_map") {
            DepthMap map;
            // Each row is read as finite numbers; row lengths are not compared here.
            for (const JsonNode& row : shape.required("depths").items()) map.depths.push_back(row.numbers());
            map.x = size("x");
            map.y = size("y");
            if (auto node = shape.optional("max_depth")) map.max_depth = node->non_negative_single();
            geometry = std::move(map);
        } else {
            // The message lists the accepted types.
            type_node.fail("is no shape type: \"" + type +
                           "\" (box, sphere, capsule, cylinder, convex, mesh, point_cloud, depth_map)");
        }
        // Checked after the type-specific keys, so leftover keys of the shape fail here.
        shape.finish();
        return geometry;
    }

    // Reads an obstacle, fills its defaults and adds it to the environment; every key is checked
    // before the environment changes.
    void read_obstacle(const JsonNode& item) {
        JsonObject object(item);
        auto obstacle = std::make_shared<Obstacle>();
        if (auto node = object.optional("name")) obstacle->name = node->text();
        obstacle->collision = read_shape(object.required("shape"));
        // Black unless color is given; a given color must be six hex digits.
        obstacle->color = "000000";
        if (auto node = object.optional("origin")) obstacle->origin = node->pose();
        if (auto node = object.optional("color")) {
            obstacle->color = node->text();
            if (!is_hex_color(obstacle->color)) node->fail("must be six hexadecimal digits without \"#\"");
        }
        if (auto node = object.optional("tags")) obstacle->tags = node->strings();
        // Margin and the collision and visual flags keep the Obstacle defaults when absent.
        if (auto node = object.optional("safety_margin")) obstacle->safety_margin = node->non_negative_single();
        if (auto node = object.optional("for_collision")) obstacle->for_collision = node->boolean();
        if (auto node = object.optional("for_visual")) obstacle->for_visual = node->boolean();
        object.finish();
        // Faults the environment raises while adding are reported at the obstacle's item.
        at(item, [&] { return environment_->add_obstacle(obstacle); });
    }

    // --- Points -------------------------------------------------------------------------------
    enum class Kind { JointPosition, Waypoint, CartesianWaypoint, MultiRobot, Region, CartesianRegion };

    // No robot means no check; with a 6-dof robot, a list of 7 values fails.
    static void check_length(const JsonNode& node, const std::vector<double>& values, const Robot* robot) {
        if (robot && values.size() != robot->get_degrees_of_freedom()) {
            node.fail("holds " + std::to_string(values.size()) + " joint values; the robot " + robot->name + " has " +
                      std::to_string(robot->get_degrees_of_freedom()));
        }
    }

    // Each of x, y, z, gamma and alpha is optional; absent ones keep the bound's own default.
    static CartesianRegionBound read_bound(const JsonNode& node) {
        JsonObject object(node);
        CartesianRegionBound bound;
        for (auto [key, field] : {std::pair{"x", &bound.x}, std::pair{"y", &bound.y}, std::pair{"z", &bound.z},
                                  std::pair{"gamma", &bound.gamma}, std::pair{"alpha", &bound.alpha}}) {
            if (auto value = object.optional(key)) *field = value->number();
        }
        object.finish();
        return bound;
    }

    // Absent gives nullopt; a given list must fit the robot when one is known.
    std::optional<std::vector<double>> read_reference(JsonObject& object, const Robot* robot) const {
        auto node = object.optional("reference_config");
        if (!node) return std::nullopt;
        std::vector<double> values = node->numbers();
        check_length(*node, values, robot);
        return values;
    }

    // The body of a waypoint object: exactly one of the keys that say its kind. `robot` checks the
    // lengths of joint lists when known.
    EnvironmentWaypoint read_point_object(JsonObject& object, const Robot* robot) const {
        // The order of this list fixes which pair a conflict names: an object with both "frame"
        // and "points" fails naming those two. Keys such as "max_position" or "max_pose" do not
        // decide the kind.
        static const char* const kinds[] = {"position", "frame", "min_position", "min_pose", "points"};
        const char* kind = nullptr;
        for (const char* key : kinds) {
            if (!object.has(key)) continue;
            if (kind) object.fail(std::string("has both \"") + kind + "\" and \"" + key + "\"; a point is one kind");
            kind = key;
        }
        if (!kind) object.fail("needs one of \"position\", \"frame\", \"min_position\", \"min_pose\" or \"points\"");
        const std::string k = kind;
        if (k == "position") {
            // Optional per-joint lists fall back to the value the Waypoint constructor gave.
            const auto list = [&](const char* key, std::vector<double> fallback) {
                auto node = object.optional(key);
                if (!node) return fallback;
                std::vector<double> values = node->numbers();
                check_length(*node, values, robot);
                return values;
            };
            const JsonNode position_node = object.required("position");
            // Built from the position first, so the velocity and acceleration fallbacks are those
            // the constructor set for it.
            Waypoint waypoint(position_node.numbers());
            check_length(position_node, waypoint.position, robot);
            waypoint.velocity = list("velocity", waypoint.velocity);
            waypoint.acceleration = list("acceleration", waypoint.acceleration);
            return waypoint;
        }
        if (k == "frame") {
            // A Cartesian waypoint is a rigid pose plus an optional reference configuration,
            // checked in length like other joint lists.
            CartesianWaypoint waypoint(object.required("frame").pose());
            waypoint.reference_config = read_reference(object, robot);
            return waypoint;
        }
        if (k == "min_position") {
            Region region;
            // min_position comes first, so its length is known when the missing lists below are
            // filled.
            const std::pair<const char*, std::vector<double>*> lists[] = {
                {"min_position", &region.min_position},         {"max_position", &region.max_position},
                {"min_velocity", &region.min_velocity},         {"max_velocity", &region.max_velocity},
                {"min_acceleration", &region.min_acceleration}, {"max_acceleration", &region.max_acceleration}};
            for (const auto& [key, field] : lists) {
                // Both position bounds are required; the velocity and acceleration bounds are
                // optional.
                if (std::string(key).starts_with("min_position") || std::string(key).starts_with("max_position")) {
                    const JsonNode node = object.required(key);
                    *field = node.numbers();
                    check_length(node, *field, robot);
                } else if (auto node = object.optional(key)) {
                    *field = node->numbers();
                    check_length(*node, *field, robot);
                } else {
                    // A missing bound becomes zeros as long as min_position: 6 joints give six
                    // zeros.
                    field->assign(region.min_position.size(), 0.0);  // at rest
                }
            }
            // Only the two position bounds are compared with each other; the other lists are
            // checked only against the robot.
            if (region.max_position.size() != region.min_position.size()) {
                object.fail("has bounds of different lengths");
            }
            return region;
        }
        if (k == "min_pose") {
            CartesianRegion region;
            // max_pose is required once min_pose has chosen the kind; the motion bounds and origin
            // are optional.
            region.min_position = read_bound(object.required("min_pose"));
            region.max_position = read_bound(object.required("max_pose"));
            if (auto node = object.optional("min_velocity")) region.min_velocity = read_bound(*node);
            if (auto node = object.optional("max_velocity")) region.max_velocity = read_bound(*node);
            if (auto node = object.optional("min_acceleration")) region.min_acceleration = read_bound(*node);
            if (auto node = object.optional("max_acceleration")) region.max_acceleration = read_bound(*node);
            if (auto node = object.optional("origin")) region.origin = node->pose();
            region.reference_config = read_reference(object, robot);
            return region;
        }
        // Points of several robots: each key must name a robot or an arm read earlier, and each
        // value is read as a point of its own.
        const JsonNode points_node = object.required("points");
        JsonObject points(points_node);
        MultiRobotPoint map;
        for (const auto& [key, value] : points_node.value().items()) {
            // Every key is fetched through required and so marked read, so finish below passes for
            // all of them.
            const JsonNode node = points.required(key);
            if (!point_keys_.contains(key)) node.fail("names no robot or arm of the project");
            const auto found = robots_.find(key);
            // Length checks apply only for whole robots; arm names find no robot here and go
            // unchecked.
            const Robot* part = found != robots_.end() ? found->second.get() : nullptr;
            // Nested values go through read_point, so they may also be names of earlier waypoints
            // or bare lists.
            const EnvironmentWaypoint point = read_point(node, part);
            std::visit(
                [&](const auto& p) {
                    using P = std::decay_t<decltype(p)>;
                    // Only joint lists, waypoints and Cartesian waypoints may be nested; regions
                    // and nested multi-robot points fail.
                    if constexpr (std::is_same_v<P, std::vector<double>> || std::is_same_v<P, Waypoint> ||
                                  std::is_same_v<P, CartesianWaypoint>) {
                        map.emplace(key, p);
                    } else {
                        node.fail("must be a joint position, a waypoint or a Cartesian waypoint");
                    }
                },
                point);
        }
        points.finish();
        return map;
    }

    // A point given by the name of a waypoint of the project, as a joint-position list, or inline.
    EnvironmentWaypoint read_point(const JsonNode& node, const Robot* robot) const {
        // A string names a waypoint listed earlier in the waypoints section. It is returned as
        // stored, without a length check against robot.
        if (node.is_string()) {
            const std::string name = node.name();
            const auto found = waypoints_.find(name);
            if (found == waypoints_.end()) node.fail("names no waypoint of the project: \"" + name + "\"");
            return found->second;
        }
        // An array is a bare joint position.
        if (node.is_array()) {
            std::vector<double> values = node.numbers();
            check_length(node, values, robot);
            return values;
        }
        JsonObject object(node);
        // The body is read first; name and tags are read after it, then finish refuses anything
        // else.
        EnvironmentWaypoint point = read_point_object(object, robot);
        // An inline point may carry a name and tags, as element data.
        std::string name;
        std::vector<std::string> tags;
        if (auto name_node = object.optional("name")) name = name_node->text();
        if (auto tags_node = object.optional("tags")) tags = tags_node->strings();
        object.finish();
        set_element(point, name, tags);
        return point;
    }

    // Only point types derived from Element take the name and tags; for other types, such as bare
    // joint lists, they are dropped.
    static void set_element(EnvironmentWaypoint& point, const std::string& name, const std::vector<std::string>& tags) {
        std::visit(
            [&](auto& p) {
                if constexpr (std::is_base_of_v<Element, std::decay_t<decltype(p)>>) {
                    p.name = name;
                    p.tags = tags;
                }
            },
            point);
    }

    // A named waypoint may name a robot so its joint lists are checked. It is stored under its
    // name for later points and motions and added to the environment with its tags.
    void read_named_waypoint(const JsonNode& item) {
        JsonObject object(item);
        const JsonNode name_node = object.required("name");
        const std::string name = name_node.name();
        const Robot* robot = nullptr;
        // The robot must be one from the robots section.
        if (auto node = object.optional("robot")) robot = robot_named(*node).get();
        std::vector<std::string> tags;
        if (auto node = object.optional("tags")) tags = node->strings();
        EnvironmentWaypoint point = read_point_object(object, robot);
        object.finish();
        set_element(point, name, tags);
        // Names must be unique. A point can only refer to waypoints listed before it, since
        // waypoints_ grows as the array is read.
        if (!waypoints_.emplace(name, point).second) name_node.fail("repeats the waypoint name \"" + name + "\"");
        environment_->add_waypoint(name, point, tags);
    }

    Point read_any_point(const JsonNode& node, const Robot* robot) const { return read_point(node, robot); }

    ExactPoint read_exact_point(const JsonNode& node, const Robot* robot) const {
        return std::visit(
            [&](auto&& p) -> ExactPoint {
                using P = std::decay_t<decltype(p)>;
                // Regions describe a set of poses and are refused where one exact point is needed.
                if constexpr (std::is_same_v<P, Region> || std::is_same_v<P, CartesianRegion>) {
                    node.fail("is a region; an exact point is needed here");
                } else {
                    return p;
                }
            },
            read_point(node, robot));
    }

    MultiRobotPoint read_multi_point(const JsonNode& node) const {
        // Read without a robot, so lengths are checked only inside, per key.
        EnvironmentWaypoint point = read_point(node, nullptr);
        if (auto* map = std::get_if<MultiRobotPoint>(&point)) return *map;
        node.fail("must be a point of several robots (an object with \"points\", or the name of one)");
    }

    Waypoint read_low_level_point(const JsonNode& node, const Robot* robot) const {
        EnvironmentWaypoint point = read_point(node, robot);
        // A bare list becomes a Waypoint with that position; Cartesian points and regions fail.
        if (auto* position = std::get_if<std::vector<double>>(&point)) return Waypoint(*position);
        if (auto* waypoint = std::get_if<Waypoint>(&point)) return *waypoint;
        node.fail("must be a joint position or a waypoint with \"position\"");
    }

    // --- Cameras ------------------------------------------------------------------------------
    Intrinsics read_intrinsics(const JsonNode& node) const {
        // A string is a file inside the project folder; an object gives the six values inline,
        // with width and height as non-negative integers.
        if (node.is_string()) {
            const fs::path file = resolve(node);
            return at(node, [&] { return Intrinsics::load_from_file(file); });
        }
        JsonObject object(node);
        const double fx = object.required("focal_length_x").number();
        const double fy = object.required("focal_length_y").number();
        const double cx = object.required("optical_center_x").number();
        const double cy = object.required("optical_center_y").number();
        const std::size_t width = object.required("width").count();
        const std::size_t height = object.required("height").count();
        object.finish();
        return Intrinsics(fx, fy, cx, cy, width, height);
    }

    void read_camera(const JsonNode& item) {
        JsonObject object(item);
        std::string name;
        // The name is optional and defaults to the empty string.
        std::optional<JsonNode> name_node = object.optional("name");
        if (name_node) name = name_node->text();
        const std::string model = object.required("model").text();
        Frame origin = Frame::Identity();
        if (auto node = object.optional("origin")) origin = node->pose();
        const Intrinsics intrinsics = read_intrinsics(object.required("intrinsics"));
        // The camera is built before tags are read and before its name is checked.
        auto camera = std::make_shared<Camera>(model, name, origin, intrinsics);
        if (auto node = object.optional("tags")) camera->tags = node->strings();
        object.finish();
        // Names must be unique, the empty one included, so a second unnamed camera fails at its
        // item.
        if (!camera_names_.insert(name).second) {
            (name_node ? *name_node : item).fail("repeats the camera name \"" + name + "\"");
        }
        environment_->add_camera(std::move(camera));
    }

    // --- Motions ------------------------------------------------------------------------------
    static LinearSection read_section(const JsonNode& node) {
        JsonObject object(node);
        // offset is a required pose, speed must be positive, and approximation is "Never" or
        // "Always".
        LinearSection section(object.required("offset").pose());
        if (auto value = object.optional("speed")) {
            section.speed = value->number();
            if (section.speed <= 0.0) value->fail("must be positive");
        }
        if (auto value = object.optional("approximation")) {
            section.approximation =
                enum_value<LinearSection::Approximation>(*value, {{"Never", LinearSection::Approximation::Never},
                                                                  {"Always", LinearSection::Approximation::Always}});
        }
        if (auto value = object.optional("smooth_transition")) section.smooth_transition = value->boolean();
        object.finish();
        return section;
    }

    // An absent robot key yields nullptr.
    std::shared_ptr<Robot> optional_robot(JsonObject& object) const {
        auto node = object.optional("robot");
        return node ? robot_named(*node) : nullptr;
    }

    // The robot whose joint lists a motion's points must fit: the named one, or the only one.
    const Robot* length_robot(const std::shared_ptr<Robot>& robot) const {
        // With one robot in the project, that robot checks the motions that name none. With two or
        // more and no robot key, no length check is made.
        if (robot) return robot.get();
        return robots_.size() == 1 ? robots_.begin()->second.get() : nullptr;
    }

    std::vector<ExactPoint> read_exact_points(const JsonNode& node, const Robot* robot) const {
        std::vector<ExactPoint> result;
        for (const JsonNode& item : node.items()) result.push_back(read_exact_point(item, robot));
        return result;
    }

    Motion read_point_to_point(JsonObject& object, const std::string& name) const {
        const std::shared_ptr<Robot> robot = optional_robot(object);
        const Robot* fit = length_robot(robot);
        // Start and goal may be any point, regions included; the extra waypoint lists must be
        // exact points.
        Motion motion(name, robot, read_any_point(object.required("start"), fit),
                      read_any_point(object.required("goal"), fit));
        // Each optional key below overrides the value the Motion constructor set.
        if (auto node = object.optional("ignore_collisions")) motion.ignore_collisions = node->boolean();
        if (auto node = object.optional("waypoints")) motion.waypoints = read_exact_points(*node, fit);
        if (auto node = object.optional("linear_retraction")) motion.linear_retraction = read_section(*node);
        if (auto node = object.optional("linear_approach")) motion.linear_approach = read_section(*node);
        if (auto node = object.optional("path_length_loss_weight"))
            motion.path_length_loss_weight = node->non_negative();
        if (auto node = object.optional("orientation_loss_weight"))
            motion.orientation_loss_weight = node->non_negative();
        // orientation_target must be exactly three numbers.
        if (auto node = object.optional("orientation_target")) motion.orientation_target = node->fixed_numbers<3>();
        if (auto node = object.optional("cartesian_tcp_speed_cutoff")) {
            motion.cartesian_tcp_speed_cutoff = node->number();
            if (*motion.cartesian_tcp_speed_cutoff <= 0.0) node->fail("must be positive");
        }
        if (auto node = object.optional("initial_waypoints")) motion.initial_waypoints = read_exact_points(*node, fit);
        return motion;
    }

    LinearMotion read_linear(JsonObject& object, const std::string& name) const {
        const std::shared_ptr<Robot> robot = optional_robot(object);
        const Robot* fit = length_robot(robot);
        // Both ends of a linear motion must be exact points.
        LinearMotion motion(name, robot, read_exact_point(object.required("start"), fit),
                            read_exact_point(object.required("goal"), fit));
        if (auto node = object.optional("ignore_collisions")) motion.ignore_collisions = node->boolean();
        return motion;
    }

    LowLevelMotion read_low_level(JsonObject& object, const std::string& name) const {
        using L = LowLevelMotion;
        const std::shared_ptr<Robot> robot = optional_robot(object);
        const Robot* fit = length_robot(robot);
        L motion(name, robot);
        motion.start = read_low_level_point(object.required("start"), fit);
        // Start and goal must be joint lists or waypoints with a position.
        motion.goal = read_low_level_point(object.required("goal"), fit);
        if (auto node = object.optional("intermediate_positions")) {
            for (const JsonNode& item : node->items()) {
                // Each intermediate position is a bare list checked against fit.
                motion.intermediate_positions.push_back(item.numbers());
                check_length(item, motion.intermediate_positions.back(), fit);
            }
        }
        // minimum_duration is a finite non-negative number; the three enums below take exactly
        // their listed names.
        if (auto node = object.optional("minimum_duration")) motion.minimum_duration = node->non_negative();
        if (auto node = object.optional("control_interface")) {
            motion.control_interface =
                enum_value<L::ControlInterface>(*node, {{"Position", L::ControlInterface::Position},
                                                        {"Velocity", L::ControlInterface::Velocity}});
        }
        if (auto node = object.optional("synchronization")) {
            motion.synchronization =
                enum_value<L::Synchronization>(*node, {{"Phase", L::Synchronization::Phase},
                                                       {"Time", L::Synchronization::Time},
                                                       {"TimeIfNecessary", L::Synchronization::TimeIfNecessary},
                                                       {"None", L::Synchronization::None}});
        }
        if (auto node = object.optional("duration_discretization")) {
            motion.duration_discretization =
                enum_value<L::DurationDiscretization>(*node, {{"Continuous", L::DurationDiscretization::Continuous},
                                                              {"Discrete", L::DurationDiscretization::Discrete}});
        }
        return motion;
    }

    Path read_path(const JsonNode& node) const {
        Path path;
        const std::vector<JsonNode> items = node.items();
        // A path needs at least one segment; each segment object is finished within its own
        // branch.
        if (items.empty()) node.fail("must hold at least one segment");
        for (const JsonNode& item : items) {
            JsonObject segment(item);
            const JsonNode type_node = segment.required("type");
            const std::string type = type_node.text();
            if (type == "linear") {
                const Frame start = segment.required("start").pose();
                const Frame goal = segment.required("goal").pose();
                segment.finish();
                // Segments are appended in file order.
                path += Path(std::make_shared<LinearPath>(start, goal));
            } else if (type == "circular") {
                const Frame start = segment.required("start").pose();
                const JsonNode center_node = segment.required("center");
                const auto center = center_node.fixed_numbers<3>();
                // keep_tool_to_surface_orientation defaults to true.
                bool keep = true;
                if (auto value = segment.optional("keep_tool_to_surface_orientation")) keep = value->boolean();
                std::shared_ptr<CircularPath> arc;
                // A circular segment gives either a goal pose, or theta with a normal. With a
                // goal, theta and normal stay unread and fail finish.
                if (segment.has("goal")) {
                    const Frame goal = segment.required("goal").pose();
                    arc = at(item, [&] { return std::make_shared<CircularPath>(start, goal, center, keep); });
                } else {
                    const double theta = segment.required("theta").number();
                    const auto normal = segment.required("normal").fixed_numbers<3>();
                    arc = at(item, [&] { return std::make_shared<CircularPath>(start, theta, center, normal, keep); });
                }
                segment.finish();
                at(item, [&] { return arc->length(); });  // refuses arcs that describe no geometry
                path += Path(arc);
            } else {
                type_node.fail("is no segment type: \"" + type + "\" (linear, circular)");
            }
        }
        return path;
    }

    PathFollowingMotion read_path_following(JsonObject& object, const std::string& name) const {
        const std::shared_ptr<Robot> robot = optional_robot(object);
        const Robot* fit = length_robot(robot);
        const Path path = read_path(object.required("path"));
        // velocity defaults to 50 and must be positive when given.
        double velocity = 50.0;
        if (auto node = object.optional("velocity")) {
            velocity = node->number();
            if (velocity <= 0.0) node->fail("must be positive");
        }
        PathFollowingMotion motion(name, robot, path, velocity);
        if (auto node = object.optional("soft_failure")) motion.soft_failure = node->boolean();
        if (auto node = object.optional("check_collision")) motion.check_collision = node->boolean();
        // reference_config is checked against fit like the joint lists of the other motions.
        motion.reference_config = read_reference(object, fit);
        return motion;
    }

    BimanualMotion read_bimanual(JsonObject& object, const std::string& name) const {
        const JsonNode robot_node = object.required("robot");
        // The robot must be a dual arm; every keyed value must use the name of its left or right
        // arm.
        auto robot = std::dynamic_pointer_cast<robots::DualArm>(robot_named(robot_node));
        if (!robot) robot_node.fail("must name a dual-arm robot");
        const auto check_arms = [&](const JsonNode& node, const auto& keyed) {
            for (const auto& [key, value] : keyed) {
                if (key != robot->left->name && key != robot->right->name) {
                    node.fail("is keyed by \"" + key + "\", which is no arm of " + robot->name);
                }
            }
        };
        const auto multi = [&](const JsonNode& node) {
            MultiRobotPoint point = read_multi_point(node);
            check_arms(node, point);
            return point;
        };
        // Sections are keyed by arm name like points, each read through required so the keyed
        // object's finish passes.
        const auto sections = [&](const JsonNode& node) {
            JsonObject keyed(node);
            MultiRobotLinearSection result;
            for (const auto& [key, value] : node.value().items())
                result.emplace(key, read_section(keyed.required(key)));
            keyed.finish();
            check_arms(node, result);
            return result;
        };
        // Start, goal and every waypoint must be multi-robot points keyed by the arm names.
        BimanualMotion motion(name, robot, multi(object.required("start")), multi(object.required("goal")));
        if (auto node = object.optional("is_coordinated")) motion.is_coordinated = node->boolean();
        // leader_arm must match the left or right arm's name exactly.
        if (auto node = object.optional("leader_arm")) {
            const std::string arm = node->name();
            if (arm == robot->left->name) {
                motion.leader_arm = robot->left;
            } else if (arm == robot->right->name) {
                motion.leader_arm = robot->right;
            } else {
                node->fail("names no arm of " + robot->name + ": \"" + arm + "\"");
            }
        }
        if (auto node = object.optional("waypoints")) {
            for (const JsonNode& item : node->items()) motion.waypoints.push_back(multi(item));
        }
        if (auto node = object.optional("linear_retraction")) motion.linear_retraction = sections(*node);
        if (auto node = object.optional("linear_approach")) motion.linear_approach = sections(*node);
        if (auto node = object.optional("path_length_loss_weight"))
            motion.path_length_loss_weight = node->non_negative();
        return motion;
    }

    AnyMotion read_motion(const JsonNode& item) const {
        JsonObject object(item);
        const JsonNode type_node = object.required("type");
        const std::string type = type_node.text();
        // type and name are read before the body, so every motion has a name for the uniqueness
        // check in read.
        const std::string name = object.required("name").name();
        std::optional<AnyMotion> motion;
        if (type == "motion") {
            motion = read_point_to_point(object, name);
        } else if (type == "linear") {
            motion = read_linear(object, name);
        } else if (type == "low_level") {
            motion = read_low_level(object, name);
        } else if (type == "path_following") {
            motion = read_path_following(object, name);
        } else if (type == "bimanual") {
            motion = read_bimanual(object, name);
        } else {
            // Unknown types fail, so motion is set whenever the code below is reached.
            type_node.fail("is no motion type: \"" + type + "\" (motion, linear, low_level, path_following, bimanual)");
        }
        // Runs after the body, so keys of other motion types fail here.
        object.finish();
        return std::move(*motion);
    }

    // Every JsonNode points at source_, so the reader must outlive the nodes made during read.
    detail::JsonSource source_;
    fs::path file_;
    fs::path base_;
    fs::path base_canonical_;
    std::shared_ptr<Environment> environment_;
    // robots_, waypoints_ and camera_names_ fill as sections are read and serve lookups and
    // uniqueness checks; point_keys_ holds every robot and arm name.
    std::map<std::string, std::shared_ptr<Robot>> robots_;
    std::set<std::string> point_keys_;
    std::map<std::string, EnvironmentWaypoint> waypoints_;
    std::set<std::string> camera_names_;
};

}  // namespace

// A folder stands for its project.json; if the folder check fails, the name is used as a file.
// Files are resolved against the document's own folder, or the current one when it has none.
std::shared_ptr<Planner> Planner::load_from_project_file(const std::filesystem::path& file) {
    std::error_code error;
    const fs::path document = fs::is_directory(file, error) ? file / "project.json" : file;
    return ProjectReader(document, document.parent_path(), "load_from_project_file").read();
}

std::shared_ptr<Planner> Planner::load_from_json_file(const std::filesystem::path& file,
                                                      const std::filesystem::path& base_path) {
    // base_path sets the folder that named files are resolved against; an empty path means the
    // current folder.
    return ProjectReader(file, base_path, "load_from_json_file").read();
}

}  // namespace kestro
