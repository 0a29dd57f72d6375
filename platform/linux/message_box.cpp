// The message box and the note: what the chosen UI shows.
#include "Notes.h"
#include "text.h"
#include "ui.h"
#include "win32api.h"
#include "wine_paths.h"

#include <sys/statvfs.h>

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

bool ShowWithNoteOwnWay(std::string_view text, std::string_view note, bool errorIcon) {
    CurrentUi().MessageWithNote({"KolvetX", std::string(text), errorIcon}, std::string(note));
    return true;
}

bool IsOnReadOnlyDrive(const std::string& path) {
    const auto unixPath = ToUnixPath(path);
    struct statvfs drive {};
    return unixPath && statvfs(unixPath->c_str(), &drive) == 0 && (drive.f_flag & ST_RDONLY) != 0;
}
