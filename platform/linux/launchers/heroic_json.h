// Heroic's per-game settings (GamesConfig/*.json), read through nlohmann-json.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Every "winePrefix" member's value, at any depth, each nothing when it is no
// string. A file that is not JSON to its end gives nothing at all, and why:
// a file cut off after it named a prefix must not lead to that prefix.
std::optional<std::vector<std::optional<std::string>>> HeroicWinePrefixes(std::string_view text,
                                                                          std::string& why);
