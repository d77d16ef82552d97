#pragma once

#include <unistd.h>

namespace kestro::daemons {

// Owns a file descriptor: closed on every path out, which also releases its flock.
struct Descriptor {
    int fd;
    explicit Descriptor(int fd) : fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace kestro::daemons
