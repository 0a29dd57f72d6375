// What Windows tells of a Linux directory entry: its times and attributes.
#pragma once

#include "text.h"
#include "win32api.h"

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <string_view>

// Windows counts file times in 100 ns steps since 1601; Linux in seconds and
// nanoseconds since 1970.
inline std::uint64_t FileTimeSteps(const timespec& time) {
    constexpr std::uint64_t kSecondsFrom1601To1970 = 11644473600ULL;
    return (static_cast<std::uint64_t>(time.tv_sec) + kSecondsFrom1601To1970) * 10000000ULL +
           static_cast<std::uint64_t>(time.tv_nsec) / 100;
}

// Windows attributes of a Linux directory entry, by Wine's rules.

// No write permission bit: read-only, for root too, as Wine treats it.
inline bool IsReadOnlyMode(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

inline DWORD AttributesOf(std::string_view name, const struct stat& info) {
    DWORD attributes = 0;
    if (S_ISDIR(info.st_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    else if (!S_ISREG(info.st_mode))
        attributes |= FILE_ATTRIBUTE_SYSTEM;  // FIFOs, devices, sockets
    if (IsReadOnlyMode(info.st_mode)) attributes |= FILE_ATTRIBUTE_READONLY;
    if (name.starts_with('.')) attributes |= FILE_ATTRIBUTE_HIDDEN;
    return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

// Wine keeps a file's hidden and system attributes in its user.DOSATTRIB
// extended attribute and takes it, as wine64 showed, only as "0x" (lower case)
// and hexadecimal digits up to the end or a NUL, in at most 64 bytes; a number
// past 63 bits counts as all ones. Other bits there are Wine's to give, not the
// attribute's.
inline DWORD DosAttributesFromText(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    if (text.size() < 3 || !text.starts_with("0x")) return 0;
    std::uint64_t value = 0;
    for (const char c : text.substr(2)) {
        const int digit = HexValue(static_cast<unsigned char>(c));
        if (digit < 0) return 0;
        value = value > (INT64_MAX >> 4) ? UINT64_MAX : (value << 4) | static_cast<std::uint64_t>(digit);
    }
    return static_cast<DWORD>(value) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
}
