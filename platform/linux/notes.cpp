/*
 * Shows a note in a desktop dialog when that UI is chosen, and writes it to standard error
 * otherwise or when the dialog failed.
 */
#include "Notes.h"

#include "desktop_ui.h"
#include "wine_paths.h"

#include <cstdio>

std::string RegistryFileInUse() { return WinePrefixFolder() + "/system.reg"; }

void ShowNote(std::string_view text) {
    const std::string note(text);
    if (ChosenUi() == UiKind::Desktop) {
        const DialogResult shown = ShowDesktopMessage("KolvetX", note, false);
        if (shown.end != DialogEnd::Failed) return;
        ReportDialogFailure(shown);
    }
    std::fprintf(stderr, "%s\n", note.c_str());
    std::fflush(stderr);
}
