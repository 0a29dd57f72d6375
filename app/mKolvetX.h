// The patch run: find the game's save, fill its patch range with 0xFF, write
// it back and say so.
#pragma once

#include "ProgramEnd.h"

#include <cstdint>
#include <functional>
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

// The registry's save path (ANSI text); its boxes and end when it cannot be read.
// onlyToRead: the key opened to read alone (a look that changes nothing),
// not with every right as a run opens it.
std::string RegistrySavePath(bool onlyToRead = false);

// Where a backup's bytes may differ from its save's: the patched range.
inline constexpr std::int64_t kFirstPatchedByte = 608;
inline constexpr std::int64_t kLastPatchedByte = 991;
// The first offset outside the patched range where a and b differ, or -1.
std::int64_t DifferenceOutsidePatch(const std::uint8_t* a, const std::uint8_t* b, std::uint64_t size);
// Whether bytes 608-991 are all 0xFF, as a run leaves them.
bool HoldsThePatch(const std::uint8_t* bytes, std::uint64_t size);

// What a run does with the save.
enum class Action { Patch, Restore };

// What the Linux program's command line and prefix search hand the run.
struct RunRequest {
    std::string save;                         // a save the user named (ANSI text), or empty
    std::vector<std::string> placesLookedIn;  // where the game's prefix was searched for, for the hint
    std::vector<std::string> skippedFiles;    // launcher files not read there, each with why
    Action action = Action::Patch;
    // Where the platform offers it (the desktop): shows note, lets the user
    // choose the prefix's folder and puts that prefix in place, as --prefix
    // does; false when none was chosen. Empty: the note says what to type.
    std::function<bool(const std::string& note)> choosePrefix;
};

// The note a run shows after a stop with advice (empty for none), as it
// words it where it offers no folder choice.
std::string StopAdviceNote(Advice advice, const RunRequest& request);

// Runs Main (or MainWithSave) and turns how it ended into the process's exit
// status: 0 finished, 1 failed (after its message), 2 the user cancelled the choice.
int RunKolvetX(const RunRequest& request = {});
