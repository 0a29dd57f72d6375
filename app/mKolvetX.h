// The patch run: find the game's save, fill its patch range with 0xFF, write
// it back and say so.
#pragma once

#include <string>
#include <vector>

// The game's key below HKEY_LOCAL_MACHINE, as the 32-bit game names it.
inline constexpr const char* kGameRegistryKey = "Software\\Pelquin\\KOLVET";

void Main();

// The run for a save the user named before it started: patched as a file
// picked in the dialog is, without a look at the registry.
void MainWithSave(const std::string& path);

// The save file's path below the install folder (ANSI text).
std::string SavePathFor(const std::string& installFolder);

// What the Linux program's command line and prefix search hand the run.
struct RunRequest {
    std::string save;                         // a save the user named (ANSI text), or empty
    std::vector<std::string> placesLookedIn;  // where the game's prefix was searched for, for the hint
    std::vector<std::string> skippedFiles;    // launcher files not read there, each with why
};

// Runs Main (or MainWithSave) and turns how it ended into the process's exit
// status: 0 finished, 1 failed (after its message), 2 the user cancelled the choice.
int RunKolvetX(const RunRequest& request = {});
