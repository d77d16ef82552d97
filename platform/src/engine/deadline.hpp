#pragma once
// The end of a planning call's compute budget, handed to every stage that may run long.

#include <chrono>
#include <optional>

namespace kestro::engine {

using Clock = std::chrono::steady_clock;

struct Deadline {
    std::optional<Clock::time_point> at;  // none: no end

    bool expired() const { return at && Clock::now() >= *at; }
};

}  // namespace kestro::engine
