// Linux only: Wine prefixes and launcher layouts as the test needs them,
// written at run time in the forms Wine and the launchers write.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

// A key of system.reg, its path as stored ("\"-separated), with a FOLDER
// value when folder is not empty.
struct RegistryKeyText {
    std::string path;
    std::string folder;
};

// system.reg as Wine writes it, its keys in Wine's order: keys must come in
// that order, and fall between the filler keys "Software\Classes\..." (about
// fillerBytes * before of them) and "System\ControlSet001\..." (the rest).
std::string WineRegistryText(const std::vector<RegistryKeyText>& keys, bool win64,
                             std::size_t fillerBytes = 0, double before = 0.5);

// The game's key as a 64-bit prefix stores it.
inline constexpr const char* kStoredGameKey = "Software\\Wow6432Node\\Pelquin\\KOLVET";

// A 64-bit prefix as Wine makes it: system.reg, drive_c and dosdevices/c:.
// With the game, its key names C:\Games\KOLVET, where a save of saveBytes
// pattern bytes lies in sav\sav0100.bin. Answers the save's path.
std::filesystem::path MakePrefix(const std::filesystem::path& folder, bool withGame,
                                 std::size_t saveBytes = 2048);

// Every entry below root (links not followed) with its size, modification
// and change time: any write below root changes it.
using TreeState = std::map<std::string, std::tuple<std::int64_t, std::int64_t, std::int64_t>>;
TreeState SnapshotTree(const std::filesystem::path& root);
