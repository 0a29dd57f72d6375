// What a process asks about itself.
#include "stream.h"
#include "win32api.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Answers Win32 calls about the process, its clock and its memory from POSIX calls and Linux's
// /proc and cgroup files. The memory status joins two sources: system-wide figures from
// /proc/meminfo and the room left in the process's control groups, with the smaller one winning.
// Both are read through one number reader, whose UINT64_MAX means "no figure" and so drops out of
// each minimum.
DWORD WINAPI GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The count is in nanoseconds, so elapsed time must be worked out with a frequency of
    // 1000000000. Widening tv_sec first keeps the multiplication in 64 bits.
    count->QuadPart = static_cast<LONGLONG>(now.tv_sec) * 1000000000 + now.tv_nsec;
    return TRUE;
}

namespace {

// The number a control group file starts with; "max" leaves it unlimited.
std::uint64_t NumberIn(const std::string& file) {
    const Stream in = OpenToRead(file);
    if (!in) return UINT64_MAX;
    unsigned long long number = 0;
    return std::fscanf(in.get(), "%llu", &number) == 1 ? number : UINT64_MAX;
}

// What this process's control group, and every group above it, still lets
// it use: the unified hierarchy's memory.max, or the older memory controller's
// limit_in_bytes.
std::uint64_t LeftInControlGroups() {
    Stream in = OpenToRead("/proc/self/cgroup");
    if (!in) return UINT64_MAX;
    char line[4096];
    struct Hierarchy {
        std::string group, root, limit, usage;
    };
    std::vector<Hierarchy> hierarchies;
    while (std::fgets(line, sizeof line, in.get()) != nullptr) {
        const std::string text(line, std::strcspn(line, "\n"));
        if (text.starts_with("0::")) {
            hierarchies.push_back({text.substr(3), "/sys/fs/cgroup", "memory.max", "memory.current"});
        } else if (const auto at = text.find(":memory:"); at != std::string::npos) {
            hierarchies.push_back({text.substr(at + 8), "/sys/fs/cgroup/memory", "memory.limit_in_bytes",
                                   "memory.usage_in_bytes"});
        }
    }
    in.reset();
    std::uint64_t left = UINT64_MAX;
    for (const Hierarchy& hierarchy : hierarchies) {
        for (std::string path = hierarchy.group; !path.empty();) {
            const std::string folder = hierarchy.root + path;
            const std::uint64_t limit = NumberIn(folder + "/" + hierarchy.limit);
            const std::uint64_t used = NumberIn(folder + "/" + hierarchy.usage);
            if (limit != UINT64_MAX && used != UINT64_MAX)
                left = std::min(left, limit > used ? limit - used : 0);
            const auto slash = path.find_last_of('/');
            path = slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
        }
    }
    return left;
}

}  // namespace

BOOL WINAPI GlobalMemoryStatusEx(MEMORYSTATUSEX* status) {
    // Both from one read of /proc/meminfo, where SwapFree follows MemAvailable.
    std::uint64_t available = UINT64_MAX;
    std::uint64_t swap = UINT64_MAX;
    if (const Stream in = OpenToRead("/proc/meminfo")) {
        char line[256];
        while ((available == UINT64_MAX || swap == UINT64_MAX) &&
               std::fgets(line, sizeof line, in.get()) != nullptr) {
            char name[64];
            unsigned long long number = 0;
            if (std::sscanf(line, "%63[^:]: %llu", name, &number) != 2) continue;
            if (std::strcmp(name, "MemAvailable") == 0) available = number << 10;  // kB
            if (std::strcmp(name, "SwapFree") == 0) swap = number << 10;
        }
    }
    const std::uint64_t group = LeftInControlGroups();
    status->ullAvailPhys = std::min(available, group);
    // What an allocation may still take: the memory and swap left, within the group's limit.
    status->ullAvailPageFile =
        std::min(available == UINT64_MAX ? available : available + (swap == UINT64_MAX ? 0 : swap), group);
    return TRUE;
}
