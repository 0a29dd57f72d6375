// Where the game's Wine prefix is, and how its Windows paths reach Linux.
#pragma once

#include "win32api.h"

#include <optional>
#include <string>
#include <string_view>

// WINEPREFIX, or ~/.wine when it is unset.
std::string WinePrefixFolder();

enum class PathUse { File, SearchPattern };

// Maps a Windows path as Wine does: the drive letter through the prefix's
// dosdevices links, "\" between components, each component matched without
// regard to case where the exact name does not exist. A path that starts with
// "\" starts at the root of the current folder's drive ("/" where no drive
// holds it); one that starts with "/" is a Linux path, as Wine reads it. Sets the last error and answers
// nothing when the path cannot be mapped. SearchPattern allows "*" and "?" in the last component, which is
// then left as it is for the caller to match.
std::optional<std::string> ToUnixPath(std::string_view windowsPath, PathUse use = PathUse::File);
// The same; where the last name had to be matched, *reached is the place it
// was found at (its folder walked to once), else left empty.
class Place;
std::optional<std::string> ToUnixPath(std::string_view windowsPath, PathUse use,
                                      std::optional<Place>* reached);

// Whether a name (UTF-8) matches a pattern of "*" and "?", as Wine compares
// names: each UTF-16 unit in upper case by Unicode's simple mapping, where that
// leads back by the simple lower case (so "ſ", "ı", "ς", "µ" and "ǲ" match
// only themselves).
bool MatchesNamePattern(std::string_view name, std::string_view pattern);
