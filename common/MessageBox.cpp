/*
 * Shows UTF-8 text in a modal system box that blocks until it is closed; the note functions try
 * another way first and open the box only if that returns false.
 */
#include "MessageBox.h"

#include "Notes.h"
#include "TextCodec.h"

void ShowMessage(std::string_view text, MessageIcon icon) {
    const WideText wideText = Utf8ToWide(text);
    const WideText caption = Utf8ToWide("KolvetX");
    const UINT type = MB_OK | (icon == MessageIcon::CriticalError ? MB_ICONERROR : 0);
    MessageBoxW(nullptr, wideText.c_str(), caption.c_str(), type);
}

void ShowNote(std::string_view text) {
    if (!ShowNoteOwnWay(text)) ShowMessage(text);
}

void ShowMessageWithNote(std::string_view text, std::string_view note) {
    if (!ShowWithNoteOwnWay(text, note)) ShowMessage(text);
}
