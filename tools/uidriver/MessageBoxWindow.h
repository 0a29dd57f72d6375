// A message box of the target: what it says and its OK button.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct MessageBoxView {
    std::wstring title;
    std::wstring text;
    bool hasIcon = false;
    std::vector<std::wstring> buttons;
    // Every text was read: a program slow to answer (a loaded machine) gives
    // none for a while, and the box is read again.
    bool complete = true;
};

MessageBoxView ReadMessageBox(HWND box);
void PressButton(HWND dialog, int id);
