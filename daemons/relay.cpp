#include "daemons/relay.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "daemons/pid_file.hpp"
#include "module/native/logger.hpp"

namespace kestro::daemons {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
// A socket bound to the loop's own executor type, which saves type-erasing the executor on
// every operation of the hot path.
using LoopSocket = asio::basic_stream_socket<tcp, asio::io_context::executor_type>;

namespace {

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

bool loopback_host(std::string_view host) {
    if (equal_ignoring_case(host, "localhost") || host == "[::1]") return true;
    in_addr address{};
    const std::string text(host);
    return ::inet_pton(AF_INET, text.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

std::int64_t steady_now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// An HTTP date in the fixed English form, whatever the process locale.
std::string http_date() {
    static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[utc.tm_wday], utc.tm_mday,
                  months[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

constexpr const char* listen_failure = "Could not open port for server. Is it already running?";
constexpr std::size_t read_chunk = 64 * 1024;
// A read buffer that grew for a large message is given back rather than kept per connection.
constexpr std::size_t kept_buffer_capacity = 256 * 1024;

enum class Side { none, library, lumeno };
enum class Phase { request, handshake, open };

}  // namespace

std::vector<std::string> parse_allowed_origins(const char* text) {
    std::vector<std::string> origins;
    if (text == nullptr) return origins;
    std::string_view rest(text);
    for (;;) {
        const std::size_t comma = rest.find(',');
        const std::string_view entry = trim(rest.substr(0, comma));
        if (!entry.empty()) origins.emplace_back(entry);
        if (comma == std::string_view::npos) return origins;
        rest.remove_prefix(comma + 1);
    }
}

bool origin_allowed(std::string_view origin, const std::vector<std::string>& allowed) {
    origin = trim(origin);
    for (const std::string& entry : allowed) {
        if (equal_ignoring_case(origin, entry)) return true;
    }
    // scheme "://" host [":" port], nothing after it
    const std::size_t separator = origin.find("://");
    if (separator == std::string_view::npos || separator == 0) return false;
    std::string_view host = origin.substr(separator + 3);
    if (host.find_first_of("/?#@") != std::string_view::npos) return false;
    if (!host.empty() && host.front() == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos) return false;
        host = host.substr(0, close + 1);
    } else {
        host = host.substr(0, host.find(':'));
    }
    return loopback_host(host);
}

RelayOptions relay_options_from_environment() {
    RelayOptions options;
    options.port = parse_lumeno_port(std::getenv("KESTRO_LUMENO_PORT"));
    const char* host = std::getenv("KESTRO_LUMENO_HOST");
    if (const std::string_view value = trim(host != nullptr ? host : ""); !value.empty()) options.host = value;
    options.allowed_origins = parse_allowed_origins(std::getenv("KESTRO_LUMENO_ALLOWED_ORIGINS"));
    return options;
}

namespace detail {

class Connection;

// Sockets with gathered output, written out once the event loop has run every handler that
// was ready (see RelayServer::run).
struct FlushQueue {
    std::vector<std::function<void()>> pending;
};

struct Relay {
    explicit Relay(RelayOptions options) : options(std::move(options)), last_activity(steady_now()) {}
    ~Relay() {
        // Connections still owned by pending handlers go with the event loop, while the sets
        // they leave in their destructors still exist.
        sweep.reset();
        accept_retry.reset();
        acceptor.reset();
        io.reset();
    }

    void start_accepting();
    void schedule_sweep();
    void close_all();
    void watchdog();
    void touch_activity() { last_activity.store(steady_now()); }
    void forget(Connection* connection) {
        connections.erase(connection);
        library_clients.erase(connection);
        lumeno_clients.erase(connection);
    }
    void pass_on(Connection& sender, bool text, const beast::flat_buffer& data);

    const RelayOptions options;
    std::atomic<std::int64_t> last_activity;
    // Every connection, in whatever phase; and the two sides of the relay.
    std::unordered_set<Connection*> connections;
    std::unordered_set<Connection*> library_clients;
    std::unordered_set<Connection*> lumeno_clients;
    std::uint16_t bound_port = 0;
    std::string bound_address;
    // Bytes of incoming messages read but not yet complete, over all connections.
    std::size_t unfinished_total = 0;

    FlushQueue flushes;

    std::mutex stop_mutex;
    std::condition_variable stop_wakeup;
    bool stop = false;

    std::optional<asio::io_context> io{std::in_place, 1};
    std::optional<tcp::acceptor> acceptor{std::in_place, *io};
    std::optional<asio::steady_timer> sweep{std::in_place, *io};
    std::optional<asio::steady_timer> accept_retry{std::in_place, *io};
};

// The stream under each WebSocket: reads arrive in large chunks, and writes are gathered in a
// buffer that is handed to the kernel once the event loop has nothing else ready, so that a
// burst of messages to one client costs one system call instead of one per message. Writes
// are non-blocking calls of our own, never an operation that holds on to the buffer, so the
// buffer may grow (and move) at any time.
class RelaySocket {
public:
    using executor_type = LoopSocket::executor_type;

    RelaySocket(LoopSocket socket, beast::flat_buffer early_input, FlushQueue& flushes)
        : state(std::make_shared<State>(std::move(socket), flushes)) {
        const auto bytes = early_input.cdata();
        asio::buffer_copy(state->input.prepare(bytes.size()), bytes);
        state->input.commit(bytes.size());
        beast::error_code ec;
        state->socket.non_blocking(true, ec);
        if (ec) state->failure = ec;
    }

    executor_type get_executor() noexcept { return state->socket.get_executor(); }

    // What the kernel has not taken yet: gathered frames and the rest of a partial write.
    std::size_t unsent() const { return state->output.size(); }
    bool failed() const { return static_cast<bool>(state->failure); }

    // Hands gathered output to the kernel at once, as far as it takes it without waiting.
    void write_now() { write_available(*state); }

    // Appends one complete, final, unmasked server frame. Frames that the WebSocket layer
    // writes itself (pongs, close frames) are appended whole as well, so the two never
    // interleave.
    void send_frame(bool text, std::string_view payload) {
        unsigned char header[10];
        std::size_t size = 2;
        header[0] = 0x80 | (text ? 0x1 : 0x2);
        if (payload.size() < 126) {
            header[1] = static_cast<unsigned char>(payload.size());
        } else if (payload.size() <= 0xFFFF) {
            header[1] = 126;
            header[2] = static_cast<unsigned char>(payload.size() >> 8);
            header[3] = static_cast<unsigned char>(payload.size());
            size = 4;
        } else {
            header[1] = 127;
            for (int i = 0; i < 8; ++i) header[2 + i] = static_cast<unsigned char>(payload.size() >> (56 - 8 * i));
            size = 10;
        }
        auto space = state->output.prepare(size + payload.size());
        std::memcpy(space.data(), header, size);
        std::memcpy(static_cast<char*>(space.data()) + size, payload.data(), payload.size());
        state->output.commit(size + payload.size());
        schedule_flush(state);
    }

    // Closes at once; with flush_first, whatever the kernel takes right now goes out first
    // (the handshake's answer to a client that is refused right after it).
    void close(bool flush_first = false) { close_after_flush_attempt(true, flush_first); }

    template <class MutableBuffers, class Handler>
    auto async_read_some(const MutableBuffers& buffers, Handler&& handler) {
        return asio::async_initiate<Handler, void(beast::error_code, std::size_t)>(
            [](auto handler, std::shared_ptr<State> state, const MutableBuffers& buffers) {
                if (state->input.size() > 0) {
                    const std::size_t n = asio::buffer_copy(buffers, state->input.cdata());
                    state->input.consume(n);
                    asio::post(state->socket.get_executor(),
                               beast::bind_front_handler(std::move(handler), beast::error_code{}, n));
                    return;
                }
                State& s = *state;
                s.socket.async_read_some(s.input.prepare(read_chunk),
                                         [state = std::move(state), buffers,
                                          handler = std::move(handler)](beast::error_code ec, std::size_t got) mutable {
                                             state->input.commit(got);
                                             const std::size_t n = asio::buffer_copy(buffers, state->input.cdata());
                                             state->input.consume(n);
                                             handler(n > 0 ? beast::error_code{} : ec, n);
                                         });
            },
            handler, state, buffers);
    }

    template <class ConstBuffers, class Handler>
    auto async_write_some(const ConstBuffers& buffers, Handler&& handler) {
        return asio::async_initiate<Handler, void(beast::error_code, std::size_t)>(
            [](auto handler, std::shared_ptr<State> state, const ConstBuffers& buffers) {
                beast::error_code ec = state->failure;
                std::size_t n = 0;
                if (!ec && !state->socket.is_open()) ec = asio::error::not_connected;
                if (!ec) {
                    n = asio::buffer_size(buffers);
                    state->output.commit(asio::buffer_copy(state->output.prepare(n), buffers));
                    schedule_flush(state);
                }
                asio::post(state->socket.get_executor(), beast::bind_front_handler(std::move(handler), ec, n));
            },
            handler, state, buffers);
    }

    // Sends what is buffered, then tears the connection down the way a plain TCP socket under
    // a WebSocket is (the end of a close handshake, or of a connection the WebSocket layer gave
    // up on).
    template <class Handler>
    void async_teardown(beast::role_type role, Handler&& handler) {
        state->on_flushed = [state = state, role, handler = std::forward<Handler>(handler)]() mutable {
            if (state->failure) {
                beast::error_code ignored;
                state->socket.close(ignored);
                asio::post(state->socket.get_executor(), beast::bind_front_handler(std::move(handler), state->failure));
                return;
            }
            websocket::async_teardown(role, state->socket, std::move(handler));
        };
        schedule_flush(state);
    }

    void teardown(beast::role_type role, beast::error_code& ec) {
        close_after_flush_attempt(false);
        websocket::teardown(role, state->socket, ec);
    }

private:
    void close_after_flush_attempt(bool close, bool flush_first = true) {
        State& s = *state;
        beast::error_code ignored;
        if (flush_first) write_available(s);
        if (!close) return;
        s.socket.shutdown(LoopSocket::shutdown_both, ignored);
        s.socket.close(ignored);
    }

    struct State {
        State(LoopSocket socket, FlushQueue& flushes) : socket(std::move(socket)), flushes(flushes) {}
        LoopSocket socket;
        FlushQueue& flushes;
        beast::flat_buffer input;
        beast::flat_buffer output;
        bool waiting = false;  // for the kernel to take more
        bool flush_queued = false;
        beast::error_code failure;
        std::move_only_function<void()> on_flushed;
    };

    static void schedule_flush(const std::shared_ptr<State>& state) {
        if (state->waiting || state->flush_queued) return;
        state->flush_queued = true;
        state->flushes.pending.emplace_back([state] {
            state->flush_queued = false;
            flush(state);
        });
    }

    static void fail(State& s, beast::error_code ec) {
        s.failure = ec;
        s.output.clear();
    }

    static void write_available(State& s) {
        while (s.output.size() > 0 && !s.failure) {
            if (!s.socket.is_open()) return fail(s, asio::error::not_connected);
            beast::error_code ec;
            const std::size_t written = s.socket.write_some(s.output.cdata(), ec);
            if (ec == asio::error::would_block || ec == asio::error::try_again) return;
            if (ec) return fail(s, ec);
            s.output.consume(written);
        }
        if (s.output.size() == 0 && s.output.capacity() > kept_buffer_capacity) s.output.shrink_to_fit();
    }

    static void flush(const std::shared_ptr<State>& state) {
        State& s = *state;
        if (s.waiting) return;
        write_available(s);
        if (s.output.size() == 0 || s.failure) {
            if (s.on_flushed) {
                auto done = std::move(s.on_flushed);
                s.on_flushed = nullptr;
                done();
            }
            return;
        }
        s.waiting = true;
        s.socket.async_wait(LoopSocket::wait_write, [state](beast::error_code ec) {
            state->waiting = false;
            if (ec) fail(*state, ec);
            flush(state);
        });
    }

    std::shared_ptr<State> state;
};

void teardown(beast::role_type role, RelaySocket& socket, beast::error_code& ec) { socket.teardown(role, ec); }

void beast_close_socket(RelaySocket& socket) { socket.close(); }

template <class Handler>
void async_teardown(beast::role_type role, RelaySocket& socket, Handler&& handler) {
    socket.async_teardown(role, std::forward<Handler>(handler));
}

// One TCP connection: an HTTP exchange that either answers plain requests or upgrades to a
// WebSocket of one side. Pending handlers own it; the relay's sets only point at it.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(Relay& relay, tcp::socket socket)
        : relay(relay), stream(std::move(socket)), last_received(Clock::now()) {}
    ~Connection() {
        hold_unfinished(0);
        relay.forget(this);
    }

    void start() {
        relay.connections.insert(this);
        read_request();
    }

    Side side = Side::none;

    // A message for a client whose unsent data already exceeds the limit is dropped for it.
    // Gathered data is offered to the kernel first: only what it cannot take yet counts, so a
    // client that keeps reading loses nothing however large the messages before.
    void send(bool text, std::string_view payload) {
        if (closed || phase != Phase::open || !ws->is_open()) return;
        RelaySocket& socket = ws->next_layer();
        if (socket.unsent() > relay.options.send_buffer_limit) socket.write_now();
        if (socket.failed() || socket.unsent() > relay.options.send_buffer_limit) return;
        socket.send_frame(text, payload);
    }

    // Closes at the TCP level: no close frame of its own; what is already gathered for the
    // client (a handshake's answer, for one) goes out if the kernel takes it at once.
    void abort() {
        if (closed) return;
        closed = true;
        hold_unfinished(0);
        relay.forget(this);
        beast::error_code ignored;
        if (ws) {
            ws->next_layer().close(true);
        } else {
            stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
            stream.socket().close(ignored);
        }
    }

    void check_idle(Clock::time_point now) {
        if (closed || phase == Phase::request) return;  // the request phase has its own deadline
        const auto idle = now - last_received;
        if (phase == Phase::handshake) {
            if (idle >= relay.options.request_timeout) abort();
            return;
        }
        if (idle >= relay.options.connection_timeout) {
            abort();
        } else if (idle >= relay.options.ping_after && !pinged && !ping_in_flight) {
            pinged = true;
            ping_in_flight = true;
            ws->async_ping({}, [self = shared_from_this()](beast::error_code ec) {
                self->ping_in_flight = false;
                if (ec) self->abort();
            });
        }
    }

private:
    void read_request() {
        parser.emplace();
        parser->header_limit(16 * 1024);
        parser->body_limit(1024 * 1024);
        stream.expires_after(relay.options.request_timeout);
        http::async_read(stream, buffer, *parser,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_request(ec); });
    }

    void on_request(beast::error_code ec) {
        if (closed) return;
        if (ec) return abort();
        const auto& request = parser->get();
        const std::string_view target = request.target();
        const std::string_view path = target.substr(0, target.find('?'));
        if (request.method() == http::verb::get && request[http::field::sec_websocket_key].size() == 24) {
            return upgrade(path);
        }
        if (request.method() == http::verb::head && path == "/ping") {
            return respond(http::status::ok, "OK", "");
        }
        respond(http::status::not_found, "File Not Found", "<h1>File Not Found</h1>");
    }

    void respond(http::status status, std::string_view reason, std::string_view body, bool keep_alive = true) {
        const auto& request = parser->get();
        response = {};
        response.version(request.version());
        response.result(status);
        response.reason(reason);
        response.set(http::field::date, http_date());
        response.set(http::field::content_type, "text/html; charset=utf-8");
        response.keep_alive(keep_alive && request.keep_alive());
        if (request.method() == http::verb::head) {
            response.content_length(body.size());  // the length a GET would get, without the body
        } else {
            response.body() = body;
            response.prepare_payload();
        }
        http::async_write(stream, response, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (self->closed) return;
            if (ec || !self->response.keep_alive()) return self->abort();
            self->read_request();
        });
    }

    void upgrade(std::string_view path) {
        const auto& request = parser->get();
        if (const auto origin = request.find(http::field::origin);
            origin != request.end() && !origin_allowed(origin->value(), relay.options.allowed_origins)) {
            return respond(http::status::forbidden, "Forbidden", "<h1>Forbidden</h1>", false);
        }
        side = path == "/library" ? Side::library : Side::lumeno;
        phase = Phase::handshake;
        last_received = Clock::now();
        stream.expires_never();
        // Bytes that came with the request already belong to the WebSocket.
        tcp::socket plain = stream.release_socket();
        beast::error_code ec;
        const auto protocol = plain.local_endpoint(ec).protocol();
        if (ec) return abort();
        LoopSocket socket(relay.io->get_executor(), protocol, plain.release(ec));
        if (ec) return abort();
        ws.emplace(std::move(socket), std::move(buffer), relay.flushes);
        buffer = {};
        ws->read_message_max(relay.options.max_message_size);
        ws->auto_fragment(false);
        ws->control_callback([this](websocket::frame_type, beast::string_view) { received(); });
        ws->async_accept(request, [self = shared_from_this()](beast::error_code ec) { self->on_open(ec); });
    }

    void on_open(beast::error_code ec) {
        if (closed) return;
        if (ec) return abort();
        phase = Phase::open;
        received();
        parser.reset();
        if (side == Side::library) {
            // A refused library client counts as activity as well.
            relay.touch_activity();
            if (relay.lumeno_clients.empty()) return abort();
            relay.library_clients.insert(this);
        } else {
            relay.lumeno_clients.insert(this);
        }
        read_message();
    }

    void read_message() {
        ws->async_read_some(buffer, read_chunk,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
    }

    void on_read(beast::error_code ec) {
        if (closed) return;
        if (ec) return abort();
        received();
        if (ws->is_message_done()) {
            relay.pass_on(*this, ws->got_text(), buffer);
            hold_unfinished(0);
            buffer.clear();
            if (buffer.capacity() > kept_buffer_capacity) buffer.shrink_to_fit();
        } else if (!hold_unfinished(buffer.size())) {
            return abort();
        }
        read_message();
    }

    // Counts this connection's unfinished message as `size` bytes; false when that would take
    // all connections together past their limit.
    bool hold_unfinished(std::size_t size) {
        std::size_t& total = relay.unfinished_total;
        if (size > unfinished && size - unfinished > relay.options.max_unfinished_total - total) return false;
        total = total - unfinished + size;
        unfinished = size;
        return true;
    }

    void received() {
        last_received = Clock::now();
        pinged = false;
    }

    Relay& relay;
    beast::tcp_stream stream;
    std::optional<websocket::stream<RelaySocket>> ws;
    beast::flat_buffer buffer;
    std::optional<http::request_parser<http::string_body>> parser;
    http::response<http::string_body> response;
    Phase phase = Phase::request;
    bool closed = false;
    std::size_t unfinished = 0;  // counted in the relay's unfinished_total

    Clock::time_point last_received;
    bool pinged = false;  // a ping went out since data last arrived
    bool ping_in_flight = false;
};

void Relay::pass_on(Connection& sender, bool text, const beast::flat_buffer& data) {
    const bool from_library = sender.side == Side::library;
    if (from_library) touch_activity();
    const auto bytes = data.cdata();
    const std::string_view payload(static_cast<const char*>(bytes.data()), bytes.size());
    for (Connection* recipient : from_library ? lumeno_clients : library_clients) recipient->send(text, payload);
}

void Relay::start_accepting() {
    acceptor->async_accept(*io, [this](beast::error_code ec, tcp::socket socket) {
        if (!acceptor->is_open()) return;
        if (ec) {
            // Out of descriptors and the like: try again shortly instead of spinning.
            accept_retry->expires_after(100ms);
            accept_retry->async_wait([this](beast::error_code wait_error) {
                if (!wait_error && acceptor->is_open()) start_accepting();
            });
            return;
        }
        beast::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        std::make_shared<Connection>(*this, std::move(socket))->start();
        start_accepting();
    });
}

void Relay::schedule_sweep() {
    const auto grace = options.connection_timeout - options.ping_after;
    const auto interval = std::clamp<std::chrono::nanoseconds>(grace / 4, 5ms, 1s);
    sweep->expires_after(interval);
    sweep->async_wait([this](beast::error_code ec) {
        if (ec || !acceptor->is_open()) return;
        const auto now = Clock::now();
        std::vector<std::shared_ptr<Connection>> snapshot;
        snapshot.reserve(connections.size());
        for (Connection* connection : connections) snapshot.push_back(connection->shared_from_this());
        for (const auto& connection : snapshot) connection->check_idle(now);
        schedule_sweep();
    });
}

void Relay::close_all() {
    beast::error_code ignored;
    acceptor->close(ignored);
    sweep->cancel();
    accept_retry->cancel();
    std::vector<std::shared_ptr<Connection>> snapshot;
    for (Connection* connection : connections) snapshot.push_back(connection->shared_from_this());
    for (const auto& connection : snapshot) connection->abort();
}

void Relay::watchdog() {
    std::unique_lock lock(stop_mutex);
    while (!stop) {
        if (steady_now() >= last_activity.load() + options.idle_limit.count()) {
            asio::post(*io, [this] { close_all(); });
            return;
        }
        stop_wakeup.wait_for(lock, options.watchdog_interval, [this] { return stop; });
    }
}

}  // namespace detail

using detail::Relay;

RelayServer::RelayServer(RelayOptions options) : impl(std::make_unique<Relay>(std::move(options))) {}

RelayServer::~RelayServer() = default;

bool RelayServer::listen() {
    Relay& relay = *impl;
    const auto fail = [] {
        logging::log_error("lumeno", listen_failure);
        return false;
    };
    if (relay.options.port < 0 || relay.options.port > 65535) return fail();
    beast::error_code ec;
    tcp::resolver resolver(*relay.io);
    const auto endpoints = resolver.resolve(relay.options.host, std::to_string(relay.options.port),
                                            tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    if (ec || endpoints.empty()) return fail();
    const tcp::endpoint endpoint = endpoints.begin()->endpoint();
    tcp::acceptor& acceptor = *relay.acceptor;
    // Address reuse only: a second server on the same port must fail here, not share it.
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(512, ec);
    if (ec) {
        beast::error_code ignored;
        acceptor.close(ignored);
        return fail();
    }
    const tcp::endpoint local = acceptor.local_endpoint(ec);
    relay.bound_port = local.port();
    relay.bound_address = local.address().to_string();
    relay.start_accepting();
    relay.schedule_sweep();
    return true;
}

std::uint16_t RelayServer::port() const { return impl->bound_port; }

std::string RelayServer::address() const { return impl->bound_address; }

void RelayServer::run() {
    Relay& relay = *impl;
    std::thread watchdog;
    if (relay.options.close_automatically) {
        try {
            watchdog = std::thread([&relay] { relay.watchdog(); });
        } catch (const std::system_error& error) {
            throw std::runtime_error(std::string("thread constructor failed: ") + error.what());
        }
    }
    struct StopWatchdog {
        Relay& relay;
        std::thread& watchdog;
        ~StopWatchdog() {
            {
                std::lock_guard lock(relay.stop_mutex);
                relay.stop = true;
            }
            relay.stop_wakeup.notify_all();
            if (watchdog.joinable()) watchdog.join();
        }
    } stop_watchdog{relay, watchdog};
    // Run what is ready, then write out what it gathered, then wait for the next event.
    asio::io_context& io = *relay.io;
    while (!io.stopped()) {
        io.poll();
        auto flushes = std::exchange(relay.flushes.pending, {});
        for (auto& flush : flushes) flush();
        if (io.stopped()) break;
        io.run_one();
    }
}

void RelayServer::close() {
    asio::post(*impl->io, [relay = impl.get()] { relay->close_all(); });
}

int run_lumeno_daemon(const std::vector<std::string>& argv) {
    if (argv.size() < 2) return -1;
    if (claim_pid_file(daemon_file(argv[1], "lumeno.pid"))) return 1;
    RelayOptions options = relay_options_from_environment();
    options.close_automatically = argv.size() > 2 && argv[2] == "--close-automatically";
    RelayServer server(std::move(options));
    server.listen();
    server.run();
    // The process usually ends right after; the listen failure must not be lost.
    logging::logger.flush();
    return 0;
}

}  // namespace kestro::daemons
