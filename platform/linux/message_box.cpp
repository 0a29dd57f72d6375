// The message box and the note: what the chosen UI shows.
#include "Notes.h"
#include "text.h"
#include "ui.h"
#include "win32api.h"
#include "wine_paths.h"

namespace {

std::string Utf8Of(LPCWSTR wide) { return wide != nullptr ? Utf8FromUtf16(wide) : std::string(); }

}  // namespace

int WINAPI MessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT type) {
    CurrentUi().Message({Utf8Of(caption), Utf8Of(text), (type & MB_ICONERROR) != 0});
    return IDOK;
}

std::string RegistryFileInUse() { return WinePrefixFolder() + "/system.reg"; }

bool ShowNoteOwnWay(std::string_view text) {
    CurrentUi().Note(std::string(text));
    return true;
}

bool ShowWithNoteOwnWay(std::string_view text, std::string_view note) {
    CurrentUi().MessageWithNote({"KolvetX", std::string(text), false}, std::string(note));
    return true;
}
