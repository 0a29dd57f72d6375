// An open file descriptor, closed when it goes out of scope: the backend's
// one owner of a descriptor.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    [[nodiscard]] int release() { return std::exchange(fd_, -1); }
    // Keeps errno, so a failed call's answer outlives the descriptors let go
    // on the way out.
    void reset() {
        if (fd_ < 0) return;
        const int error = errno;
        close(std::exchange(fd_, -1));
        errno = error;
    }

private:
    int fd_;
};
