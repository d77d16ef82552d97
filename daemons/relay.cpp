#include "daemons/relay.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unordered_set>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "daemons/pid_file.hpp"
#include "module/logger.hpp"

namespace kestro::daemons {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lower(x) == lower(y);
           });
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

std::int64_t steady_now() { return Clock::now().time_since_epoch().count(); }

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

struct Message {
    std::string bytes;
    bool text;
};

enum class Side { none, library, lumeno };
enum class Phase { request, handshake, open };

}  // namespace

std::int64_t parse_lumeno_port(const char* text) {
    if (text == nullptr) return default_lumeno_port;
    std::string_view rest(text);
    while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
    bool negative = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    std::int64_t value = 0;
    std::size_t digits = 0;
    for (; digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9'; ++digits) {
        value = value * 10 + (rest[digits] - '0');
        if (value > 2147483648LL) return default_lumeno_port;
    }
    if (digits == 0) return default_lumeno_port;
    if (negative) value = -value;
    if (value > 2147483647LL) return default_lumeno_port;
    return value;
}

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

    std::mutex stop_mutex;
    std::condition_variable stop_wakeup;
    bool stop = false;

    std::optional<asio::io_context> io{std::in_place, 1};
    std::optional<tcp::acceptor> acceptor{std::in_place, *io};
    std::optional<asio::steady_timer> sweep{std::in_place, *io};
    std::optional<asio::steady_timer> accept_retry{std::in_place, *io};
};

// One TCP connection: an HTTP exchange that either answers plain requests or upgrades to a
// WebSocket of one side. Pending handlers own it; the relay's sets only point at it.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(Relay& relay, tcp::socket socket)
        : relay(relay), stream(std::move(socket)), last_received(Clock::now()) {}
    ~Connection() { relay.forget(this); }

    void start() {
        relay.connections.insert(this);
        read_request();
    }

    Side side = Side::none;

    void send(const std::shared_ptr<const Message>& message) {
        if (closed || unsent > relay.options.send_buffer_limit) return;
        unsent += message->bytes.size();
        outbox.push_back(message);
        if (!writing) write_next();
    }

    // Closes at the TCP level: no close frame, no response.
    void abort() {
        if (closed) return;
        closed = true;
        relay.forget(this);
        beast::error_code ignored;
        if (ws) {
            ws->next_layer().shutdown(tcp::socket::shutdown_both, ignored);
            ws->next_layer().close(ignored);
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
        http::async_read(stream, buffer, *parser, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->on_request(ec);
        });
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
        // A client must wait for the handshake's answer before it sends frames.
        if (buffer.size() != 0) return abort();
        side = path == "/library" ? Side::library : Side::lumeno;
        phase = Phase::handshake;
        last_received = Clock::now();
        stream.expires_never();
        ws.emplace(stream.release_socket());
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
        ws->async_read_some(buffer, read_chunk, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->on_read(ec);
        });
    }

    void on_read(beast::error_code ec) {
        if (closed) return;
        if (ec) return abort();
        received();
        if (ws->is_message_done()) {
            relay.pass_on(*this, ws->got_text(), buffer);
            buffer.clear();
            if (buffer.capacity() > kept_buffer_capacity) buffer.shrink_to_fit();
        }
        read_message();
    }

    void received() {
        last_received = Clock::now();
        pinged = false;
    }

    void write_next() {
        writing = true;
        const Message& message = *outbox.front();
        ws->text(message.text);
        ws->async_write(asio::buffer(message.bytes), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->on_written(ec);
        });
    }

    void on_written(beast::error_code ec) {
        // The message's bytes stay alive until here, also when the connection was aborted.
        unsent -= outbox.front()->bytes.size();
        outbox.pop_front();
        writing = false;
        if (closed) return;
        if (ec) return abort();
        if (!outbox.empty()) write_next();
    }

    Relay& relay;
    beast::tcp_stream stream;
    std::optional<websocket::stream<tcp::socket>> ws;
    beast::flat_buffer buffer;
    std::optional<http::request_parser<http::string_body>> parser;
    http::response<http::string_body> response;
    Phase phase = Phase::request;
    bool closed = false;

    std::deque<std::shared_ptr<const Message>> outbox;
    std::size_t unsent = 0;
    bool writing = false;

    Clock::time_point last_received;
    bool pinged = false;  // a ping went out since data last arrived
    bool ping_in_flight = false;
};

void Relay::pass_on(Connection& sender, bool text, const beast::flat_buffer& data) {
    const bool from_library = sender.side == Side::library;
    if (from_library) touch_activity();
    const auto& recipients = from_library ? lumeno_clients : library_clients;
    if (recipients.empty()) return;
    // One copy shared by every recipient's queue.
    const auto bytes = data.cdata();
    auto message = std::make_shared<const Message>(
        Message{std::string(static_cast<const char*>(bytes.data()), bytes.size()), text});
    for (Connection* recipient : recipients) recipient->send(message);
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
    relay.io->run();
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
