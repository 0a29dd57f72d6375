// What a process asks about itself.
#include "backend.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

DWORD WINAPI GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    count->QuadPart = static_cast<LONGLONG>(now.tv_sec) * 1000000000 + now.tv_nsec;
    return TRUE;
}

namespace {

std::uint64_t NumberIn(const std::string& file, const char* field = nullptr) {
    const Stream in = OpenToRead(file);
    if (!in) return UINT64_MAX;
    std::uint64_t value = UINT64_MAX;
    char line[256];
    while (std::fgets(line, sizeof line, in.get()) != nullptr) {
        unsigned long long number = 0;
        if (field == nullptr) {
            if (std::sscanf(line, "%llu", &number) == 1) value = number;  // "max" leaves it unlimited
            break;
        }
        char name[64];
        if (std::sscanf(line, "%63[^:]: %llu", name, &number) == 2 && std::strcmp(name, field) == 0) {
            value = number << 10;  // kB
            break;
        }
    }
    return value;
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
    const std::uint64_t available = NumberIn("/proc/meminfo", "MemAvailable");
    const std::uint64_t swap = NumberIn("/proc/meminfo", "SwapFree");
    const std::uint64_t group = LeftInControlGroups();
    status->ullAvailPhys = std::min(available, group);
    // What an allocation may still take: the memory and swap left, within the group's limit.
    status->ullAvailPageFile =
        std::min(available == UINT64_MAX ? available : available + (swap == UINT64_MAX ? 0 : swap), group);
    return TRUE;
}
