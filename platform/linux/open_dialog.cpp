// The open-file dialog: the record read and filled in as Windows does, the
// choice made by the chosen UI.
#include "Notes.h"
#include "ui.h"
#include "win32api.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr DWORD CDERR_STRUCTSIZE = 0x0001;
constexpr DWORD CDERR_INITIALIZATION = 0x0002;

thread_local DWORD lastDialogError = 0;
// Set for one dialog: the next request that gets past the record checks takes it and leaves it
// empty.
thread_local std::string nextWhy;

BOOL DialogFails(DWORD code) {
    lastDialogError = code;
    return FALSE;
}

// "description\0pattern\0...\0\0"
std::vector<FileFilter> ParseFilter(LPCSTR filter) {
    // For "Text\0*.txt\0\0" the first pass takes Text and *.txt and steps over the NUL after each;
    // the next NUL ends the loop. An empty pattern is itself the end of the list, so nothing is
    // stepped over and reading stops there.
    std::vector<FileFilter> entries;
    if (filter == nullptr) return entries;
    while (*filter != '\0') {
        FileFilter entry{filter, {}};
        filter += entry.description.size() + 1;
        entry.patterns = filter;
        filter += entry.patterns.size() + (entry.patterns.empty() ? 0 : 1);
        const bool last = entry.patterns.empty();
        entries.push_back(std::move(entry));
        if (last) break;
    }
    return entries;
}

// Hands a chosen path back in the record, as Windows does.
BOOL Deliver(LPOPENFILENAMEA record, const std::string& path) {
    // The closing NUL needs room too: a path of 260 characters does not fit a buffer of 260, and
    // 261 is reported.
    if (path.size() + 1 > record->nMaxFile) {
        if (record->nMaxFile >= 2) {
            // Windows puts the size it needed in the first two bytes.
            const auto needed = static_cast<WORD>(path.size() + 1);
            std::memcpy(record->lpstrFile, &needed, sizeof needed);
        }
        return DialogFails(FNERR_BUFFERTOOSMALL);
    }
    std::memcpy(record->lpstrFile, path.c_str(), path.size() + 1);
    const auto slash = path.find_last_of("/\\");
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const auto dot = path.find_last_of('.');
    // For /home/a/b.reg the name starts at 8 and the extension at 10. Without a dot in the name,
    // or with one only at its front, the extension offset is the path's length, where the NUL
    // stands.
    record->nFileOffset = static_cast<WORD>(nameStart);
    record->nFileExtension =
        static_cast<WORD>(dot != std::string::npos && dot > nameStart ? dot + 1 : path.size());
    if (record->lpstrFileTitle != nullptr && record->nMaxFileTitle > 0) {
        // Cut to leave room for the NUL: a title buffer of 8 keeps 7 characters.
        const std::string title = path.substr(nameStart, record->nMaxFileTitle - 1);
        std::memcpy(record->lpstrFileTitle, title.c_str(), title.size() + 1);
    }
    return TRUE;
}

}  // namespace

BOOL WINAPI GetOpenFileNameA(LPOPENFILENAMEA record) {
    lastDialogError = 0;
    if (record == nullptr || record->lStructSize != OPENFILENAME_SIZE_VERSION_400A) {
        return DialogFails(CDERR_STRUCTSIZE);
    }
    if (record->lpstrFile == nullptr || record->nMaxFile == 0) return DialogFails(CDERR_INITIALIZATION);

    FileRequest request{"KolvetX", ParseFilter(record->lpstrFilter), "",
                        (record->Flags & OFN_FILEMUSTEXIST) != 0, std::exchange(nextWhy, {})};
    if (!request.why.empty()) request.title += ": " + request.why;
    if (record->lpstrInitialDir != nullptr) request.folder = record->lpstrInitialDir;
    const UiResult chosen = CurrentUi().ChooseFile(request);
    if (chosen.end == UiEnd::Answered) return Deliver(record, chosen.answer);
    if (chosen.end == UiEnd::Failed) return DialogFails(CDERR_DIALOGFAILURE);
    // lastDialogError is still 0 here, which tells the caller that there was no error, as after a
    // cancel on Windows.
    return FALSE;
}

DWORD WINAPI CommDlgExtendedError() { return lastDialogError; }

void ExplainNextFileChoice(std::string_view why) { nextWhy = why; }
