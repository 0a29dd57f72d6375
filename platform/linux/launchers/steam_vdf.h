// Steam's libraryfolders.vdf, in Valve's KeyValues text. No library reads
// it, so this is our own small reader.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The library folders the file lists: "libraryfolders" { "N" { "path" "..." } },
// or, as older Steam wrote it, "N" "...". Nothing, and why, when the file is
// not KeyValues text to its end.
std::optional<std::vector<std::string>> SteamLibraries(std::string_view text, std::string& why);
