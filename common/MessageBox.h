// The program's modal message boxes: title KolvetX, OK only.
#pragma once

#include "win32api.h"

#include <string_view>

enum class MessageIcon { None, CriticalError };

// text is UTF-8; it reaches the box as UTF-16 so the Japanese texts read
// correctly whatever the system's ANSI code page.
void ShowMessage(std::string_view text, MessageIcon icon = MessageIcon::None);

// A note to the user: a line of its own where the boxes are lines on a
// terminal, one more box where they are windows.
void ShowNote(std::string_view text);

// A box with a note below its text: in the same window on a desktop, a line
// of its own after the box's line on a terminal. Where notes are boxes of
// their own (Windows), the box alone.
void ShowMessageWithNote(std::string_view text, std::string_view note);
