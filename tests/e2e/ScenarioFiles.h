// The files of one scenario: the install folder with its save, a file to pick
// elsewhere, and the folder the program starts in.
#pragma once

#include "Scenarios.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

struct ScenarioFiles {
    std::filesystem::path startFolder;
    std::filesystem::path installFolder;
    std::filesystem::path save;   // install\sav\sav0100.bin, whether it exists or not
    std::filesystem::path other;  // the file the user picks
    Bytes saveBytes;
    Bytes otherBytes;
};

ScenarioFiles MakeScenarioFiles(const std::filesystem::path& root, const Scenario& scenario);

// The folder as Wine shows it to Windows programs: drive Z: is the Linux root.
std::string WindowsPathOf(const std::filesystem::path& path);

Bytes ReadBytes(const std::filesystem::path& file);
// bytes with the patch range filled with 0xFF.
Bytes Patched(Bytes bytes);
