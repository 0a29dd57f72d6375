// Windows attributes of a Linux directory entry, by Wine's rules.
#pragma once

#include "win32api.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdlib>
#include <string>
#include <string_view>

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
// extended attribute, as hexadecimal text after "0x"; other bits there are
// Wine's to give, not the attribute's.
inline DWORD WithDosAttributes(DWORD attributes, const std::string& path) {
    char text[64] = {};
    const ssize_t length = getxattr(path.c_str(), "user.DOSATTRIB", text, sizeof text - 1);
    if (length < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return attributes;
    const DWORD stored = static_cast<DWORD>(std::strtoul(text + 2, nullptr, 16)) &
                         (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    if (stored == 0) return attributes;
    return (attributes == FILE_ATTRIBUTE_NORMAL ? 0 : attributes) | stored;
}
