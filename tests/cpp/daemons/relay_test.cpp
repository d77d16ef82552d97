#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "daemons/relay.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using kestro::daemons::RelayOptions;
using kestro::daemons::RelayServer;

// A blocking WebSocket client; reads give up after the socket's receive time-out.
struct Client {
    asio::io_context io;
    websocket::stream<tcp::socket> ws{io};

    // A small receive buffer keeps the kernel from taking much of what is sent to a client
    // that does not read.
    Client(std::uint16_t port, const std::string& path, int receive_buffer = 0) {
        if (receive_buffer > 0) {
            ws.next_layer().open(tcp::v4());
            ws.next_layer().set_option(asio::socket_base::receive_buffer_size(receive_buffer));
        }
        ws.next_layer().connect({asio::ip::make_address("127.0.0.1"), port});
        ws.handshake("127.0.0.1", path);
        receive_timeout(3s);
    }

    void receive_timeout(std::chrono::milliseconds timeout) {
        const timeval value{static_cast<time_t>(timeout.count() / 1000),
                            static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
        ::setsockopt(ws.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
    }

    void send(const std::string& text) { ws.write(asio::buffer(text)); }

    // The next message, or the error that ended the wait for it.
    std::string receive(beast::error_code& ec) {
        beast::flat_buffer buffer;
        ws.read(buffer, ec);
        return beast::buffers_to_string(buffer.cdata());
    }

    std::string receive() {
        beast::error_code ec;
        std::string message = receive(ec);
        EXPECT_FALSE(ec) << ec.message();
        return message;
    }
};

// A relay whose event loop runs on its own thread.
struct RunningRelay {
    RelayServer server;
    std::promise<Clock::time_point> ended;
    std::future<Clock::time_point> end = ended.get_future();
    std::thread thread;

    explicit RunningRelay(RelayOptions options, bool expect_listening = true) : server(std::move(options)) {
        EXPECT_EQ(server.listen(), expect_listening);
        thread = std::thread([this] {
            server.run();
            ended.set_value(Clock::now());
        });
    }
    ~RunningRelay() {
        server.close();
        thread.join();
    }
    bool finished_within(std::chrono::milliseconds timeout) {
        return end.wait_for(timeout) == std::future_status::ready;
    }
};

RelayOptions quick(RelayOptions options = {}) {
    options.port = 0;
    return options;
}

TEST(RelaySettings, PortReadsLikeStrtolWithinThirtyTwoBits) {
    using kestro::daemons::parse_lumeno_port;
    EXPECT_EQ(parse_lumeno_port(nullptr), 8768);
    EXPECT_EQ(parse_lumeno_port(""), 8768);
    EXPECT_EQ(parse_lumeno_port("abc"), 8768);
    EXPECT_EQ(parse_lumeno_port("-"), 8768);
    EXPECT_EQ(parse_lumeno_port("9000"), 9000);
    EXPECT_EQ(parse_lumeno_port("  \t9000"), 9000);
    EXPECT_EQ(parse_lumeno_port("9000abc"), 9000);
    EXPECT_EQ(parse_lumeno_port("+9000"), 9000);
    EXPECT_EQ(parse_lumeno_port("0"), 0);
    // Outside 0..65535 but within 32 bits: passed on, so that the listen fails.
    EXPECT_EQ(parse_lumeno_port("-1"), -1);
    EXPECT_EQ(parse_lumeno_port("70000"), 70000);
    EXPECT_EQ(parse_lumeno_port("2147483647"), 2147483647);
    EXPECT_EQ(parse_lumeno_port("-2147483648"), -2147483648LL);
    EXPECT_EQ(parse_lumeno_port("2147483648"), 8768);
    EXPECT_EQ(parse_lumeno_port("-2147483649"), 8768);
    EXPECT_EQ(parse_lumeno_port("99999999999999999999999"), 8768);
}

TEST(RelaySettings, OriginsOutsideLoopbackNeedToBeListed) {
    using kestro::daemons::origin_allowed;
    using kestro::daemons::parse_allowed_origins;
    EXPECT_EQ(parse_allowed_origins(nullptr), std::vector<std::string>{});
    EXPECT_EQ(parse_allowed_origins(" https://app.example , ,http://x:1,"),
              (std::vector<std::string>{"https://app.example", "http://x:1"}));
    const std::vector<std::string> none;
    for (const char* origin : {"http://localhost", "http://localhost:3000", "https://LOCALHOST:8080",
                               "http://127.0.0.1", "http://127.1.2.3:9", "http://[::1]:5173", "app://localhost"}) {
        EXPECT_TRUE(origin_allowed(origin, none)) << origin;
    }
    for (const char* origin :
         {"http://evil.example", "null", "", "http://localhost.evil.example", "http://127.0.0.1.evil.example",
          "http://128.0.0.1", "http://[::2]", "http://evil.example/http://localhost", "http://user@localhost",
          "localhost", "://localhost", "http://0.0.0.0", "http://[::1"}) {
        EXPECT_FALSE(origin_allowed(origin, none)) << origin;
    }
    const std::vector<std::string> listed{"https://app.example"};
    EXPECT_TRUE(origin_allowed("https://app.example", listed));
    EXPECT_TRUE(origin_allowed("HTTPS://APP.EXAMPLE", listed));
    EXPECT_FALSE(origin_allowed("https://app.example:444", listed));
    EXPECT_FALSE(origin_allowed("http://app.example", listed));
}

TEST(Relay, ListensOnLoopbackByDefault) {
    RunningRelay relay(quick());
    EXPECT_EQ(relay.server.address(), "127.0.0.1");
    EXPECT_NE(relay.server.port(), 0);
    Client lumeno(relay.server.port(), "/");
    Client library(relay.server.port(), "/library");
    library.send("to the application");
    EXPECT_EQ(lumeno.receive(), "to the application");
}

TEST(Relay, FailedListenEndsTheRunAtOnceEvenWithTheWatchdog) {
    asio::io_context io;
    tcp::acceptor taken(io, {asio::ip::make_address("127.0.0.1"), 0});  // address reuse on, like a relay
    const std::uint16_t port = taken.local_endpoint().port();
    for (const std::int64_t bad_port : std::initializer_list<std::int64_t>{port, -1, 65536, 70000}) {
        RelayOptions options;
        options.port = bad_port;
        options.close_automatically = true;
        RunningRelay relay(options, false);
        EXPECT_TRUE(relay.finished_within(1s)) << bad_port;
    }
    RelayOptions unresolvable = quick();
    unresolvable.host = "no such host.invalid";
    RunningRelay relay(unresolvable, false);
    EXPECT_TRUE(relay.finished_within(1s));
}

TEST(Relay, WatchdogClosesEverythingAfterLibraryIdleness) {
    RelayOptions options = quick();
    options.close_automatically = true;
    // Far longer than the steps below take, however busy the machine: the relay must not end
    // before they are done.
    options.idle_limit = 2s;
    options.watchdog_interval = 10ms;
    const auto started = Clock::now();
    RunningRelay relay(options);

    // Lumeno-side traffic does not count as activity; a library message does.
    Client lumeno(relay.server.port(), "/");
    std::this_thread::sleep_for(150ms);
    Client library(relay.server.port(), "/library");
    std::this_thread::sleep_for(150ms);
    lumeno.send("ignored for idleness");
    library.send("activity");
    const auto last_activity = Clock::now();
    EXPECT_EQ(lumeno.receive(), "activity");
    EXPECT_EQ(library.receive(), "ignored for idleness");

    ASSERT_TRUE(relay.finished_within(30s));
    const auto ended = relay.end.get();
    EXPECT_GE(ended - last_activity, options.idle_limit - 10ms);
    EXPECT_GE(ended - started, options.idle_limit + 290ms);
    // Closed at the TCP level: no close frame reaches the clients.
    beast::error_code ec;
    lumeno.receive(ec);
    EXPECT_TRUE(ec);
    EXPECT_NE(ec, websocket::error::closed);
}

TEST(Relay, RefusedLibraryClientStillCountsAsActivity) {
    RelayOptions options = quick();
    options.close_automatically = true;
    options.idle_limit = 2s;
    options.watchdog_interval = 10ms;
    RunningRelay relay(options);
    // Counted from the start instead, the idleness would end the relay 1 s after the refusal.
    std::this_thread::sleep_for(1s);
    const auto refused_at = Clock::now();  // before the connection, which is the activity
    Client refused(relay.server.port(), "/library");
    beast::error_code ec;
    refused.receive(ec);
    EXPECT_TRUE(ec);
    EXPECT_NE(ec, websocket::error::closed);  // dropped, not closed with a close frame
    ASSERT_TRUE(relay.finished_within(30s));
    EXPECT_GE(relay.end.get() - refused_at, options.idle_limit);
}

TEST(Relay, WithoutTheFlagTheServerStaysUp) {
    RelayOptions options = quick();
    options.idle_limit = 50ms;
    options.watchdog_interval = 10ms;
    RunningRelay relay(options);
    EXPECT_FALSE(relay.finished_within(300ms));
    relay.server.close();
    EXPECT_TRUE(relay.finished_within(30s));
}

// Polls until `done` holds or the time is up (only against a wait that would never end).
template <class Condition>
bool eventually(Condition done, std::chrono::milliseconds within = 30s) {
    for (const auto end = Clock::now() + within; Clock::now() < end; std::this_thread::sleep_for(10ms)) {
        if (done()) return true;
    }
    return done();
}

// Whether the relay has ended a connection: reads what is left without waiting, until the end.
bool closed_by_relay(Client& client) {
    const auto drained_to_the_end = [&] {
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::recv(client.ws.next_layer().native_handle(), chunk, sizeof chunk, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return true;
            if (n < 0) return false;
        }
    };
    return eventually(drained_to_the_end);
}

TEST(Relay, SilentConnectionsArePingedThenDropped) {
    RelayOptions options = quick();
    options.ping_after = 300ms;
    options.connection_timeout = 500ms;
    RunningRelay relay(options);

    // This client keeps reading, so it answers the relay's pings.
    std::atomic<int> pings{0};
    Client lumeno(relay.server.port(), "/");
    lumeno.ws.control_callback([&](websocket::frame_type kind, beast::string_view) {
        if (kind == websocket::frame_type::ping) ++pings;
    });
    lumeno.receive_timeout(30s);
    auto received = std::async(std::launch::async, [&] { return lumeno.receive(); });

    // This one never reads (the drain below answers no ping): its pings go unanswered, and the
    // relay drops it.
    Client silent(relay.server.port(), "/elsewhere");
    EXPECT_TRUE(closed_by_relay(silent));

    Client library(relay.server.port(), "/library");
    library.send("still here");
    EXPECT_EQ(received.get(), "still here");
    EXPECT_GE(pings.load(), 1);
}

TEST(Relay, OversizedMessageClosesOnlyItsSender) {
    RelayOptions options = quick();
    options.max_message_size = 1000;
    RunningRelay relay(options);
    Client lumeno(relay.server.port(), "/");
    Client library(relay.server.port(), "/library");
    Client other(relay.server.port(), "/library");
    library.send(std::string(1000, 'a'));
    EXPECT_EQ(lumeno.receive().size(), 1000u);
    library.send(std::string(1001, 'b'));
    beast::error_code ec;
    library.receive(ec);
    EXPECT_EQ(ec, websocket::error::closed);
    EXPECT_EQ(library.ws.reason().code, websocket::close_code::too_big);
    other.send("after");
    EXPECT_EQ(lumeno.receive(), "after");
}

TEST(RelayMemory, ViewersThatDoNotReadShareOneCopyOfAMessage) {
    constexpr std::size_t size = 2 * 1024 * 1024;
    RunningRelay relay(quick());
    std::vector<std::unique_ptr<Client>> silent;
    for (int i = 0; i < 20; ++i) silent.push_back(std::make_unique<Client>(relay.server.port(), "/silent", 4096));
    Client reader(relay.server.port(), "/reader");
    Client library(relay.server.port(), "/library");
    EXPECT_EQ(relay.server.held_bytes(), 0u);

    for (char fill : {'a', 'b', 'c'}) {
        library.ws.binary(true);
        library.send(std::string(size, fill));
        EXPECT_EQ(reader.receive(), std::string(size, fill));
    }
    // The first message is being written to the silent ones and the second waits behind it, each
    // once for all of them; the third went only to the reader, which has it. Beside them, each
    // silent one's kernel queue, which the kernel lets pass its buffer by one segment.
    const std::size_t held = relay.server.held_bytes();
    EXPECT_GT(held, size + size / 2);
    EXPECT_LE(held, 2 * (size + 10) + silent.size() * (2 * RelayOptions{}.kernel_buffer + 64 * 1024));

    silent.clear();
    EXPECT_TRUE(eventually([&] { return relay.server.held_bytes() == 0; }));
}

TEST(RelayMemory, PastTheLimitTheLongestStalledReaderMakesWay) {
    // The kernel takes about 1 MiB for a client that does not read; the rest waits in the relay.
    constexpr std::size_t size = 3 * 1024 * 1024;
    RelayOptions options = quick();
    options.memory_limit = 3 * size;
    RunningRelay relay(options);
    Client stalled(relay.server.port(), "/stalled", 4096);
    Client reader(relay.server.port(), "/reader");
    Client library(relay.server.port(), "/library");
    library.ws.binary(true);

    library.send(std::string(size, 'a'));
    EXPECT_EQ(reader.receive(), std::string(size, 'a'));
    std::this_thread::sleep_for(50ms);
    // Held for the stalled reader alone; the next one would not fit beside it and its copy
    // on the way in.
    EXPECT_GT(relay.server.held_bytes(), size / 2);
    library.send(std::string(2 * size, 'b'));
    EXPECT_EQ(reader.receive(), std::string(2 * size, 'b'));

    // The stalled reader was closed to make room for it.
    EXPECT_TRUE(closed_by_relay(stalled));
    library.send("the others carry on");
    EXPECT_EQ(reader.receive(), "the others carry on");
}

// The relay's own ends of the connections to `port`, among this process's descriptors.
std::vector<int> relay_ends(std::uint16_t port) {
    std::vector<int> ends;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        sockaddr_in local{};
        socklen_t length = sizeof local;
        int listening = 0;
        socklen_t flag_length = sizeof listening;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET ||
            ntohs(local.sin_port) != port || ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flag_length) != 0 ||
            listening != 0) {
            continue;
        }
        ends.push_back(fd);
    }
    return ends;
}

int socket_option(int fd, int option) {
    int value = 0;
    socklen_t length = sizeof value;
    EXPECT_EQ(::getsockopt(fd, SOL_SOCKET, option, &value, &length), 0);
    return value;
}

TEST(RelayMemory, WhatTheKernelHoldsForViewersThatNeverReadIsBoundedAndCounted) {
    // Without fixed buffers the kernel grows each silent viewer's send buffer to megabytes; the
    // relay's own data stays small (one shared copy per message), so only counting what the
    // kernel holds makes it close viewers here.
    constexpr std::size_t message_size = 8 * 1024;
    RelayOptions options = quick();
    options.memory_limit = 1024 * 1024;
    options.kernel_buffer = 64 * 1024;
    RunningRelay relay(options);
    std::vector<std::unique_ptr<Client>> silent;
    for (int i = 0; i < 30; ++i) silent.push_back(std::make_unique<Client>(relay.server.port(), "/silent", 4096));
    Client reader(relay.server.port(), "/reader");
    Client library(relay.server.port(), "/library");
    library.ws.binary(true);

    // A paced stream: the reader takes in each message before the next goes out.
    for (int i = 0; i < 200; ++i) {
        const std::string message = std::to_string(i) + std::string(message_size, 'x');
        library.send(message);
        ASSERT_EQ(reader.receive(), message);
    }
    const std::vector<int> ends = relay_ends(relay.server.port());
    for (const int fd : ends) {
        // Linux doubles the size asked for, for its bookkeeping.
        EXPECT_LE(socket_option(fd, SO_SNDBUF), 2 * static_cast<int>(options.kernel_buffer));
        EXPECT_LE(socket_option(fd, SO_RCVBUF), 2 * static_cast<int>(options.kernel_buffer));
    }
    EXPECT_LE(relay.server.held_bytes(), options.memory_limit + message_size + 64);
    // Silent viewers made way, the reader and the library client stayed, and so did the
    // silent viewers the budget has room for.
    EXPECT_LT(ends.size(), silent.size() + 2);
    EXPECT_GT(ends.size(), 2u);
}

// Reads `count` bytes of whatever the relay sends, as they come; false once the relay has ended
// the connection (or sent nothing within the client's receive time-out).
bool read_bytes(int fd, std::size_t count) {
    char chunk[65536];
    while (count > 0) {
        const ssize_t n = ::recv(fd, chunk, std::min(count, sizeof chunk), 0);
        if (n <= 0) return false;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

// Waits for bytes from the relay and takes all that have come; false once it ended the connection.
bool read_available(int fd, std::string& into) {
    char chunk[65536];
    for (int flags = 0;; flags = MSG_DONTWAIT) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, flags);
        if (n > 0) {
            into.append(chunk, static_cast<std::size_t>(n));
            continue;
        }
        return n < 0 && flags != 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

TEST(RelayMemory, PastTheLimitViewersThatStoppedReadingMakeWayForOneThatReadsSlowly) {
    // The budget has room for the kernel queues of a few viewers only. The slow reader falls
    // behind, so the relay refills its kernel queue each time it drains: that queue never looks
    // shorter, while those of the viewers that took one bite and stopped do, once. Only the
    // bytes each peer took tell them apart.
    constexpr std::size_t message_size = 1024 * 1024;
    constexpr std::size_t bite = 128 * 1024;
    RelayOptions options = quick();
    options.memory_limit = 4 * 1024 * 1024;
    RunningRelay relay(options);
    std::vector<std::unique_ptr<Client>> silent;
    for (int i = 0; i < 12; ++i) silent.push_back(std::make_unique<Client>(relay.server.port(), "/silent"));
    // A fixed receive buffer, which the system does not grow for a reader that keeps up.
    Client slow(relay.server.port(), "/slow", 64 * 1024);
    Client library(relay.server.port(), "/library");
    library.ws.binary(true);
    const int fd = slow.ws.next_layer().native_handle();

    library.send(std::string(message_size, 'x'));
    ASSERT_TRUE(read_bytes(fd, bite));
    for (auto& viewer : silent) ASSERT_TRUE(read_bytes(viewer->ws.next_layer().native_handle(), 64 * 1024));
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(read_bytes(fd, bite)) << "closed before message " << i;
        library.send(std::string(message_size, 'y'));
    }
    EXPECT_LT(relay_ends(relay.server.port()).size(), silent.size() + 2);

    // Still connected: once it has read what was held for it, a message reaches it again.
    silent.clear();
    slow.receive_timeout(30s);
    std::string received;
    bool open = true;
    while (open && received.find("still there?") == std::string::npos) {
        library.send("still there?");
        open = read_available(fd, received);
    }
    EXPECT_TRUE(open);
}

}  // namespace
