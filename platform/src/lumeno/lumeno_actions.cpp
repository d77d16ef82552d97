// The actions and requests of the live link, and the messages that carry them.
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "io/scene_json.hpp"
#include "kestro/lumeno/lumeno.hpp"
#include "kestro/robots/robot.hpp"
#include "robots/describe.hpp"

namespace kestro {

namespace {

using nlohmann::json;

// Copies each value into a JSON array in the same order; an empty vector gives an empty array,
// never null.
json numbers(const std::vector<double>& values) {
    json out = json::array();
    for (double value : values) out.push_back(value);
    return out;
}

// Builds one inner array per row through numbers, so the rows may differ in length and nothing
// checks that they match.
json rows(const std::vector<std::vector<double>>& values) {
    json out = json::array();
    for (const auto& row : values) out.push_back(numbers(row));
    return out;
}

// A JSON value built with no argument is null, so the set-end-effector and set-item messages carry
// "data": null in place of an obstacle.
json obstacle_or_null(const std::optional<Obstacle>& obstacle) {
    json data;  // null without an obstacle
    if (obstacle) to_json(data, *obstacle);
    return data;
}

// Wraps a single command that carries the data and, when a robot is given, the robot's name as its
// target; a null robot leaves the command without a target.
Lumeno::Action robot_action(const std::string& type, const json& data, const std::shared_ptr<Robot>& robot) {
    Lumeno::Action action{type, {}};
    append_command_for_robot(action, data, robot);
    return action;
}

// Same as robot_action, with the camera's name as the target when a camera is given.
Lumeno::Action camera_action(const std::string& type, const json& data, const std::shared_ptr<Camera>& camera) {
    Lumeno::Action action{type, {}};
    append_command_for_camera(action, data, camera);
    return action;
}

// A null pointer becomes JSON null, so the run messages always carry a "robot" key whether or not
// a robot is named.
json robot_name_or_null(const Robot* robot) { return robot != nullptr ? json(robot->name) : json(nullptr); }

}  // namespace

void Lumeno::Events::add(double time, const Action& action) {
    // NaN compares false against every key, so letting it into the time-keyed multimap would break
    // the ordering that events_json relies on.
    if (std::isnan(time)) {
        throw std::invalid_argument("An event time must be a number, not NaN: it decides the order of the events.");
    }
    // A multimap inserts after the entries of an equal key.
    insert({time, action});
}

// Gives one untargeted command; data may be any JSON value, such as an object, a bare string or an
// empty string.
Lumeno::Action make_action(const std::string& type, const json& data) {
    Lumeno::Action action{type, {}};
    action.commands.push_back({data, std::nullopt});
    return action;
}

// A nullopt data leaves the command without a "data" key in action_json, which is not the same as
// data holding JSON null.
void append_command_for_robot(Lumeno::Action& action, const std::optional<json>& data,
                              const std::shared_ptr<Robot>& robot) {
    action.commands.push_back({data, robot ? std::optional<std::string>(robot->name) : std::nullopt});
}

void append_command_for_camera(Lumeno::Action& action, const std::optional<json>& data,
                               const std::shared_ptr<Camera>& camera) {
    action.commands.push_back({data, camera ? std::optional<std::string>(camera->name) : std::nullopt});
}

// Splits one flat joint list across the robot's parts in the order next_sub_robot yields them. For
// example, parts with 6 and 1 degrees of freedom and a list of 7 values give two commands: values
// 0 to 5 targeted at the first part's name and value 6 at the second's. Without a robot the whole
// list goes out as one untargeted command.
Lumeno::Action build_set_joint_position_action(const std::vector<double>& joint_position,
                                               std::shared_ptr<Robot> robot) {
    Lumeno::Action action{"set-joint-position", {}};
    if (!robot) {
        action.commands.push_back({numbers(joint_position), std::nullopt});
        return action;
    }
    // Count first, so that a short list builds nothing.
    std::vector<std::pair<std::shared_ptr<Robot>, std::size_t>> parts;
    std::size_t needed = 0;
    // next_sub_robot(nullptr) yields the first part and a null result ends the walk; a robot with
    // no parts gives needed 0 and an action with no commands.
    for (auto part = robot->next_sub_robot(nullptr); part; part = robot->next_sub_robot(part)) {
        const std::size_t dof = part->get_degrees_of_freedom();
        parts.emplace_back(part, dof);
        needed += dof;
    }
    // Only a short list is refused; a longer one passes, and its values past needed are never
    // sent.
    if (joint_position.size() < needed) {
        throw std::invalid_argument("set-joint-position: " + describe(*robot) + " has " + std::to_string(needed) +
                                    " degrees of freedom, but the joint position holds only " +
                                    std::to_string(joint_position.size()) + " values.");
    }
    std::size_t offset = 0;
    for (const auto& [part, dof] : parts) {
        json slice = json::array();
        for (std::size_t i = 0; i < dof; ++i) slice.push_back(joint_position[offset + i]);
        action.commands.push_back({std::move(slice), part->name});
        offset += dof;
    }
    return action;
}

Lumeno::Action build_set_end_effector_action(const std::optional<Obstacle>& obstacle, std::shared_ptr<Robot> robot) {
    return robot_action("set-end-effector", obstacle_or_null(obstacle), robot);
}

Lumeno::Action build_set_item_action(const std::optional<Obstacle>& obstacle, std::shared_ptr<Robot> robot) {
    return robot_action("set-item", obstacle_or_null(obstacle), robot);
}

// A material name gets the suffix, so "steel" is sent as "steelMaterial", while an empty name is
// sent as just "material".
Lumeno::Action build_set_material_action(const std::string& material, std::shared_ptr<Robot> robot) {
    return robot_action("set-material", material.empty() ? std::string("material") : material + "Material", robot);
}

Lumeno::Action build_add_robot_action(const std::shared_ptr<Robot>& robot) {
    json description;
    robot->to_json(description);
    return make_action("add-robot", description);
}

// Optional fields are left out when name or color is empty or stroke is zero or negative;
// arrow_size is always present, with a negative value clamped to 0.0, so stroke 0 and arrow_size
// -1 give only points and "arrow_size": 0.0.
Lumeno::Action build_add_robot_path_action(const std::vector<std::vector<double>>& points, std::shared_ptr<Robot> robot,
                                           const std::string& name, const std::string& color, float stroke,
                                           float arrow_size) {
    json data = json::object();
    data["points"] = rows(points);
    if (!name.empty()) data["name"] = name;
    if (!color.empty()) data["color"] = color;
    if (stroke > 0.0f) data["stroke"] = static_cast<double>(stroke);
    data["arrow_size"] = arrow_size >= 0.0f ? static_cast<double>(arrow_size) : 0.0;
    return robot_action("add-robot-path", data, robot);
}

// The name travels as a bare JSON string, and an empty name is still sent as "".
Lumeno::Action build_remove_robot_path_action(std::shared_ptr<Robot> robot, const std::string& name) {
    return robot_action("remove-robot-path", name, robot);
}

Lumeno::Action build_add_obstacle_action(const Obstacle& obstacle) {
    json data;
    to_json(data, obstacle);
    return make_action("add-obstacle", data);
}

Lumeno::Action build_add_waypoint_action(const Point& point) {
    json data;
    to_json(data, point);
    return make_action("add-waypoint", data);
}

Lumeno::Action build_update_obstacle_action(const Obstacle& obstacle) {
    json data;
    to_json(data, obstacle);
    return make_action("update-obstacle", data);
}

// Only the obstacle's name is sent, while add and update send the whole serialized obstacle.
Lumeno::Action build_remove_obstacle_action(const Obstacle& obstacle) {
    return make_action("remove-obstacle", obstacle.name);
}

Lumeno::Action build_remove_by_name_action(const std::string& name) { return make_action("remove-by-name", name); }

Lumeno::Action build_remove_by_tag_action(const std::string& tag) { return make_action("remove-by-tag", tag); }

// The int is stored as a JSON integer and the float as a JSON floating number, so 1 and 1.0f dump
// as 1 and 1.0 and stay distinguishable on the wire.
Lumeno::Action build_set_io_signal_action(const std::string& name, std::variant<int, float> value,
                                          std::shared_ptr<Robot> robot) {
    json data = json::object();
    data["name"] = name;
    if (const int* integer = std::get_if<int>(&value)) {
        data["value"] = static_cast<std::int64_t>(*integer);
    } else {
        data["value"] = static_cast<double>(std::get<float>(value));
    }
    return robot_action("set-io-signal", data, robot);
}

Lumeno::Action build_set_camera_image_action(const std::string& image, std::shared_ptr<Camera> camera) {
    return camera_action("set-camera-image", image, camera);
}

Lumeno::Action build_set_camera_depth_map_action(const std::vector<std::vector<double>>& depths, float x, float y,
                                                 std::shared_ptr<Camera> camera) {
    json data = json::object();
    data["depths"] = rows(depths);
    data["x"] = static_cast<double>(x);
    data["y"] = static_cast<double>(y);
    return camera_action("set-camera-depth-map", data, camera);
}

Lumeno::Action build_set_camera_point_cloud_action(const std::vector<double>& points, std::shared_ptr<Camera> camera) {
    json data = json::object();
    data["points"] = numbers(points);
    return camera_action("set-camera-point-cloud", data, camera);
}

// The camera is dereferenced, so it must not be null; the same holds for the robot in
// build_add_robot_action.
Lumeno::Action build_add_camera_action(std::shared_ptr<Camera> camera) {
    json data;
    to_json(data, *camera);
    return make_action("add-camera", data);
}

// Update and removal send the whole camera and name it as their target.
Lumeno::Action build_update_camera_action(std::shared_ptr<Camera> camera) {
    json data;
    to_json(data, *camera);
    return camera_action("update-camera", data, camera);
}

Lumeno::Action build_remove_camera_action(std::shared_ptr<Camera> camera) {
    json data;
    to_json(data, *camera);
    return camera_action("remove-camera", data, camera);
}

// Reset carries an empty string as its data, not null and not an absent field.
Lumeno::Action build_reset_action() { return make_action("reset", ""); }

// A request has no payload of its own: the caller's type names what is asked, the empty string
// fills the data, and the robot or camera name in the second overload is the target.
Lumeno::Action build_request_action(const std::string& type, const std::shared_ptr<Robot>& robot) {
    return robot_action(type, "", robot);
}

Lumeno::Action build_request_action(const std::string& type, const std::shared_ptr<Camera>& camera) {
    return camera_action(type, "", camera);
}

// Accepts only an object holding a "value" key; every other shape ends in a json exception instead
// of an empty position.
std::vector<double> decode_joint_position_reply(const json& reply) {
    // Const access: operator[] refuses a non-object (305) without turning null into an object,
    // at() refuses an object without the key (403).
    const json& value = reply.is_object() ? reply.at("value") : reply["value"];
    if (!value.is_array()) return value.get<std::vector<double>>();  // throws 302 naming the type
    std::vector<double> position;
    position.reserve(value.size());
    // Each element must convert to double: integers are accepted, while [1, "2"] throws on its
    // second element.
    for (const json& element : value) position.push_back(element.get<double>());
    return position;
}

// Same lookup as decode_joint_position_reply, and the value must be a JSON string or get throws.
std::string decode_camera_image_reply(const json& reply) {
    const json& value = reply.is_object() ? reply.at("value") : reply["value"];
    return value.get<std::string>();
}

namespace lumeno_wire {

// Produces {"commands": [...], "type": ...}; each item holds only the fields that are set, so a
// nullopt data or target leaves that key out, while data holding null writes "data": null.
json action_json(const Lumeno::Action& action) {
    json commands = json::array();
    for (const auto& command : action.commands) {
        json item = json::object();
        if (command.data) item["data"] = *command.data;
        if (command.target) item["target"] = *command.target;
        commands.push_back(std::move(item));
    }
    return json{{"commands", std::move(commands)}, {"type", action.type}};
}

// The multimap walks in ascending time, and entries with equal times keep the order in which they
// were added, giving a list of {action, time} objects.
json events_json(const Lumeno::Events& events) {
    json list = json::array();
    for (const auto& [time, action] : events) list.push_back(json{{"action", action_json(action)}, {"time", time}});
    return list;
}

std::string action_message(const Lumeno::Action& action) { return action_json(action).dump(); }

// The reply_key is added at the top level of the action object, which is where reply_for looks for
// it in the answer.
std::string request_message(const Lumeno::Action& action, const std::string& reply_key) {
    json message = action_json(action);
    message["reply_key"] = reply_key;
    return message.dump();
}

std::string events_message(const Lumeno::Events& events, double speedup) {
    return json{{"events", events_json(events)}, {"speedup", speedup}, {"type", "run-events"}}.dump();
}

// trajectory.to_json() gives text that is parsed back, so the trajectory nests as a JSON object
// rather than an escaped string; malformed text makes json::parse throw.
std::string trajectory_message(const Trajectory& trajectory, const Lumeno::Events& events, bool loop_forever,
                               const Robot* robot, double speedup) {
    return json{{"events", events_json(events)},
                {"loop_forever", loop_forever},
                {"robot", robot_name_or_null(robot)},
                {"speedup", speedup},
                {"trajectory", json::parse(trajectory.to_json())},
                {"type", "run-trajectory"}}
        .dump();
}

std::string path_command_message(const PathCommand& path_command, double duration, const Lumeno::Events& events,
                                 bool loop_forever, const Robot* robot, double speedup) {
    json command;
    to_json(command, path_command);
    return json{{"duration", duration},
                {"events", events_json(events)},
                {"loop_forever", loop_forever},
                {"path_command", std::move(command)},
                {"robot", robot_name_or_null(robot)},
                {"speedup", speedup},
                {"type", "run-path-command"}}
        .dump();
}

// Each trajectory stays paired with its robot's name, or null when the pointer is empty.
std::string trajectories_message(const std::vector<std::pair<Trajectory, std::shared_ptr<Robot>>>& trajectories,
                                 const Lumeno::Events& events, bool loop_forever, double speedup) {
    json list = json::array();
    for (const auto& [trajectory, robot] : trajectories) {
        list.push_back(
            json{{"robot", robot_name_or_null(robot.get())}, {"trajectory", json::parse(trajectory.to_json())}});
    }
    return json{{"events", events_json(events)},
                {"loop_forever", loop_forever},
                {"speedup", speedup},
                {"trajectories", std::move(list)},
                {"type", "run-trajectories"}}
        .dump();
}

// Returns nullopt for any message that is not the answer to this key: invalid JSON, a non-object,
// or a "reply_key" that is missing, not a string or different.
std::optional<json> reply_for(std::string_view message, const std::string& reply_key) {
    json parsed = json::parse(message, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object()) return std::nullopt;  // also what a parse failure gives (discarded)
    const auto key = parsed.find("reply_key");
    if (key == parsed.end() || !key->is_string() || key->get_ref<const std::string&>() != reply_key) {
        return std::nullopt;
    }
    const auto reply = parsed.find("reply");
    // A matching message without "reply" gives a present JSON null, so a caller can tell an empty
    // answer from a message that was not its answer.
    return reply == parsed.end() ? json(nullptr) : std::move(*reply);
}

}  // namespace lumeno_wire

}  // namespace kestro
