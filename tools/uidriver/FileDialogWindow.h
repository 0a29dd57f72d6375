// The target's open-file dialog: its filter, folder, and the user's answer.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

bool IsFileDialog(HWND dialog);

struct FileDialogView {
    std::wstring title;
    std::wstring filter;   // the chosen filter's description, as the combo shows it
    std::wstring pattern;  // the pattern the dialog keeps for that filter
    std::wstring folder;   // the folder the dialog shows
};

// Waits until the dialog has filled its controls (at most a few seconds).
std::optional<FileDialogView> ReadFileDialog(HWND dialog, HANDLE process);

// Types path into the file name box and presses Open.
bool PickFile(HWND dialog, const std::wstring& path);
