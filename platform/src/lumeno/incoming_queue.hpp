#pragma once

#include <cstddef>
#include <deque>
#include <string>

namespace kestro::detail {

// Unread incoming messages, bounded by count and by total size: a peer that talks while nobody
// asks must not grow the client without limit. The oldest go first; the newest message is always
// kept, whatever its size. Not synchronised: the owner locks.
class IncomingQueue {
public:
    IncomingQueue(std::size_t max_messages, std::size_t max_bytes)
        : max_messages_(max_messages), max_bytes_(max_bytes) {}

    void push(std::string message) {
        bytes_ += message.size();
        messages_.push_back(std::move(message));
        while (messages_.size() > 1 && (messages_.size() > max_messages_ || bytes_ > max_bytes_)) drop_front();
        if (max_messages_ == 0) clear();
    }

    // The oldest message; the queue must not be empty.
    std::string pop() {
        bytes_ -= messages_.front().size();
        std::string message = std::move(messages_.front());
        messages_.pop_front();
        return message;
    }

    void clear() {
        messages_.clear();
        bytes_ = 0;
    }

    bool empty() const { return messages_.empty(); }
    std::size_t size() const { return messages_.size(); }
    std::size_t bytes() const { return bytes_; }

private:
    void drop_front() {
        bytes_ -= messages_.front().size();
        messages_.pop_front();
    }

    std::size_t max_messages_;
    std::size_t max_bytes_;
    std::deque<std::string> messages_;
    std::size_t bytes_ = 0;
};

}  // namespace kestro::detail
