// Windows counts file times in 100 ns steps since 1601; Linux in seconds and
// nanoseconds since 1970.
#pragma once

#include <cstdint>
#include <ctime>

inline std::uint64_t FileTimeSteps(const timespec& time) {
    constexpr std::uint64_t kSecondsFrom1601To1970 = 11644473600ULL;
    return (static_cast<std::uint64_t>(time.tv_sec) + kSecondsFrom1601To1970) * 10000000ULL +
           static_cast<std::uint64_t>(time.tv_nsec) / 100;
}
