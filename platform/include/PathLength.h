// How long a path is where Windows' limit (MAX_PATH) applies to it.
#pragma once

#include <cstddef>
#include <string>

// The length of the path as Windows names the file: the path itself where it
// is a Windows path; for a Linux path in a Wine prefix, that of the path Wine
// gives the same file (its drive letter and the names below the drive's root),
// which is what a Windows program in the prefix meets the limit on.
std::size_t WindowsPathLength(const std::string& path);
