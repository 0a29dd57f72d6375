// Reading the windows of another process. Texts travel by messages, which the
// system copies between processes (GetWindowText would not ask the window).
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

// The window's text (WM_GETTEXT), or nothing when it does not answer in time.
std::optional<std::wstring> TextOf(HWND window);
std::wstring ClassOf(HWND window);
std::vector<HWND> ChildrenOf(HWND window);
DWORD ProcessOf(HWND window);

// Visible top-level dialog windows (class #32770) of the process.
std::vector<HWND> DialogWindowsOf(DWORD processId);

// "none"; "frmComm" for the program's hidden top-level "Dummy" window of the
// same process; otherwise "other" with what the owner is.
std::string DescribeOwner(HWND window, DWORD processId);

// Sends and waits at most a few seconds, so a hung target cannot hang the driver.
std::optional<LRESULT> SendWithTimeout(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
