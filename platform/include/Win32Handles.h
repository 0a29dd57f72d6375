// Owners for the handles the helpers open, so every call gives back what it
// took even when it ends early.
#pragma once

#include "win32api.h"

#include <utility>

template <typename Closer>
class UniqueWin32Handle {
public:
    UniqueWin32Handle() = default;
    explicit UniqueWin32Handle(HANDLE handle) : handle_(handle) {}
    UniqueWin32Handle(UniqueWin32Handle&& other) noexcept
        : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
    UniqueWin32Handle& operator=(UniqueWin32Handle&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
        }
        return *this;
    }
    UniqueWin32Handle(const UniqueWin32Handle&) = delete;
    UniqueWin32Handle& operator=(const UniqueWin32Handle&) = delete;
    ~UniqueWin32Handle() { reset(); }

    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    // Closes now and reports whether the platform accepted it.
    bool close() {
        if (!valid()) return true;
        return Closer{}(std::exchange(handle_, INVALID_HANDLE_VALUE)) != FALSE;
    }
    void reset() {
        if (valid()) Closer{}(std::exchange(handle_, INVALID_HANDLE_VALUE));
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

struct FileCloser {
    BOOL operator()(HANDLE handle) const { return CloseHandle(handle); }
};
struct FindCloser {
    BOOL operator()(HANDLE handle) const { return FindClose(handle); }
};

using FileHandle = UniqueWin32Handle<FileCloser>;
using FindHandle = UniqueWin32Handle<FindCloser>;
