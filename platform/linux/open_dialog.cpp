// The open-file dialog on the terminal: a prompt naming the filter and the
// folder, then one line of input. An empty line or the end of input cancels.
#include "errors.h"
#include "win32api.h"
#include "wine_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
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

// "description\0pattern\0...\0\0" as "description [pattern]; ...".
std::string DescribeFilter(LPCSTR filter) {
    std::string text;
    if (filter == nullptr) return "all files";
    while (*filter != '\0') {
        const std::string description = filter;
        filter += description.size() + 1;
        const std::string pattern = filter;
        filter += pattern.size() + (pattern.empty() ? 0 : 1);
        if (!text.empty()) text += "; ";
        text += description + " [" + pattern + "]";
        if (pattern.empty()) break;
    }
    return text;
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

bool IsExistingFile(const std::string& path) {
    const auto unixPath = ToUnixPath(path);
    struct stat info {};
    return unixPath && stat(unixPath->c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string Resolve(const std::string& answer, LPCSTR initialDir) {
    const bool absolute =
        answer.starts_with('/') || answer.starts_with('\\') || (answer.size() >= 2 && answer[1] == ':');
    if (absolute || initialDir == nullptr || *initialDir == '\0') return answer;
    const std::string folder = initialDir;
    return folder + (folder.ends_with('/') || folder.ends_with('\\') ? "" : "/") + answer;
}

}  // namespace

BOOL WINAPI GetOpenFileNameA(LPOPENFILENAMEA record) {
    lastDialogError = 0;
    if (record == nullptr || record->lStructSize != OPENFILENAME_SIZE_VERSION_400A) {
        return DialogFails(CDERR_STRUCTSIZE);
    }
    if (record->lpstrFile == nullptr || record->nMaxFile == 0) return DialogFails(CDERR_INITIALIZATION);

    const std::string folder = record->lpstrInitialDir != nullptr ? record->lpstrInitialDir : "";
    std::fprintf(stderr, "Open a file: %s, from folder %s (an empty line cancels)\n> ",
                 DescribeFilter(record->lpstrFilter).c_str(), folder.c_str());
    std::fflush(stderr);

    std::string answer;
    while (ReadLine(answer) && !answer.empty()) {
        const std::string path = Resolve(answer, record->lpstrInitialDir);
        const bool mustExist = (record->Flags & OFN_FILEMUSTEXIST) != 0;
        if (mustExist && !IsExistingFile(path)) {
            std::fprintf(stderr, "%s: file not found. Try again, or an empty line cancels.\n> ",
                         path.c_str());
            std::fflush(stderr);
            continue;
        }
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
        record->nFileExtension =
            static_cast<WORD>(dot != std::string::npos && dot > nameStart ? dot + 1 : path.size());
        if (record->lpstrFileTitle != nullptr && record->nMaxFileTitle > 0) {
            const std::string title = path.substr(nameStart, record->nMaxFileTitle - 1);
            std::memcpy(record->lpstrFileTitle, title.c_str(), title.size() + 1);
        }
        return TRUE;
    }
    return FALSE;
}

DWORD WINAPI CommDlgExtendedError() { return lastDialogError; }
