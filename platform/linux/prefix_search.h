// Where a Linux player's Wine prefixes are: ~/.wine and the prefixes the
// common launchers make. Only looks: nothing below a prefix or a launcher's
// folder is ever written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The folders the launchers' places are found from.
struct HomeFolders {
    std::string home;
    std::string dataHome;    // XDG_DATA_HOME, or ~/.local/share
    std::string configHome;  // XDG_CONFIG_HOME, or ~/.config
};

HomeFolders HomeFoldersFromEnvironment();

struct FoundPrefix {
    std::string folder;
    std::string launcher;  // "Steam", "Lutris (Flatpak)", ...
};

// A launcher's file or a prefix's registry that could not be read, and why.
struct SkippedFile {
    std::string file;
    std::string why;
};

struct PrefixSearch {
    std::vector<std::string> places;    // where prefixes were looked for, as the user may read them
    std::vector<FoundPrefix> prefixes;  // folders holding a system.reg, each folder once
    std::vector<SkippedFile> skipped;
};

PrefixSearch SearchWinePrefixes(const HomeFolders& folders);

// The prefixes of search whose registry holds key (as the 32-bit game names
// it); a registry that cannot be read is added to search.skipped.
std::vector<FoundPrefix> PrefixesHoldingKey(PrefixSearch& search, std::string_view key);
