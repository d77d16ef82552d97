#include "daemons/relay.hpp"

#include <arpa/inet.h>
#include <linux/sock_diag.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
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
// Idle connections keep no read chunk; this many spare ones save busy connections an
// allocation per read.
constexpr std::size_t spare_read_chunks = 16;
// A message buffer that grew past this goes out with its message instead of being kept for the
// connection's next one, so that no connection keeps a large buffer for later.
constexpr std::size_t kept_buffer_capacity = 16 * 1024;
constexpr std::size_t request_header_limit = 16 * 1024;
constexpr std::size_t max_frame_header = 10;
// A gathered write takes at most this many pieces (the system's limit per call, as Asio uses it).
constexpr std::size_t max_gathered = 64;

// Bytes of a socket's output that the peer has not acknowledged yet; what it did acknowledge has
// reached its receive buffer.
std::optional<std::size_t> unacknowledged(int fd) {
    int bytes = 0;
    if (::ioctl(fd, SIOCOUTQ, &bytes) != 0 || bytes < 0) return std::nullopt;
    return static_cast<std::size_t>(bytes);
}

// Bytes the kernel holds of a socket's output, sent or not, as it accounts them against the
// send buffer; where the system cannot say so, the bytes it has not had acknowledged.
std::size_t kernel_send_queue(int fd) {
    std::uint32_t info[SK_MEMINFO_VARS] = {};
    socklen_t length = sizeof info;
    if (::getsockopt(fd, SOL_SOCKET, SO_MEMINFO, info, &length) == 0 &&
        length > SK_MEMINFO_WMEM_QUEUED * sizeof info[0]) {
        return info[SK_MEMINFO_WMEM_QUEUED];
    }
    return unacknowledged(fd).value_or(0);
}

// How recently data held for a connection moved, for choosing whom to close: the round of
// observation in which it last moved, then the bytes its peer has taken in all (in steps of
// delivered_step, so that a handshake's answer or a pong decides nothing), then the time.
// Rounds, not times, come first: a peer whose move was seen a moment before a round is no
// staler than one whose move that round saw, and in the first round after a large message, a
// reader has taken more than a receive buffer that nobody reads ever takes.
constexpr std::uint64_t delivered_step = 64 * 1024;
struct Progress {
    std::uint64_t round = 0;
    std::uint64_t delivered = 0;
    Clock::time_point time;
    auto operator<=>(const Progress&) const = default;
};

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

// What the event loop's handlers share with every socket.
struct LoopShared {
    // Sockets with gathered output, written out once the event loop has run every handler that
    // was ready (see RelayServer::run).
    std::vector<std::function<void()>> pending_flushes;
    std::vector<std::unique_ptr<char[]>> spare_chunks;
    // Bytes held on behalf of peers, all connections together: request heads, unfinished
    // incoming messages and outgoing frames (each counted once, however many recipients).
    std::size_t held = 0;
    // Advanced each time every connection's kernel queue has been looked at (see Progress).
    std::uint64_t round = 0;

    Progress progress_now() const { return {round, 0, Clock::now()}; }

    std::unique_ptr<char[]> take_chunk() {
        if (spare_chunks.empty()) return std::make_unique_for_overwrite<char[]>(read_chunk);
        auto chunk = std::move(spare_chunks.back());
        spare_chunks.pop_back();
        return chunk;
    }
    void give_back(std::unique_ptr<char[]> chunk) {
        if (spare_chunks.size() < spare_read_chunks) spare_chunks.push_back(std::move(chunk));
    }
};

// One frame on its way out, shared by all its recipients: a message is held once however many
// clients it goes to, until the last of them has handed it to the kernel.
class OutFrame {
public:
    // A final, unmasked message frame around `payload`, which it takes over.
    OutFrame(LoopShared& loop, bool text, beast::flat_buffer payload) : loop(loop), payload(std::move(payload)) {
        const std::size_t size = this->payload.size();
        header[0] = 0x80 | (text ? 0x1 : 0x2);
        if (size < 126) {
            header[1] = static_cast<unsigned char>(size);
            header_size = 2;
        } else if (size <= 0xFFFF) {
            header[1] = 126;
            header[2] = static_cast<unsigned char>(size >> 8);
            header[3] = static_cast<unsigned char>(size);
            header_size = 4;
        } else {
            header[1] = 127;
            for (int i = 0; i < 8; ++i) header[2 + i] = static_cast<unsigned char>(size >> (56 - 8 * i));
            header_size = 10;
        }
        loop.held += this->size();
    }
    // Bytes that the WebSocket layer writes itself (a handshake's answer, pings, pongs, close
    // frames), as they are.
    OutFrame(LoopShared& loop, beast::flat_buffer bytes) : loop(loop), payload(std::move(bytes)) {
        loop.held += size();
    }
    OutFrame(const OutFrame&) = delete;
    OutFrame& operator=(const OutFrame&) = delete;
    ~OutFrame() { loop.held -= size(); }

    std::size_t size() const { return header_size + payload.size(); }
    std::array<asio::const_buffer, 2> buffers() const {
        return {asio::const_buffer(header, header_size), payload.cdata()};
    }

private:
    LoopShared& loop;
    unsigned char header[max_frame_header];
    std::size_t header_size = 0;
    beast::flat_buffer payload;
};

// The frame of a complete message read into `message`. A buffer that grew large goes with the
// frame; a small one is copied and stays with its connection for the next message.
std::shared_ptr<const OutFrame> make_frame(LoopShared& loop, bool text, beast::flat_buffer& message) {
    if (message.capacity() > kept_buffer_capacity) {
        return std::make_shared<const OutFrame>(loop, text, std::exchange(message, beast::flat_buffer{}));
    }
    beast::flat_buffer copy;
    copy.commit(asio::buffer_copy(copy.prepare(message.size()), message.cdata()));
    return std::make_shared<const OutFrame>(loop, text, std::move(copy));
}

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
    void pass_on(Connection& sender, bool text, beast::flat_buffer& message);
    bool make_room(std::size_t bytes, const Connection* keep);

    const RelayOptions options;
    std::atomic<std::int64_t> last_activity;
    // Every connection, in whatever phase; and the two sides of the relay.
    std::unordered_set<Connection*> connections;
    std::unordered_set<Connection*> library_clients;
    std::unordered_set<Connection*> lumeno_clients;
    std::vector<Connection*> recipients;  // of the message being passed on
    std::uint16_t bound_port = 0;
    std::string bound_address;

    LoopShared loop;

    std::mutex stop_mutex;
    std::condition_variable stop_wakeup;
    bool stop = false;

    std::optional<asio::io_context> io{std::in_place, 1};
    std::optional<tcp::acceptor> acceptor{std::in_place, *io};
    std::optional<asio::steady_timer> sweep{std::in_place, *io};
    std::optional<asio::steady_timer> accept_retry{std::in_place, *io};
};

// The stream under each WebSocket. Reads wait for the socket to be readable before they take a
// read chunk, so an idle connection holds none, and then take up to a whole chunk from the
// kernel at once. Writes queue shared frames, handed to the kernel in one gathered call once the
// event loop has nothing else ready, so that a burst of messages to one client costs one system
// call instead of one per message. Writes are non-blocking calls of our own, never an operation
// that holds on to a buffer.
class RelaySocket {
public:
    using executor_type = LoopSocket::executor_type;

    RelaySocket(LoopSocket socket, const beast::flat_buffer& early_input, LoopShared& loop)
        : state(std::make_shared<State>(std::move(socket), loop)) {
        if (early_input.size() > 0) {
            // What came with the request is never more than one read of the request.
            state->input = std::make_unique_for_overwrite<char[]>(std::max(read_chunk, early_input.size()));
            state->input_end = asio::buffer_copy(asio::buffer(state->input.get(), early_input.size()),
                                                 early_input.cdata());
        }
        beast::error_code ec;
        state->socket.non_blocking(true, ec);
        if (ec) state->failure = ec;
    }

    executor_type get_executor() noexcept { return state->socket.get_executor(); }

    // What the kernel has not taken yet: queued frames and the rest of a partial write.
    std::size_t unsent() const { return state->unsent; }
    // What waits behind the frame being written: unsent() less the rest of that frame.
    std::size_t waiting() const {
        const State& s = *state;
        return s.output.empty() ? 0 : s.unsent - (s.output.front().frame->size() - s.output.front().sent);
    }
    // What the kernel holds of the output, when last looked at (counted in the held bytes).
    std::size_t in_kernel() const { return state->in_kernel; }
    // Looks again at what the kernel holds: it shrinks as the client reads.
    void observe_kernel() { observe(*state); }
    // When the peer was last seen taking some of the output, or output began to wait.
    Progress progressed() const { return state->progressed; }
    // Bytes of the output the peer has taken, when last looked at.
    std::uint64_t delivered() const { return state->delivered; }
    bool failed() const { return static_cast<bool>(state->failure); }

    // Hands queued output to the kernel at once, as far as it takes it without waiting.
    void write_now() { write_available(*state); }

    // Queues one complete frame. Frames that the WebSocket layer writes itself (pongs, close
    // frames) are queued whole as well, so the two never interleave.
    void send(std::shared_ptr<const OutFrame> frame) {
        queue(*state, std::move(frame));
        schedule_flush(state);
    }

    // Closes at once and lets go of the queued output; with flush_first, whatever the kernel
    // takes right now goes out first (the handshake's answer to a client refused right after it).
    void close(bool flush_first = false) {
        close_after_flush_attempt(true, flush_first);
        State& s = *state;
        if (!s.failure) s.failure = asio::error::not_connected;
        drop_output(s);
        release_input(s);
    }

    template <class MutableBuffers, class Handler>
    auto async_read_some(const MutableBuffers& buffers, Handler&& handler) {
        return asio::async_initiate<Handler, void(beast::error_code, std::size_t)>(
            [](auto handler, std::shared_ptr<State> state, const MutableBuffers& buffers) {
                if (state->input_begin < state->input_end) {
                    const std::size_t n = take_input(*state, buffers);
                    asio::post(state->socket.get_executor(),
                               beast::bind_front_handler(std::move(handler), beast::error_code{}, n));
                    return;
                }
                read_when_ready(std::move(state), buffers, std::move(handler));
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
                    beast::flat_buffer bytes;
                    bytes.commit(asio::buffer_copy(bytes.prepare(n), buffers));
                    if (n > 0) queue(*state, std::make_shared<const OutFrame>(state->loop, std::move(bytes)));
                    schedule_flush(state);
                }
                asio::post(state->socket.get_executor(), beast::bind_front_handler(std::move(handler), ec, n));
            },
            handler, state, buffers);
    }

    // Sends what is queued, then tears the connection down the way a plain TCP socket under a
    // WebSocket is (the end of a close handshake, or of a connection the WebSocket layer gave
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

    struct Pending {
        std::shared_ptr<const OutFrame> frame;
        std::size_t sent = 0;
    };

    struct State {
        State(LoopSocket socket, LoopShared& loop) : socket(std::move(socket)), loop(loop) {}
        State(const State&) = delete;
        State& operator=(const State&) = delete;
        ~State() { loop.held -= in_kernel; }
        LoopSocket socket;
        LoopShared& loop;
        // Read ahead of the WebSocket layer: bytes [input_begin, input_end) are still unread.
        std::unique_ptr<char[]> input;
        std::size_t input_begin = 0;
        std::size_t input_end = 0;
        std::deque<Pending> output;
        std::size_t unsent = 0;
        std::size_t in_kernel = 0;
        // Bytes the kernel took from us, and how many of them the peer had acknowledged when
        // last looked at.
        std::uint64_t written = 0;
        std::uint64_t delivered = 0;
        Progress progressed = loop.progress_now();
        bool waiting = false;  // for the kernel to take more
        bool flush_queued = false;
        beast::error_code failure;
        std::move_only_function<void()> on_flushed;
    };

    template <class MutableBuffers>
    static std::size_t take_input(State& s, const MutableBuffers& buffers) {
        const std::size_t n =
            asio::buffer_copy(buffers, asio::const_buffer(s.input.get() + s.input_begin, s.input_end - s.input_begin));
        s.input_begin += n;
        if (s.input_begin == s.input_end) release_input(s);
        return n;
    }

    static void release_input(State& s) {
        s.input_begin = s.input_end = 0;
        if (s.input) s.loop.give_back(std::move(s.input));
        s.input.reset();
    }

    template <class MutableBuffers, class Handler>
    static void read_when_ready(std::shared_ptr<State> state, const MutableBuffers& buffers, Handler handler) {
        State& s = *state;
        s.socket.async_wait(LoopSocket::wait_read, [state = std::move(state), buffers,
                                                    handler = std::move(handler)](beast::error_code ec) mutable {
            State& s = *state;
            if (!ec) {
                if (!s.input) s.input = s.loop.take_chunk();
                s.input_begin = 0;
                s.input_end = s.socket.read_some(asio::buffer(s.input.get(), read_chunk), ec);
                if (ec == asio::error::would_block || ec == asio::error::try_again) {
                    release_input(s);
                    return read_when_ready(std::move(state), buffers, std::move(handler));
                }
                if (!ec) return handler(beast::error_code{}, take_input(s, buffers));
                release_input(s);
            }
            handler(ec, 0);
        });
    }

    static void queue(State& s, std::shared_ptr<const OutFrame> frame) {
        // A connection that held nothing has not stalled before now; one whose kernel still
        // holds output keeps the time its peer last took some.
        if (s.output.empty() && s.in_kernel == 0) s.progressed = s.loop.progress_now();
        s.unsent += frame->size();
        s.output.push_back({std::move(frame), 0});
    }

    static void drop_output(State& s) {
        s.output.clear();
        s.unsent = 0;
        s.loop.held -= s.in_kernel;
        s.in_kernel = 0;
    }

    static void observe(State& s) {
        if (s.failure || !s.socket.is_open()) return;
        const int fd = s.socket.native_handle();
        const std::size_t queued = kernel_send_queue(fd);
        // Progress is what the peer took, counted in bytes: a queue that we refill as it drains
        // never looks shorter, and the kernel taking our output says nothing about the peer. Once
        // the peer has it all, nothing is held, and when that happened is unknown.
        if (queued == 0) {
            s.delivered = s.written;
        } else if (const auto pending = unacknowledged(fd); pending && *pending <= s.written) {
            if (s.written - *pending > s.delivered) s.progressed = s.loop.progress_now();
            s.delivered = s.written - *pending;
        }
        s.loop.held = s.loop.held - s.in_kernel + queued;
        s.in_kernel = queued;
    }

    // Lets go of the frames, or parts of one, that the kernel has taken.
    static void consume(State& s, std::size_t written) {
        s.unsent -= written;
        s.written += written;
        while (!s.output.empty()) {
            Pending& front = s.output.front();
            const std::size_t left = front.frame->size() - front.sent;
            if (written < left) {
                front.sent += written;
                return;
            }
            written -= left;
            s.output.pop_front();
        }
    }

    static void schedule_flush(const std::shared_ptr<State>& state) {
        if (state->waiting || state->flush_queued) return;
        state->flush_queued = true;
        state->loop.pending_flushes.emplace_back([state] {
            state->flush_queued = false;
            flush(state);
        });
    }

    static void fail(State& s, beast::error_code ec) {
        s.failure = ec;
        drop_output(s);
    }

    static void write_available(State& s) {
        const std::size_t before = s.unsent;
        write_all_taken(s);
        if (s.unsent != before) observe(s);
    }

    static void write_all_taken(State& s) {
        while (s.unsent > 0 && !s.failure) {
            if (!s.socket.is_open()) return fail(s, asio::error::not_connected);
            std::array<asio::const_buffer, max_gathered> pieces;
            std::size_t count = 0;
            for (const Pending& pending : s.output) {
                std::size_t skip = pending.sent;
                for (const asio::const_buffer& part : pending.frame->buffers()) {
                    if (skip >= part.size()) {
                        skip -= part.size();
                        continue;
                    }
                    pieces[count++] = part + skip;
                    skip = 0;
                    if (count == pieces.size()) break;
                }
                if (count == pieces.size()) break;
            }
            beast::error_code ec;
            const std::size_t written = s.socket.write_some(std::span(pieces.data(), count), ec);
            if (ec == asio::error::would_block || ec == asio::error::try_again) return;
            if (ec) return fail(s, ec);
            consume(s, written);
        }
    }

    static void flush(const std::shared_ptr<State>& state) {
        State& s = *state;
        if (s.waiting) return;
        write_available(s);
        if (s.unsent == 0 || s.failure) {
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
        : relay(relay),
          stream(std::move(socket)),
          last_received(Clock::now()),
          last_progress(relay.loop.progress_now()) {}
    ~Connection() {
        hold(0);
        relay.forget(this);
    }

    void start() {
        relay.connections.insert(this);
        read_request();
    }

    Side side = Side::none;

    // Whether a message may go to this client now: not while what waits behind the frame being
    // written exceeds the limit. That frame is on its way, however long the kernel takes to pass
    // it on, so a client that keeps reading gets the message right behind a large one. Queued
    // data is offered to the kernel first: only what it cannot take yet counts.
    bool ready_for_message() {
        if (closed || phase != Phase::open || !ws->is_open()) return false;
        RelaySocket& socket = ws->next_layer();
        if (socket.waiting() > relay.options.send_buffer_limit) socket.write_now();
        return !socket.failed() && socket.waiting() <= relay.options.send_buffer_limit;
    }

    void send(const std::shared_ptr<const OutFrame>& frame) {
        if (!closed) ws->next_layer().send(frame);
    }

    // Whether the relay holds data for this connection: its request head or unfinished message,
    // output that the kernel has not taken yet, or output the kernel holds.
    bool holds_data() const {
        return !closed && (incoming > 0 || (ws && (ws->next_layer().unsent() > 0 || ws->next_layer().in_kernel() > 0)));
    }

    // Looks again at what the kernel holds of this connection's output, if anything.
    void observe_kernel() {
        if (!closed && ws && ws->next_layer().in_kernel() > 0) ws->next_layer().observe_kernel();
    }

    // When data held for this connection last moved: bytes of its request or unfinished message
    // arrived, or its peer acknowledged some of its output.
    Progress progressed() const {
        if (!ws) return last_progress;
        Progress moved = std::max(last_progress, ws->next_layer().progressed());
        moved.delivered = ws->next_layer().delivered() / delivered_step;
        return moved;
    }

    // Closes at the TCP level: no close frame of its own; what is already queued for the client
    // (a handshake's answer, for one) goes out if the kernel takes it at once.
    void abort() {
        if (closed) return;
        closed = true;
        hold(0);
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
    // The relay needs no request body: a request with one is answered 413 and closed, so that
    // the head is all a connection holds before its upgrade.
    void read_request() {
        parser.emplace();
        parser->header_limit(request_header_limit);
        parser->body_limit(0);
        request_bytes = 0;
        stream.expires_after(relay.options.request_timeout);
        read_request_part();
    }

    void read_request_part() {
        http::async_read_some(stream, buffer, *parser,
                              [self = shared_from_this()](beast::error_code ec, std::size_t parsed) {
                                  self->on_request_part(ec, parsed);
                              });
    }

    void on_request_part(beast::error_code ec, std::size_t parsed) {
        if (closed) return;
        request_bytes += parsed;
        if (!ec && !parser->is_done()) {
            if (!hold(request_bytes + buffer.size())) return abort();
            return read_request_part();
        }
        hold(0);
        if (ec == http::error::body_limit) {
            return respond(http::status::payload_too_large, "Payload Too Large", "<h1>Payload Too Large</h1>", false);
        }
        if (ec) return abort();
        on_request();
    }

    void on_request() {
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
        ws.emplace(std::move(socket), buffer, relay.loop);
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
            // From here on the message is held as the frame that goes out, if any.
            hold(0);
            relay.pass_on(*this, ws->got_text(), buffer);
            buffer.clear();
            if (buffer.capacity() > kept_buffer_capacity) buffer.shrink_to_fit();
        } else if (!hold(buffer.size())) {
            return abort();
        }
        read_message();
    }

    // Counts `bytes` as held for what this connection is sending (its request head or
    // unfinished message). Growth past the relay's limit first closes the holders that have
    // stalled longest; false when even that leaves no room.
    bool hold(std::size_t bytes) {
        if (bytes > incoming) {
            if (!relay.make_room(bytes - incoming, this)) return false;
            last_progress = relay.loop.progress_now();
        }
        relay.loop.held = relay.loop.held - incoming + bytes;
        incoming = bytes;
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
    std::size_t request_bytes = 0;  // of the request head, parsed so far
    std::size_t incoming = 0;       // counted in the relay's held bytes

    Clock::time_point last_received;
    Progress last_progress;
    bool pinged = false;  // a ping went out since data last arrived
    bool ping_in_flight = false;
};

void Relay::pass_on(Connection& sender, bool text, beast::flat_buffer& message) {
    const bool from_library = sender.side == Side::library;
    if (from_library) touch_activity();
    recipients.clear();
    for (Connection* recipient : from_library ? lumeno_clients : library_clients) {
        if (recipient->ready_for_message()) recipients.push_back(recipient);
    }
    // Without room even after the stalled holders have gone, the message is dropped for all.
    if (recipients.empty() || !make_room(message.size() + max_frame_header, &sender)) return;
    const auto frame = make_frame(loop, text, message);
    for (Connection* recipient : recipients) recipient->send(frame);
}

bool Relay::make_room(std::size_t bytes, const Connection* keep) {
    if (loop.held + bytes <= options.memory_limit) return true;
    // What the kernels hold shrinks unseen as clients read: look again before closing anyone.
    for (Connection* connection : connections) connection->observe_kernel();
    while (loop.held + bytes > options.memory_limit) {
        Connection* stalest = nullptr;
        for (Connection* connection : connections) {
            if (connection == keep || !connection->holds_data()) continue;
            if (stalest == nullptr || connection->progressed() < stalest->progressed()) stalest = connection;
        }
        if (stalest == nullptr) break;
        stalest->abort();
    }
    // Moves seen from here on belong to the next round.
    ++loop.round;
    return loop.held + bytes <= options.memory_limit;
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
        socket.set_option(asio::socket_base::send_buffer_size(static_cast<int>(options.kernel_buffer)), ignored);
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
        for (const auto& connection : snapshot) {
            connection->check_idle(now);
            connection->observe_kernel();
        }
        ++loop.round;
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
    const auto fail = [&relay](const std::string& why) {
        logging::log_error("lumeno", listen_failure);
        const std::string& host = relay.options.host;
        const bool bracket = host.find(':') != std::string::npos;
        logging::log_error("lumeno", "Could not listen on " + (bracket ? "[" + host + "]" : host) + ":" +
                                         std::to_string(relay.options.port) + ": " + why);
        return false;
    };
    if (relay.options.port < 0 || relay.options.port > 65535) return fail("not a TCP port (0 to 65535)");
    beast::error_code ec;
    tcp::resolver resolver(*relay.io);
    const auto endpoints = resolver.resolve(relay.options.host, std::to_string(relay.options.port),
                                            tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    if (ec || endpoints.empty()) return fail(ec ? ec.message() : "no such address");
    const tcp::endpoint endpoint = endpoints.begin()->endpoint();
    tcp::acceptor& acceptor = *relay.acceptor;
    // Address reuse only: a second server on the same port must fail here, not share it.
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    // Set before listening, so that connections inherit it and the window scale fits it.
    if (!ec) {
        acceptor.set_option(asio::socket_base::receive_buffer_size(static_cast<int>(relay.options.kernel_buffer)), ec);
    }
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(512, ec);
    if (ec) {
        beast::error_code ignored;
        acceptor.close(ignored);
        return fail(ec.message());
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
        auto flushes = std::exchange(relay.loop.pending_flushes, {});
        for (auto& flush : flushes) flush();
        if (io.stopped()) break;
        io.run_one();
    }
}

void RelayServer::close() {
    asio::post(*impl->io, [relay = impl.get()] { relay->close_all(); });
}

std::size_t RelayServer::held_bytes() {
    std::promise<std::size_t> held;
    asio::post(*impl->io, [&held, relay = impl.get()] { held.set_value(relay->loop.held); });
    return held.get_future().get();
}

namespace {

std::string refusal(const std::string& directory, const std::filesystem::path& pid_file, const PidFileClaim& claim) {
    if (claim.holder > 0) {
        return "Relay already running: '" + pid_file.string() + "' names process " + std::to_string(claim.holder) +
               ", which is alive";
    }
    return "Could not use folder '" + (directory.empty() ? std::string(".") : directory) + "' for " +
           pid_file.filename().string() + ": " + claim.problem;
}

}  // namespace

int run_lumeno_daemon(const std::vector<std::string>& argv) {
    if (argv.size() < 2) return -1;
    const std::filesystem::path pid_file = daemon_file(argv[1], "lumeno.pid");
    if (const PidFileClaim claim = claim_pid_file_explained(pid_file); claim.refused) {
        logging::log_error("lumeno", refusal(argv[1], pid_file, claim));
        logging::logger.flush();
        return 1;
    }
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
