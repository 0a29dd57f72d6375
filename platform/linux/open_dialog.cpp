// The open-file dialog: the desktop's own, or on the terminal a prompt naming
// the filter and the folder, then one line of input. An empty line or the end
// of input cancels.
#include "desktop_ui.h"
#include "errors.h"
#include "text.h"
#include "win32api.h"
#include "wine_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr DWORD CDERR_STRUCTSIZE = 0x0001;
constexpr DWORD CDERR_INITIALIZATION = 0x0002;

thread_local DWORD lastDialogError = 0;

BOOL DialogFails(DWORD code) {
    lastDialogError = code;
    return FALSE;
}

struct FilterEntry {
    std::string description;
    std::string patterns;  // ";" between them, as Windows takes them
};

// "description\0pattern\0...\0\0"
std::vector<FilterEntry> ParseFilter(LPCSTR filter) {
    std::vector<FilterEntry> entries;
    if (filter == nullptr) return entries;
    while (*filter != '\0') {
        FilterEntry entry{filter, {}};
        filter += entry.description.size() + 1;
        entry.patterns = filter;
        filter += entry.patterns.size() + (entry.patterns.empty() ? 0 : 1);
        const bool last = entry.patterns.empty();
        entries.push_back(std::move(entry));
        if (last) break;
    }
    return entries;
}

// As "description [pattern]; ...".
std::string DescribeFilter(const std::vector<FilterEntry>& entries) {
    if (entries.empty()) return "all files";
    std::string text;
    for (const auto& entry : entries) {
        if (!text.empty()) text += "; ";
        text += entry.description + " [" + entry.patterns + "]";
    }
    return text;
}

std::vector<FileFilter> DesktopFilters(const std::vector<FilterEntry>& entries) {
    std::vector<FileFilter> filters;
    for (const auto& entry : entries) {
        FileFilter filter{entry.description, {}};
        for (std::size_t start = 0; start <= entry.patterns.size();) {
            const auto end = std::min(entry.patterns.find(';', start), entry.patterns.size());
            if (end > start) filter.patterns.push_back(entry.patterns.substr(start, end - start));
            start = end + 1;
        }
        if (!filter.patterns.empty()) filters.push_back(std::move(filter));
    }
    return filters;
}

bool ReadLine(std::string& line) {
    line.clear();
    int c = 0;
    while ((c = std::getchar()) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    // Input that is not typed is not echoed: end the prompt's line ourselves.
    if (!isatty(STDIN_FILENO)) {
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
    if (c == EOF && line.empty()) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

constexpr int kMostDesktopAsks = 3;

bool IsExistingFile(const std::string& path) {
    const auto unixPath = ToUnixPath(path);
    struct stat info {};
    return unixPath && stat(unixPath->c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A path typed as Linux writes them (from "/" or the current folder) holds
// "\\" only as part of a name, which Windows-style reading would split, as the
// command line refuses. A path from a drive letter is Windows' own form.
bool IsLinuxPathWithBackslash(const std::string& answer) {
    const bool fromDrive = answer.size() >= 2 && answer[1] == ':' &&
                           ((answer[0] >= 'A' && answer[0] <= 'Z') || (answer[0] >= 'a' && answer[0] <= 'z'));
    return !fromDrive && answer.find('\\') != std::string::npos;
}

std::string Resolve(const std::string& answer, LPCSTR initialDir) {
    const bool absolute =
        answer.starts_with('/') || answer.starts_with('\\') || (answer.size() >= 2 && answer[1] == ':');
    if (absolute || initialDir == nullptr || *initialDir == '\0') return answer;
    const std::string folder = initialDir;
    return folder + (folder.ends_with('/') || folder.ends_with('\\') ? "" : "/") + answer;
}

// Hands a chosen path back in the record, as Windows does.
BOOL Deliver(LPOPENFILENAMEA record, const std::string& path) {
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
    record->nFileOffset = static_cast<WORD>(nameStart);
    record->nFileExtension = static_cast<WORD>(dot != std::string::npos && dot > nameStart ? dot + 1 : path.size());
    if (record->lpstrFileTitle != nullptr && record->nMaxFileTitle > 0) {
        const std::string title = path.substr(nameStart, record->nMaxFileTitle - 1);
        std::memcpy(record->lpstrFileTitle, title.c_str(), title.size() + 1);
    }
    return TRUE;
}

BOOL AskOnTerminal(LPOPENFILENAMEA record, const std::vector<FilterEntry>& filter, const std::string& folder) {
    std::fprintf(stderr, "Open a file: %s, from folder %s (an empty line cancels)\n> ",
                 DescribeFilter(filter).c_str(), folder.c_str());
    std::fflush(stderr);

    std::string answer;
    while (ReadLine(answer) && !answer.empty()) {
        if (IsLinuxPathWithBackslash(answer)) {
            std::fprintf(
                stderr,
                "\"%s\" has a backslash in it, which this program reads as a folder separator, so it "
                "would reach another file. Type the path with \"/\" (or from its drive, as C:\\...). "
                "Try again, or an empty line cancels.\n> ",
                Visible(answer).c_str());
            std::fflush(stderr);
            continue;
        }
        const std::string path = Resolve(answer, record->lpstrInitialDir);
        const bool mustExist = (record->Flags & OFN_FILEMUSTEXIST) != 0;
        if (mustExist && !IsExistingFile(path)) {
            std::fprintf(stderr, "%s: file not found. Try again, or an empty line cancels.\n> ", path.c_str());
            std::fflush(stderr);
            continue;
        }
        return Deliver(record, path);
    }
    return FALSE;
}

}  // namespace

BOOL WINAPI GetOpenFileNameA(LPOPENFILENAMEA record) {
    lastDialogError = 0;
    if (record == nullptr || record->lStructSize != OPENFILENAME_SIZE_VERSION_400A) {
        return DialogFails(CDERR_STRUCTSIZE);
    }
    if (record->lpstrFile == nullptr || record->nMaxFile == 0) return DialogFails(CDERR_INITIALIZATION);

    const std::string folder = record->lpstrInitialDir != nullptr ? record->lpstrInitialDir : "";
    const std::vector<FilterEntry> filter = ParseFilter(record->lpstrFilter);
    if (ChosenUi() == UiKind::Desktop) {
        DialogResult chosen;
        // As on Windows, only an existing file is taken: a name typed into
        // the dialog that is not there is asked for again. A tool that keeps
        // answering so is broken, and so is one that answers OK with nothing.
        for (int asked = 0; asked < kMostDesktopAsks; ++asked) {
            chosen = ShowDesktopFileDialog("KolvetX", DesktopFilters(filter), folder);
            if (chosen.end != DialogEnd::Answered) break;
            if (chosen.answer.empty()) {
                chosen = {DialogEnd::Failed, {}, "the dialog answered OK without a file"};
                break;
            }
            if ((record->Flags & OFN_FILEMUSTEXIST) == 0 || IsExistingFile(chosen.answer)) {
                return Deliver(record, chosen.answer);
            }
            chosen = {DialogEnd::Failed, {}, "the dialog answered a file that is not there: " + chosen.answer};
        }
        if (chosen.end == DialogEnd::Cancelled) return FALSE;
        // A dialog that could not be shown is no cancel.
        ReportDialogFailure(chosen);
        if (!HasTerminal()) return DialogFails(CDERR_DIALOGFAILURE);
    }
    return AskOnTerminal(record, filter, folder);
}

DWORD WINAPI CommDlgExtendedError() { return lastDialogError; }
