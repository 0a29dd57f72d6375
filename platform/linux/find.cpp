// The directory-entry look-up: FindFirstFileA and friends over one folder.
#include "backend.h"
#include "wine_paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Search final : BackendObject {
    static constexpr Kind kKind = Kind::Search;
    Search() : BackendObject(kKind) {}
    std::vector<WIN32_FIND_DATAA> entries;
    std::size_t next = 0;
};

bool HasWildcards(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

WIN32_FIND_DATAA EntryFor(const std::string& path, const std::string& name, const struct stat& info) {
    WIN32_FIND_DATAA entry{};
    entry.dwFileAttributes = WithDosAttributes(AttributesOf(name, info), path);
    const auto size = static_cast<std::uint64_t>(info.st_size);
    entry.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    entry.nFileSizeLow = static_cast<DWORD>(size);
    std::strncpy(entry.cFileName, name.c_str(), sizeof entry.cFileName - 1);
    return entry;
}

}  // namespace

HANDLE WINAPI FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA found) {
    const auto unixPath = ToUnixPath(pattern != nullptr ? pattern : "", PathUse::SearchPattern);
    if (!unixPath) return INVALID_HANDLE_VALUE;
    const std::string folder = ParentFolder(*unixPath);
    const std::string name(LastName(*unixPath));

    auto search = std::make_unique<Search>();
    if (!HasWildcards(name)) {
        struct stat info {};
        if (stat(unixPath->c_str(), &info) != 0) {
            // A save that is itself a link leading round in a circle is no
            // file to Wine; a loop among the folders stays an error.
            struct stat link {};
            const bool loopingEntry =
                errno == ELOOP && lstat(unixPath->c_str(), &link) == 0 && S_ISLNK(link.st_mode);
            FailWithErrno(loopingEntry ? ENOENT : errno);
            return INVALID_HANDLE_VALUE;
        }
        // The name as stored, which may differ in case from the one asked for.
        search->entries.push_back(EntryFor(*unixPath, name, info));
        // Wine lists every entry the name matches without regard to case:
        // "sav0100.bin" finds "SAV0100.BIN" beside it too.
        std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
        while (dir) {
            const dirent* item = readdir(dir.get());
            if (item == nullptr) break;
            if (item->d_name == name || !SameNameIgnoringCase(item->d_name, name)) continue;
            const std::string path = folder + "/" + item->d_name;
            if (stat(path.c_str(), &info) == 0) search->entries.push_back(EntryFor(path, item->d_name, info));
        }
    } else {
        std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
        if (!dir) {
            FailWithErrno(errno == ENOENT ? ENOTDIR : errno);
            return INVALID_HANDLE_VALUE;
        }
        while (const dirent* item = readdir(dir.get())) {
            if (!MatchesNamePattern(item->d_name, name)) continue;
            struct stat info {};
            const std::string path = folder + "/" + item->d_name;
            if (stat(path.c_str(), &info) == 0) {
                search->entries.push_back(EntryFor(path, item->d_name, info));
            }
        }
        if (search->entries.empty()) {
            FailWith(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
    }
    *found = search->entries[search->next++];
    return ToHandle(search.release());
}

BOOL WINAPI FindNextFileA(HANDLE handle, LPWIN32_FIND_DATAA found) {
    auto* search = As<Search>(handle);
    if (search == nullptr) return FailWith(ERROR_INVALID_HANDLE);
    if (search->next >= search->entries.size()) return FailWith(ERROR_NO_MORE_FILES);
    *found = search->entries[search->next++];
    return TRUE;
}

BOOL WINAPI FindClose(HANDLE handle) {
    Search* search = As<Search>(handle);
    if (search == nullptr) return FailWith(ERROR_INVALID_HANDLE);
    delete search;
    return TRUE;
}
