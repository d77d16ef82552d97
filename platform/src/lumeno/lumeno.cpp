// The live-link client: one I/O thread per client owns the WebSocket; callers post to it and
// wait, since a Beast stream must never be used from two threads.
#include "kestro/lumeno/lumeno.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "core/fail.hpp"
#include "kestro/core/error.hpp"
#include "kestro/core/log.hpp"
#include "kestro/robots/camera.hpp"
#include "kestro/robots/robot.hpp"
#include "lumeno/incoming_queue.hpp"

namespace kestro {

namespace detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using error_code = boost::system::error_code;

namespace {

// Seconds as a duration, for deadlines: NaN and negative give none, and a day is plenty.
std::chrono::nanoseconds seconds_to_duration(double seconds) {
    if (!(seconds > 0.0)) return std::chrono::nanoseconds{0};
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(std::min(seconds, 86400.0)));
}

// How long a caller waits beyond the I/O thread's own deadline before it gives up on an answer.
constexpr std::chrono::seconds answer_margin{1};

}  // namespace

class LumenoLink {
public:
    enum class Next { message, timeout, closed };

    explicit LumenoLink(LumenoOptions options) : options_(std::move(options)) {
        thread_ = std::thread([this] { run(); });
    }

    ~LumenoLink() {
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> closed = done->get_future();
        asio::post(io_, [this, done] {
            if (current_) {
                retire(current_, done);
                current_.reset();
            } else {
                done->set_value();
            }
            work_.reset();
        });
        closed.wait_for(options_.close_deadline + answer_margin);
        io_.stop();  // a peer that never finished the close is abandoned here
        thread_.join();
        current_.reset();
    }

    // One attempt; a failure is logged once, naming where the client tried to go and why. Only a
    // connection that answers a ping counts: a relay without a Lumeno application completes the
    // handshake and then drops the client at once.
    bool connect(int port, std::chrono::nanoseconds timeout) {
        auto promise = std::make_shared<std::promise<Attempt>>();
        std::future<Attempt> result = promise->get_future();
        asio::post(io_, [this, port, timeout, promise] { start_connect(port, timeout, promise); });
        Attempt attempt{false, "the client's I/O thread did not answer in time"};
        if (result.wait_for(timeout + options_.close_deadline + answer_margin) == std::future_status::ready) {
            attempt = result.get();
        }
        if (!attempt.connected) {
            log_warning("lumeno", "Could not connect to Lumeno Live at " + where(port) + ": " + attempt.failure + ".");
            warned_.store(true);  // no further word until a connection succeeds
        }
        return attempt.connected;
    }

    bool connected() const { return open_.load(); }

    // `what` could not be sent for want of a connection; said once per disconnection, not per call.
    void not_sent(int port, std::string_view what) {
        if (warned_.exchange(true)) return;
        log_warning("lumeno", "Not connected to Lumeno Live at " + where(port) + ": " + std::string(what) +
                                  " was not sent. Nothing is sent, and this is not repeated, until a connection "
                                  "succeeds.");
    }

    bool send(std::string text, std::chrono::nanoseconds deadline) {
        if (!open_.load()) return false;
        auto promise = std::make_shared<std::promise<bool>>();
        std::future<bool> result = promise->get_future();
        asio::post(io_, [this, text = std::move(text), deadline, promise]() mutable {
            const auto session = current_;
            if (!session || !session->open) {
                promise->set_value(false);
                return;
            }
            session->writes.push_back({std::move(text), std::max(deadline, options_.write_deadline_floor), promise});
            if (!session->writing) write_next(session);
        });
        // The I/O thread ends every write by its deadline; the margin only guards against a stall.
        if (result.wait_for(std::max(deadline, options_.write_deadline_floor) + answer_margin) !=
            std::future_status::ready) {
            return false;
        }
        return result.get();
    }

    void clear_incoming() {
        std::lock_guard lock(mutex_);
        incoming_.clear();
    }

    // Queued messages come first, even after the connection closed.
    Next next_message(std::string& out, Clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        changed_.wait_until(lock, deadline, [this] { return !incoming_.empty() || !open_.load(); });
        if (!incoming_.empty()) {
            out = incoming_.pop();
            return Next::message;
        }
        return open_.load() ? Next::timeout : Next::closed;
    }

private:
    struct Attempt {
        bool connected;
        std::string failure;  // why not, when not connected
    };

    struct Write {
        std::string text;
        std::chrono::nanoseconds deadline;
        std::shared_ptr<std::promise<bool>> done;
    };

    struct Session {
        Session(asio::io_context& io, int port) : ws(io), write_timer(io), port(port) {}
        websocket::stream<beast::tcp_stream> ws;
        beast::flat_buffer buffer;
        asio::steady_timer write_timer;  // also the deadline of the confirmation
        int port;
        // Set from the handshake until the connection is confirmed (or not): the attempt waiting.
        std::shared_ptr<std::promise<Attempt>> attempt;
        bool ping_sent = false;
        bool pong_received = false;
        std::deque<Write> writes;
        std::uint64_t write_number = 0;
        bool writing = false;
        bool open = false;
    };
    using SessionPtr = std::shared_ptr<Session>;

    void run() {
        for (;;) {
            try {
                io_.run();
                return;
            } catch (...) {
                // A handler must not take the thread down; the loop goes on with the next one.
            }
        }
    }

    void set_open(const SessionPtr& session, bool open) {
        session->open = open;
        if (session == current_) {
            {
                std::lock_guard lock(mutex_);
                open_.store(open);
            }
            changed_.notify_all();
        }
    }

    static void drop_socket(const SessionPtr& session) {
        error_code ignored;
        beast::get_lowest_layer(session->ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(session->ws).close();
    }

    std::string where(int port) const { return options_.host + ":" + std::to_string(port) + options_.path; }

    // The connection is over: fail the writes still waiting, or the attempt still waiting for its
    // confirmation, and release the socket. An open connection that ends other than by retire()
    // is lost, which is said before is_connected turns false.
    void end_session(const SessionPtr& session, const std::string& reason) {
        if (session->open && session == current_) {
            warned_.store(true);
            log_warning("lumeno", "Lost the connection to Lumeno Live at " + where(session->port) + ": " + reason +
                                      ". Nothing is sent until a connection succeeds.");
        }
        set_open(session, false);
        for (Write& write : session->writes) write.done->set_value(false);
        session->writes.clear();
        session->writing = false;
        session->write_timer.cancel();
        drop_socket(session);
        if (session->attempt) std::exchange(session->attempt, nullptr)->set_value({false, reason});
    }

    static std::string ending(const Session& session, error_code error) {
        if (error != websocket::error::closed) return error.message();
        const auto& close = session.ws.reason();
        std::string text = "closed by the peer with code " + std::to_string(close.code);
        if (!close.reason.empty()) text += " (" + std::string(close.reason.data(), close.reason.size()) + ")";
        return text;
    }

    void start_connect(int port, std::chrono::nanoseconds timeout, const std::shared_ptr<std::promise<Attempt>>& done) {
        if (current_) {
            retire(current_, nullptr);
            current_.reset();
            std::lock_guard lock(mutex_);
            open_.store(false);
            incoming_.clear();
        }
        error_code error;
        const auto address = asio::ip::make_address(options_.host, error);
        if (error) {
            done->set_value({false, "the host is not an IP address (" + error.message() + ")"});
            return;
        }
        if (port < 1 || port > 65535) {
            done->set_value({false, "the port is not between 1 and 65535"});
            return;
        }
        if (timeout <= std::chrono::nanoseconds{0}) {
            done->set_value({false, "the time-out is not positive"});
            return;
        }
        auto session = std::make_shared<Session>(io_, port);
        current_ = session;
        const auto deadline = Clock::now() + timeout;
        beast::get_lowest_layer(session->ws).expires_at(deadline);
        beast::get_lowest_layer(session->ws)
            .async_connect(tcp::endpoint(address, static_cast<unsigned short>(port)), [this, session, done, port,
                                                                                       deadline](
                                                                                          error_code connect_error) {
                if (connect_error || session != current_) {
                    drop_socket(session);
                    done->set_value({false, connect_error ? connect_error.message() : "superseded by a newer attempt"});
                    return;
                }
                beast::get_lowest_layer(session->ws).expires_at(deadline);
                session->ws.read_message_max(options_.max_message_size);
                session->ws.async_handshake(options_.host + ":" + std::to_string(port), options_.path,
                                            [this, session, done, deadline](error_code handshake_error) {
                                                if (handshake_error || session != current_) {
                                                    drop_socket(session);
                                                    done->set_value({false, handshake_error
                                                                                ? "WebSocket handshake: " +
                                                                                      handshake_error.message()
                                                                                : "superseded by a newer attempt"});
                                                    return;
                                                }
                                                // From here the WebSocket layer answers pings and closes; no time limit on
                                                // an idle connection.
                                                beast::get_lowest_layer(session->ws).expires_never();
                                                session->ws.text(true);
                                                // The wire contract is one frame per message; Beast would split large ones.
                                                session->ws.auto_fragment(false);
                                                session->attempt = done;
                                                read_next(session);
                                                confirm(session, deadline);
                                            });
            });
    }

    // The handshake is done, yet a relay without a Lumeno application drops a library client right
    // after it. The answer to a ping (which the relay gives an accepted client itself) confirms the
    // connection; the close confirms the refusal. A peer that stays but never answers counts as
    // connected at the deadline.
    void confirm(const SessionPtr& session, Clock::time_point deadline) {
        Session* const raw = session.get();  // the stream owns the callback: a shared owner would be a cycle
        session->ws.control_callback([this, raw](websocket::frame_type kind, beast::string_view) {
            if (kind != websocket::frame_type::pong || raw != current_.get()) return;
            raw->pong_received = true;
            if (raw->ping_sent) accept(current_);
        });
        session->ws.async_ping({}, [this, session](error_code error) {
            if (error) return end_session(session, "WebSocket ping: " + error.message());
            session->ping_sent = true;
            if (session->pong_received) accept(session);
        });
        session->write_timer.expires_at(deadline);
        session->write_timer.async_wait([this, session](error_code error) {
            if (error || !session->attempt) return;
            if (session->ping_sent) return accept(session);
            end_session(session, "the connection did not take a ping within the time-out");
        });
    }

    void accept(const SessionPtr& session) {
        if (!session->attempt) return;
        session->write_timer.cancel();
        warned_.store(false);  // here, so that a loss right after it is still said
        set_open(session, true);
        std::exchange(session->attempt, nullptr)->set_value({true, {}});
    }

    // Keeps one read pending for as long as the connection lives.
    void read_next(const SessionPtr& session) {
        session->ws.async_read(session->buffer, [this, session](error_code error, std::size_t) {
            if (error) {
                const std::string why = ending(*session, error);
                end_session(session, session->attempt ? "turned away right after the handshake (" + why +
                                                            "); the relay does this while no Lumeno application "
                                                            "is connected"
                                                      : why);
                return;
            }
            if (session->ws.got_text() && session == current_) {
                {
                    std::lock_guard lock(mutex_);
                    incoming_.push(beast::buffers_to_string(session->buffer.data()));
                }
                changed_.notify_all();
            }
            session->buffer.consume(session->buffer.size());
            read_next(session);
        });
    }

    void write_next(const SessionPtr& session) {
        if (session->writes.empty() || !session->open) {
            session->writing = false;
            return;
        }
        session->writing = true;
        const std::uint64_t number = ++session->write_number;
        Write& write = session->writes.front();
        // A peer that stops reading must not hold a caller for ever: past the deadline the
        // connection is given up.
        session->write_timer.expires_after(write.deadline);
        session->write_timer.async_wait([this, session, number, deadline = write.deadline](error_code error) {
            if (!error && session->writing && session->write_number == number) {
                end_session(session, "a message was not taken within " +
                                         text::number(std::chrono::duration<double>(deadline).count()) + " s");
            }
        });
        session->ws.async_write(asio::buffer(write.text), [this, session, number](error_code error, std::size_t) {
            if (session->write_number != number || session->writes.empty()) return;  // ended meanwhile
            session->write_timer.cancel();
            const auto done = session->writes.front().done;
            session->writes.pop_front();
            done->set_value(!error);
            if (error) {
                end_session(session, error.message());
                return;
            }
            write_next(session);
        });
    }

    // Closes a connection politely: a close frame, then the socket once the peer answered or
    // close_deadline passed. `done` (if any) is set when the socket is gone.
    void retire(const SessionPtr& session, const std::shared_ptr<std::promise<void>>& done) {
        if (!session->open) {
            drop_socket(session);
            if (done) done->set_value();
            return;
        }
        set_open(session, false);
        auto timer = std::make_shared<asio::steady_timer>(io_, options_.close_deadline);
        timer->async_wait([session](error_code error) {
            if (!error) drop_socket(session);
        });
        session->ws.async_close(websocket::close_code::normal, [this, session, timer, done](error_code) {
            timer->cancel();
            end_session(session, "closed by the client");
            if (done) done->set_value();
        });
    }

    const LumenoOptions options_;
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_{io_.get_executor()};
    SessionPtr current_;  // I/O thread only (and the destructor once the thread has ended)

    std::atomic<bool> open_{false};
    // Whether, since the last connection succeeded, a warning said that the client is not connected.
    std::atomic<bool> warned_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    IncomingQueue incoming_{options_.max_queued_messages, options_.max_queued_bytes};

    std::thread thread_;  // last: it starts once everything it uses exists
};

}  // namespace detail

Lumeno::Lumeno(bool auto_sync, bool auto_connect, double timeout, LumenoOptions options)
    : port(static_cast<int>(parse_lumeno_port(std::getenv("KESTRO_LUMENO_PORT")))),
      auto_sync(auto_sync),
      timeout(timeout),
      link_(std::make_unique<detail::LumenoLink>(std::move(options))) {
    if (auto_connect) link_->connect(port, detail::seconds_to_duration(timeout));
}

Lumeno::~Lumeno() = default;

bool Lumeno::reconnect(double timeout) { return link_->connect(port, detail::seconds_to_duration(timeout)); }

bool Lumeno::is_connected() const { return link_->connected(); }

bool Lumeno::send(std::string message) const {
    return link_->send(std::move(message), detail::seconds_to_duration(timeout));
}

bool Lumeno::ready_to_send(std::string_view type) const {
    if (is_connected()) return true;
    link_->not_sent(port, "\"" + std::string(type) + "\"");
    return false;
}

bool Lumeno::run_action(const Action& action) const {
    if (!ready_to_send(action.type)) return false;
    return send(lumeno_wire::action_message(action));
}

bool Lumeno::run_events(const Events& events) const {
    if (!ready_to_send("run-events")) return false;
    return send(lumeno_wire::events_message(events, speedup));
}

bool Lumeno::run_trajectory(const Trajectory& trajectory, const Events& events, bool loop_forever,
                            std::shared_ptr<Robot> robot) const {
    if (!ready_to_send("run-trajectory")) return false;
    return send(lumeno_wire::trajectory_message(trajectory, events, loop_forever, robot.get(), speedup));
}

bool Lumeno::run_path_command(const PathCommand& path_command, double duration, const Events& events, bool loop_forever,
                              std::shared_ptr<Robot> robot) const {
    if (!ready_to_send("run-path-command")) return false;
    return send(lumeno_wire::path_command_message(path_command, duration, events, loop_forever, robot.get(), speedup));
}

bool Lumeno::run_trajectories(const std::vector<std::pair<Trajectory, std::shared_ptr<Robot>>>& trajectories,
                              const Events& events, bool loop_forever) const {
    if (!ready_to_send("run-trajectories")) return false;
    return send(lumeno_wire::trajectories_message(trajectories, events, loop_forever, speedup));
}

namespace {
constexpr Failures fail{"lumeno"};
}  // namespace

nlohmann::json Lumeno::get_from_action(const Action& action, const std::string& key, std::string_view operation) {
    const std::string what = "the request \"" + action.type + "\" (reply key \"" + key + "\")";
    if (!is_connected()) fail(operation, "not connected to Lumeno Live, cannot send " + what);
    // Nothing that arrived before the request can answer it (a late reply to an earlier one).
    link_->clear_incoming();
    if (!send(lumeno_wire::request_message(action, key))) fail(operation, "could not send " + what + " to Lumeno Live");
    const auto deadline = detail::Clock::now() + detail::seconds_to_duration(timeout);
    std::string message;
    for (;;) {
        switch (link_->next_message(message, deadline)) {
            case detail::LumenoLink::Next::message:
                if (auto reply = lumeno_wire::reply_for(message, key)) return std::move(*reply);
                break;
            case detail::LumenoLink::Next::timeout:
                fail(operation, "no reply to " + what + " within " + text::number(timeout) + " s");
            case detail::LumenoLink::Next::closed:
                fail(operation, "the connection to Lumeno Live closed before the reply to " + what);
        }
    }
}

bool Lumeno::set_joint_position(const std::vector<double>& joint_position, std::shared_ptr<Robot> robot) const {
    return run_action(build_set_joint_position_action(joint_position, std::move(robot)));
}

bool Lumeno::set_end_effector(const std::optional<Obstacle>& obstacle, std::shared_ptr<Robot> robot) const {
    return run_action(build_set_end_effector_action(obstacle, std::move(robot)));
}

bool Lumeno::set_item(const std::optional<Obstacle>& obstacle, std::shared_ptr<Robot> robot) const {
    return run_action(build_set_item_action(obstacle, std::move(robot)));
}

bool Lumeno::set_material(const std::string& material, std::shared_ptr<Robot> robot) const {
    return run_action(build_set_material_action(material, std::move(robot)));
}

bool Lumeno::add_robot(const std::shared_ptr<Robot>& robot) const { return run_action(build_add_robot_action(robot)); }

bool Lumeno::add_robot_path(const std::vector<std::vector<double>>& points, std::shared_ptr<Robot> robot,
                            const std::string& name, const std::string& color, float stroke, float arrow_size) const {
    return run_action(build_add_robot_path_action(points, std::move(robot), name, color, stroke, arrow_size));
}

bool Lumeno::remove_robot_path(std::shared_ptr<Robot> robot, const std::string& name) const {
    return run_action(build_remove_robot_path_action(std::move(robot), name));
}

bool Lumeno::add_obstacle(const Obstacle& obstacle) const { return run_action(build_add_obstacle_action(obstacle)); }

bool Lumeno::add_waypoint(const Point& point) const { return run_action(build_add_waypoint_action(point)); }

bool Lumeno::update_obstacle(const Obstacle& obstacle) const {
    return run_action(build_update_obstacle_action(obstacle));
}

bool Lumeno::remove_obstacle(const Obstacle& obstacle) const {
    return run_action(build_remove_obstacle_action(obstacle));
}

bool Lumeno::remove_by_name(const std::string& name) const { return run_action(build_remove_by_name_action(name)); }

bool Lumeno::remove_by_tag(const std::string& tag) const { return run_action(build_remove_by_tag_action(tag)); }

bool Lumeno::set_io_signal(const std::string& name, std::variant<int, float> value,
                           std::shared_ptr<Robot> robot) const {
    return run_action(build_set_io_signal_action(name, value, std::move(robot)));
}

bool Lumeno::set_camera_image_encoded(const std::string& image, std::shared_ptr<Camera> camera) const {
    return run_action(build_set_camera_image_action(image, std::move(camera)));
}

bool Lumeno::set_camera_depth_map(const std::vector<std::vector<double>>& depths, float x, float y,
                                  std::shared_ptr<Camera> camera) const {
    return run_action(build_set_camera_depth_map_action(depths, x, y, std::move(camera)));
}

bool Lumeno::set_camera_point_cloud(const std::vector<double>& points, std::shared_ptr<Camera> camera) const {
    return run_action(build_set_camera_point_cloud_action(points, std::move(camera)));
}

bool Lumeno::add_camera(std::shared_ptr<Camera> camera) const {
    return run_action(build_add_camera_action(std::move(camera)));
}

bool Lumeno::update_camera(std::shared_ptr<Camera> camera) const {
    return run_action(build_update_camera_action(std::move(camera)));
}

bool Lumeno::remove_camera(std::shared_ptr<Camera> camera) const {
    return run_action(build_remove_camera_action(std::move(camera)));
}

bool Lumeno::reset() const { return run_action(build_reset_action()); }

std::vector<double> Lumeno::get_joint_position(std::shared_ptr<Robot> robot) {
    return decode_joint_position_reply(
        get_from_action(build_request_action("get-joint-position", robot), "joint-position", "get_joint_position"));
}

std::string Lumeno::get_camera_image_encoded(CameraStream stream, std::shared_ptr<Camera> camera) {
    const bool color = stream == CameraStream::Color;
    return decode_camera_image_reply(
        get_from_action(build_request_action(color ? "get-camera-color-image" : "get-camera-depth-image", camera),
                        color ? "camera-color-image" : "camera-depth-image", "get_camera_image_encoded"));
}

}  // namespace kestro
