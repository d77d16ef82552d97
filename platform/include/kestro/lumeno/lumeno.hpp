#pragma once

// The live link to the Lumeno application: actions (what to show), requests (what to read back)
// and the client that carries them over a WebSocket through the relay daemon. The wire format
// is written down in docs/lumeno-wire.md.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "kestro/lumeno/lumeno_port.hpp"
#include "kestro/scene/obstacle.hpp"
#include "kestro/scene/path_command.hpp"
#include "kestro/scene/point.hpp"
#include "kestro/scene/trajectory.hpp"

namespace kestro {

class Robot;
struct Camera;

enum class CameraStream : std::int32_t { Color = 0, Depth = 1 };

struct LumenoOptions {
    // An IP address literal; the relay listens on loopback.
    std::string host = "127.0.0.1";
    std::string path = "/library";
    // The destructor and reconnect() wait this long for the close handshake before they drop
    // the connection at the TCP level.
    std::chrono::nanoseconds close_deadline = std::chrono::milliseconds{250};
    // Unread incoming messages kept for requests to look through, bounded by count and by total
    // size [bytes]; beyond either, the oldest go first (the newest is always kept).
    std::size_t max_queued_messages = 1024;
    std::size_t max_queued_bytes = 64 * 1024 * 1024;
    std::size_t max_message_size = 64 * 1024 * 1024;
    // A message not handed to the socket within the client's timeout, but at least this long,
    // gives the connection up.
    std::chrono::nanoseconds write_deadline_floor = std::chrono::seconds{1};
};

namespace detail {
class LumenoLink;
}

class Lumeno {
public:
    // One command of an action: an optional payload and the name of the element it is for.
    struct ActionCommand {
        std::optional<nlohmann::json> data;
        std::optional<std::string> target;
    };

    // One thing to do in Lumeno: a type and its commands, in order.
    struct Action {
        std::string type;
        std::vector<ActionCommand> commands;
    };

    // Actions by time [s]; actions of equal time keep the order they were added in.
    class Events : public std::multimap<double, Action> {
    public:
        // Adds after every action of the same time. A NaN time has no place in the order and is
        // refused with std::invalid_argument, leaving the container as it was.
        void add(double time, const Action& action);
    };

    // Port of the relay; starts from KESTRO_LUMENO_PORT (parse_lumeno_port).
    int port;
    // Playback speed factor sent with every run; 1 is real time.
    double speedup = 1.0;
    // Whether environment changes should be mirrored to Lumeno; stored for the environment.
    bool auto_sync;
    // Seconds: the connection deadline of the constructor, and how long a request waits for its
    // reply and a message for the socket.
    double timeout;

    // With auto_connect, makes one attempt within `timeout` seconds, as reconnect() does; a refusal
    // or a time-out leaves the client disconnected and never throws.
    explicit Lumeno(bool auto_sync = true, bool auto_connect = true, double timeout = 3.0, LumenoOptions options = {});
    // Sends a close frame (waiting at most close_deadline) and ends the I/O thread.
    ~Lumeno();
    Lumeno(const Lumeno&) = delete;
    Lumeno& operator=(const Lumeno&) = delete;

    // Closes any connection and connects anew to `port` within `timeout` seconds. A connection
    // counts once it has answered a ping: one that a relay drops right after the handshake (it
    // has no Lumeno application) does not. Each failed attempt logs a warning naming host and port.
    bool reconnect(double timeout = 3.0);
    bool is_connected() const;

    // Each answers whether the message was handed to the socket: false when not connected or
    // when the write failed (which also drops the connection). None throws for the connection.
    // One warning per disconnection says so: a lost connection, a failed attempt or, failing
    // those, the first message not sent; a connection that succeeds re-arms it.
    bool run_action(const Action& action) const;
    bool run_events(const Events& events) const;
    bool run_trajectory(const Trajectory& trajectory, const Events& events, bool loop_forever,
                        std::shared_ptr<Robot> robot) const;
    bool run_path_command(const PathCommand& path_command, double duration, const Events& events, bool loop_forever,
                          std::shared_ptr<Robot> robot) const;
    bool run_trajectories(const std::vector<std::pair<Trajectory, std::shared_ptr<Robot>>>& trajectories,
                          const Events& events, bool loop_forever) const;

    // Sends the request and returns the "reply" of the first message whose "reply_key" is `key`,
    // skipping any other. Throws KestroError ("lumeno") when not connected, when the request
    // cannot be sent, when the connection closes first or when no reply comes within `timeout`.
    // `operation` names the caller's operation in the message.
    nlohmann::json get_from_action(const Action& action, const std::string& key,
                                   std::string_view operation = "get_from_action");

    // The visual commands: each builds its action and runs it.
    bool set_joint_position(const std::vector<double>& joint_position, std::shared_ptr<Robot> robot) const;
    bool set_end_effector(const std::optional<Obstacle>& obstacle, std::shared_ptr<Robot> robot) const;
    bool set_item(const std::optional<Obstacle>& obstacle, std::shared_ptr<Robot> robot) const;
    bool set_material(const std::string& material, std::shared_ptr<Robot> robot) const;
    bool add_robot(const std::shared_ptr<Robot>& robot) const;
    bool add_robot_path(const std::vector<std::vector<double>>& points, std::shared_ptr<Robot> robot,
                        const std::string& name, const std::string& color, float stroke, float arrow_size) const;
    bool remove_robot_path(std::shared_ptr<Robot> robot, const std::string& name) const;
    bool add_obstacle(const Obstacle& obstacle) const;
    bool add_waypoint(const Point& point) const;
    bool update_obstacle(const Obstacle& obstacle) const;
    bool remove_obstacle(const Obstacle& obstacle) const;
    bool remove_by_name(const std::string& name) const;
    bool remove_by_tag(const std::string& tag) const;
    bool set_io_signal(const std::string& name, std::variant<int, float> value, std::shared_ptr<Robot> robot) const;
    bool set_camera_image_encoded(const std::string& image, std::shared_ptr<Camera> camera) const;
    bool set_camera_depth_map(const std::vector<std::vector<double>>& depths, float x, float y,
                              std::shared_ptr<Camera> camera) const;
    bool set_camera_point_cloud(const std::vector<double>& points, std::shared_ptr<Camera> camera) const;
    bool add_camera(std::shared_ptr<Camera> camera) const;
    bool update_camera(std::shared_ptr<Camera> camera) const;
    bool remove_camera(std::shared_ptr<Camera> camera) const;
    // Undoes what runs and events did in Lumeno, dynamic obstacles included.
    bool reset() const;

    // The requests; a reply of the wrong shape throws the JSON library's exception.
    std::vector<double> get_joint_position(std::shared_ptr<Robot> robot);
    std::string get_camera_image_encoded(CameraStream stream, std::shared_ptr<Camera> camera);

private:
    bool send(std::string message) const;
    // False, after the once-per-disconnection warning, unless connected; `type` names the message.
    bool ready_to_send(std::string_view type) const;

    std::unique_ptr<detail::LumenoLink> link_;
};

// Shared steps of the builders.
Lumeno::Action make_action(const std::string& type, const nlohmann::json& data);
void append_command_for_robot(Lumeno::Action& action, const std::optional<nlohmann::json>& data,
                              const std::shared_ptr<Robot>& robot);
void append_command_for_camera(Lumeno::Action& action, const std::optional<nlohmann::json>& data,
                               const std::shared_ptr<Camera>& camera);

// The builders: each returns a new action and sends nothing. With a robot, the joint position
// must hold at least the degrees of freedom of all its sub-robots (std::invalid_argument).
Lumeno::Action build_set_joint_position_action(const std::vector<double>& joint_position, std::shared_ptr<Robot> robot);
Lumeno::Action build_set_end_effector_action(const std::optional<Obstacle>& obstacle, std::shared_ptr<Robot> robot);
Lumeno::Action build_set_item_action(const std::optional<Obstacle>& obstacle, std::shared_ptr<Robot> robot);
Lumeno::Action build_set_material_action(const std::string& material, std::shared_ptr<Robot> robot);
Lumeno::Action build_add_robot_action(const std::shared_ptr<Robot>& robot);
Lumeno::Action build_add_robot_path_action(const std::vector<std::vector<double>>& points, std::shared_ptr<Robot> robot,
                                           const std::string& name, const std::string& color, float stroke,
                                           float arrow_size);
Lumeno::Action build_remove_robot_path_action(std::shared_ptr<Robot> robot, const std::string& name);
Lumeno::Action build_add_obstacle_action(const Obstacle& obstacle);
Lumeno::Action build_add_waypoint_action(const Point& point);
Lumeno::Action build_update_obstacle_action(const Obstacle& obstacle);
Lumeno::Action build_remove_obstacle_action(const Obstacle& obstacle);
Lumeno::Action build_remove_by_name_action(const std::string& name);
Lumeno::Action build_remove_by_tag_action(const std::string& tag);
Lumeno::Action build_set_io_signal_action(const std::string& name, std::variant<int, float> value,
                                          std::shared_ptr<Robot> robot);
Lumeno::Action build_set_camera_image_action(const std::string& image, std::shared_ptr<Camera> camera);
Lumeno::Action build_set_camera_depth_map_action(const std::vector<std::vector<double>>& depths, float x, float y,
                                                 std::shared_ptr<Camera> camera);
Lumeno::Action build_set_camera_point_cloud_action(const std::vector<double>& points, std::shared_ptr<Camera> camera);
Lumeno::Action build_add_camera_action(std::shared_ptr<Camera> camera);
Lumeno::Action build_update_camera_action(std::shared_ptr<Camera> camera);
Lumeno::Action build_remove_camera_action(std::shared_ptr<Camera> camera);
Lumeno::Action build_reset_action();
Lumeno::Action build_request_action(const std::string& type, const std::shared_ptr<Robot>& robot);
Lumeno::Action build_request_action(const std::string& type, const std::shared_ptr<Camera>& camera);

// Reading the value of a request's reply; each throws the JSON library's exception for a reply
// of the wrong shape (not an object, no "value", a value of the wrong kind).
std::vector<double> decode_joint_position_reply(const nlohmann::json& reply);
std::string decode_camera_image_reply(const nlohmann::json& reply);

// The wire messages, as compact JSON text with sorted keys.
namespace lumeno_wire {

nlohmann::json action_json(const Lumeno::Action& action);
nlohmann::json events_json(const Lumeno::Events& events);
std::string action_message(const Lumeno::Action& action);
std::string request_message(const Lumeno::Action& action, const std::string& reply_key);
std::string events_message(const Lumeno::Events& events, double speedup);
std::string trajectory_message(const Trajectory& trajectory, const Lumeno::Events& events, bool loop_forever,
                               const Robot* robot, double speedup);
std::string path_command_message(const PathCommand& path_command, double duration, const Lumeno::Events& events,
                                 bool loop_forever, const Robot* robot, double speedup);
std::string trajectories_message(const std::vector<std::pair<Trajectory, std::shared_ptr<Robot>>>& trajectories,
                                 const Lumeno::Events& events, bool loop_forever, double speedup);
// The "reply" of an incoming message when it answers `reply_key` (JSON null when it has none);
// nothing for a message that is not JSON, not an object or answers another key.
std::optional<nlohmann::json> reply_for(std::string_view message, const std::string& reply_key);

}  // namespace lumeno_wire

}  // namespace kestro
