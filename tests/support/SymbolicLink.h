// A symbolic link made on the file system itself, as a player or another
// program makes one: under Wine, CreateSymbolicLink makes nothing.
#pragma once

#include <filesystem>

// A link at `link` leading to `target`, a name relative to the link's folder.
void MakeSymbolicLink(const std::filesystem::path& target, const std::filesystem::path& link);
