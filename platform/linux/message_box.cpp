// A message box: the desktop's own, or on the terminal one line on standard
// error, then, when a person is at the terminal, Enter for the OK button.
#include "TextCodec.h"
#include "desktop_ui.h"
#include "win32api.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

std::string Utf8Of(LPCWSTR wide) { return wide != nullptr ? WideToUtf8(wide) : std::string(); }

}  // namespace

int WINAPI MessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT type) {
    if (ChosenUi() == UiKind::Desktop) {
        const DialogResult shown = ShowDesktopMessage(Utf8Of(caption), Utf8Of(text), (type & MB_ICONERROR) != 0);
        if (shown.end != DialogEnd::Failed) return IDOK;
        // Never lost: the text still reaches standard error below.
        ReportDialogFailure(shown);
    }
    std::fprintf(stderr, "%s: %s\n", Utf8Of(caption).c_str(), Utf8Of(text).c_str());
    std::fflush(stderr);
    if (isatty(STDIN_FILENO)) {
        int c = 0;
        while ((c = std::getchar()) != EOF && c != '\n') {
        }
    }
    return IDOK;
}
