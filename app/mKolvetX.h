// The patch run: find the game's save, fill its patch range with 0xFF, write
// it back and say so.
#pragma once

#include <string>

void Main();

// The save file's path below the install folder (ANSI text).
std::string SavePathFor(const std::string& installFolder);

// Runs Main and turns how it ended into the process's exit status:
// 0 finished, 1 failed (after its message), 2 the user cancelled the choice.
int RunKolvetX();
