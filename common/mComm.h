// The save buffer and the file helpers around it. General purpose: nothing
// here knows the game's file name or which bytes get patched.
#pragma once

#include "SaveBuffer.h"
#include "win32api.h"

#include <cstdint>
#include <string>
#include <string_view>

// Paths and the dialog filter are text in the ANSI code page.

extern SaveBuffer bKey;

// Makes bKey the whole file at path. The file stays locked against other
// runs until SaveBytes writes it back. bKey's bytes are left as they were if
// the file cannot be opened or read.
void LoadBytes(const std::string& path);

enum class BackupPolicy { None, KeepOldBytes };

// Replaces the file at path with the bytes of bKey. They are written and
// flushed beside it first, as a file of the same owner and permissions, so
// the path always holds the old or the new file whole. KeepOldBytes leaves
// the previous bytes beside the file the path really leads to (links
// resolved), under its name and ".bak"; a backup that holds them already
// stays as it is. A file that another program changed since it was loaded
// is never replaced. A file that cannot be replaced gets
// kDeleteFailedMessage and ends the run.
void SaveBytes(const std::string& path, BackupPolicy backup = BackupPolicy::None);

std::int32_t HexToLong(std::string_view text);
void PutHexValue(std::string_view offsetText, std::int32_t value);

// True when path names an ordinary file: not a folder, hidden or system file.
bool FileExists(const std::string& path);
// Whether FileExists answers no, without a word, when the look-up fails with code.
bool LookUpAnswersNo(DWORD code);

// The path the user picked, or empty text when the user cancelled.
std::string ShowOpenDialog(HWND owner, const std::string& filter, const std::string& initialDir);
