#pragma once

// The Lumeno relay: a WebSocket server that passes every message of a library client (path
// "/library") to every Lumeno-side client (any other path) and back, verbatim and with its
// frame type, never to the sender's own side.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kestro/lumeno/lumeno_port.hpp"

namespace kestro::daemons {

struct RelayOptions {
    std::string host = "127.0.0.1";
    // Anything outside 0..65535 fails the listen; 0 lets the system choose.
    std::int64_t port = 8768;
    // Browser origins beyond the loopback ones that may open a WebSocket.
    std::vector<std::string> allowed_origins;
    // Close the whole server once the library side has been idle for idle_limit.
    bool close_automatically = false;
    std::chrono::nanoseconds idle_limit = std::chrono::seconds{600};
    std::chrono::nanoseconds watchdog_interval = std::chrono::seconds{30};
    // A connection that received nothing for ping_after is pinged, and closed at
    // connection_timeout when still nothing has arrived.
    std::chrono::nanoseconds ping_after = std::chrono::seconds{104};
    std::chrono::nanoseconds connection_timeout = std::chrono::seconds{120};
    // Time a client has to send a complete HTTP request.
    std::chrono::nanoseconds request_timeout = std::chrono::seconds{10};
    std::size_t max_message_size = 10 * 1024 * 1024;
    // Bytes the relay holds for peers, all connections together: request heads (a request with
    // a body is answered 413 and closed), incoming messages not yet complete, and outgoing
    // frames until the last recipient's kernel has taken them (one shared copy per message,
    // however many recipients). What would pass this first closes the connections that hold
    // such data and have moved none of it for longest, never the connection being served; only
    // when nothing is left to close does an incoming message close its own connection, or an
    // outgoing one go to nobody. A connection moves when bytes of its request or message arrive
    // or its peer acknowledges bytes of its output: counted in bytes, since the queue of a slow
    // reader that is refilled as it drains never looks shorter. Among those that moved since the
    // relay last looked at every kernel queue, the one whose peer took fewest bytes in all goes
    // first: right after a large message, a silent viewer's receive buffer has taken as much as
    // a reader's. Besides this, a connection costs a few KiB of its own, and up to one 64 KiB
    // read chunk while input waits for the WebSocket layer.
    std::size_t memory_limit = 64 * 1024 * 1024;
    // A message is dropped for a recipient while what waits behind the frame being written to it
    // exceeds this, after the kernel was offered everything queued so far. The frame being
    // written is on its way however long the kernel takes to pass it on (a 1 MiB message takes
    // several round trips on a real link, and more than kernel_buffer takes in at once), so a
    // reader that keeps up gets the small message sent right behind a large one. A recipient's
    // queue holds at most the frame being written, this many bytes and one message more; the
    // frames are shared among recipients and counted in memory_limit once.
    std::size_t send_buffer_limit = 64 * 1024;
    // The kernel's buffers per connection, fixed instead of grown by the system's autotuning
    // (which lets a client that never reads pin megabytes of kernel memory): each connection's
    // send buffer, and the listening socket's receive buffer, which connections inherit. Linux
    // doubles the figure for its bookkeeping. What the kernel holds of a connection's output
    // (its send queue, as the kernel accounts it) counts in memory_limit like data held here;
    // input the relay reads as soon as it arrives.
    std::size_t kernel_buffer = 256 * 1024;
};

// The live-link client reads the same variable the same way (kestro/lumeno/lumeno_port.hpp).
using kestro::default_lumeno_port;
using kestro::parse_lumeno_port;
// KESTRO_LUMENO_ALLOWED_ORIGINS: comma-separated, blanks around entries ignored.
std::vector<std::string> parse_allowed_origins(const char* text);
// A WebSocket upgrade without Origin passes; with one, it must be a loopback origin
// (localhost, 127.0.0.0/8, [::1]) or one of the allowed origins.
bool origin_allowed(std::string_view origin, const std::vector<std::string>& allowed);
// Port, host and allowed origins from the environment.
RelayOptions relay_options_from_environment();

namespace detail {
struct Relay;
}

class RelayServer {
public:
    // The idle clock of the watchdog starts here.
    explicit RelayServer(RelayOptions options);
    ~RelayServer();
    RelayServer(const RelayServer&) = delete;
    RelayServer& operator=(const RelayServer&) = delete;

    // Opens the listening socket. On failure logs "Could not open port for server. Is it
    // already running?" (tag "lumeno"), then a line naming the address, port and reason, and
    // returns false; run() then returns at once.
    bool listen();
    // The port actually bound (0 before a successful listen).
    std::uint16_t port() const;
    std::string address() const;
    // Runs the event loop on the calling thread until the server is closed (by the
    // watchdog or close()) or there was nothing to serve.
    void run();
    // Closes the listener and every connection at the TCP level; callable from any thread.
    void close();
    // Bytes held for peers right now (see RelayOptions::memory_limit). Asks the event loop, so
    // call it from another thread while run() runs; for tests.
    std::size_t held_bytes();

private:
    std::unique_ptr<detail::Relay> impl;
};

// The whole daemon: argv[1] is the pid-file directory, argv[2] may be "--close-automatically".
// Returns -1 without a directory; 1 when "lumeno.pid" names a live process or cannot be claimed,
// after logging which process or why; else 0 once the server has ended. The pid file is never
// removed: a relay ended by a signal leaves it behind, and the next start takes it over.
int run_lumeno_daemon(const std::vector<std::string>& argv);

}  // namespace kestro::daemons
