// Load for a Lumeno relay on 127.0.0.1: one library client sends 1 KiB messages to four
// Lumeno-side clients, each client on its own thread.
//
//   relay_load PORT throughput SECONDS   as fast as the relay passes them on
//   relay_load PORT rate SECONDS RATE    at a fixed rate, for the latency at that rate
//
// Prints one line: sent=N delivered=N seconds=S per_second=R p50_us=X p99_us=Y
// Every message carries its number and its send time; latency is send to receipt. For
// throughput the sender writes up to 16 masked frames per system call, so that the sending
// side is not what limits the relay.
#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int receivers = 4;
constexpr std::size_t message_size = 1024;
// Messages in flight: well below the relay's 64 KiB send buffer limit per recipient.
constexpr std::uint64_t window = 48;
constexpr std::uint64_t batch = 16;

std::int64_t now_ns() { return Clock::now().time_since_epoch().count(); }

struct Connection {
    asio::io_context io;
    websocket::stream<tcp::socket> ws{io};
    Connection(std::uint16_t port, const char* path) {
        ws.next_layer().connect({asio::ip::make_address("127.0.0.1"), port});
        ws.next_layer().set_option(tcp::no_delay(true));
        ws.handshake("127.0.0.1", path);
        ws.binary(true);
    }
};

struct Receiver {
    std::atomic<std::uint64_t> received{0};
    std::vector<std::int64_t> latencies;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: relay_load PORT throughput|rate SECONDS [RATE]\n");
        return 2;
    }
    const auto port = static_cast<std::uint16_t>(std::stoi(argv[1]));
    const bool paced = std::strcmp(argv[2], "rate") == 0;
    const double seconds = std::stod(argv[3]);
    const double rate = paced && argc > 4 ? std::stod(argv[4]) : 0;

    std::vector<std::unique_ptr<Connection>> lumeno;
    for (int i = 0; i < receivers; ++i) lumeno.push_back(std::make_unique<Connection>(port, "/"));
    Connection library(port, "/library");

    std::vector<Receiver> state(receivers);
    std::atomic<std::uint64_t> sent{0};
    std::atomic<bool> sending{true};
    std::vector<std::thread> threads;
    for (int i = 0; i < receivers; ++i) {
        state[i].latencies.reserve(paced ? static_cast<std::size_t>(rate * seconds) + 16 : 1 << 22);
        threads.emplace_back([&, i] {
            beast::flat_buffer buffer;
            beast::error_code ec;
            for (;;) {
                if (!sending && state[i].received >= sent) return;
                lumeno[i]->ws.read(buffer, ec);
                if (ec) return;
                std::int64_t stamp;
                std::memcpy(&stamp, static_cast<const char*>(buffer.cdata().data()) + 8, sizeof stamp);
                state[i].latencies.push_back(now_ns() - stamp);
                buffer.clear();
                ++state[i].received;
            }
        });
    }

    std::string payload(message_size, 'k');
    // Appends one masked client frame carrying payload (binary, final).
    std::string frames;
    const auto append_frame = [&] {
        const unsigned char header[4] = {0x82, 0x80 | 126, message_size >> 8, message_size & 0xFF};
        const unsigned char mask[4] = {0x12, 0x34, 0x56, 0x78};
        frames.append(reinterpret_cast<const char*>(header), 4);
        frames.append(reinterpret_cast<const char*>(mask), 4);
        for (std::size_t i = 0; i < payload.size(); ++i) frames += static_cast<char>(payload[i] ^ mask[i % 4]);
    };
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    const auto slot = paced ? std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1 / rate))
                            : Clock::duration::zero();
    for (std::uint64_t index = 0;;) {
        const auto due = start + slot * static_cast<std::int64_t>(index);
        if (due >= end) break;
        std::uint64_t count = 1;
        if (paced) {
            std::this_thread::sleep_until(due);
        } else {
            // Wait until the slowest receiver is within the window; then send what fits.
            std::uint64_t slowest = 0;
            for (;;) {
                slowest = UINT64_MAX;
                for (const auto& receiver : state) slowest = std::min<std::uint64_t>(slowest, receiver.received);
                if (index < slowest + window || Clock::now() >= end) break;
                std::this_thread::yield();
            }
            if (Clock::now() >= end) break;
            count = std::min(batch, slowest + window - index);
        }
        frames.clear();
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t number = index + i;
            const std::int64_t stamp = now_ns();
            std::memcpy(payload.data(), &number, sizeof number);
            std::memcpy(payload.data() + 8, &stamp, sizeof stamp);
            append_frame();
        }
        asio::write(library.ws.next_layer(), asio::buffer(frames));
        index += count;
        sent += count;
    }
    sending = false;

    // Give stragglers a moment, then stop the readers by closing their sockets.
    const auto drain_end = Clock::now() + std::chrono::seconds(2);
    for (;;) {
        std::uint64_t slowest = UINT64_MAX;
        for (const auto& receiver : state) slowest = std::min<std::uint64_t>(slowest, receiver.received);
        if (slowest >= sent || Clock::now() >= drain_end) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto finished = Clock::now();
    for (auto& connection : lumeno) {
        beast::error_code ignored;
        connection->ws.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
    }
    for (auto& thread : threads) thread.join();

    std::vector<std::int64_t> latencies;
    std::uint64_t delivered = 0;
    for (const auto& receiver : state) {
        delivered += receiver.received;
        latencies.insert(latencies.end(), receiver.latencies.begin(), receiver.latencies.end());
    }
    const auto percentile = [&](double p) {
        if (latencies.empty()) return 0.0;
        const auto k = static_cast<std::size_t>(p * static_cast<double>(latencies.size() - 1));
        std::nth_element(latencies.begin(), latencies.begin() + static_cast<std::ptrdiff_t>(k), latencies.end());
        return static_cast<double>(latencies[k]) / 1000.0;
    };
    const double elapsed = std::chrono::duration<double>(finished - start).count();
    const double p50 = percentile(0.50);
    const double p99 = percentile(0.99);
    std::printf("sent=%llu delivered=%llu seconds=%.3f per_second=%.0f p50_us=%.1f p99_us=%.1f\n",
                static_cast<unsigned long long>(sent.load()), static_cast<unsigned long long>(delivered), elapsed,
                static_cast<double>(sent.load()) / elapsed, p50, p99);
    return 0;
}
