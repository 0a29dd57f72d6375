// The directory-entry look-up: FindFirstFileA and friends over one folder.
#include "backend_object.h"
#include "entry_attributes.h"
#include "errors.h"
#include "path_names.h"
#include "place.h"
#include "wine_paths.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Search final : BackendObject {
    static constexpr Kind kKind = Kind::Search;
    Search() : BackendObject(kKind) {}
    std::vector<WIN32_FIND_DATAA> entries;
    std::size_t next = 0;
};

bool HasWildcards(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

// What the entry at path leads to, reached as every file call reaches it;
// empty, with errno set, when it leads nowhere this account may follow.
std::optional<std::pair<Place, struct stat>> Reach(const std::string& path) {
    auto place = Place::Reached(path);
    struct stat info {};
    if (!place || fstatat(place->folder(), place->name(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return std::pair{std::move(*place), info};
}

// The entry under the name it has in the folder listed, with what it leads to.
WIN32_FIND_DATAA EntryFor(const std::string& name, const Place& reached, const struct stat& info) {
    WIN32_FIND_DATAA entry{};
    entry.dwFileAttributes = reached.WithDosAttributes(AttributesOf(name, info), reached.name());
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
    const std::string name(LastName(*unixPath));
    const bool wildcards = HasWildcards(name);
    const auto place = Place::Of(*unixPath);
    if (!place) {
        // A folder that is not there: no path, as Windows says it.
        FailWithErrno(wildcards && errno == ENOENT ? ENOTDIR : errno);
        return INVALID_HANDLE_VALUE;
    }

    auto search = std::make_unique<Search>();
    if (!wildcards) {
        const auto reached = Reach(*unixPath);
        if (!reached) {
            // A save that is itself a link leading round in a circle is no
            // file to Wine; a loop among the folders stays an error.
            struct stat link {};
            const bool loopingEntry =
                errno == ELOOP && fstatat(place->folder(), name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(link.st_mode);
            FailWithErrno(loopingEntry ? ENOENT : errno);
            return INVALID_HANDLE_VALUE;
        }
        // The one entry the name leads to, as every file call finds it: the
        // name as stored, which may differ in case from the one asked for.
        search->entries.push_back(EntryFor(name, reached->first, reached->second));
    } else {
        const auto entries = place->FolderEntries();
        if (!entries) {
            FailWithErrno(errno);
            return INVALID_HANDLE_VALUE;
        }
        const std::string folder = ParentFolder(*unixPath);
        for (const std::string& entry : *entries) {
            if (!MatchesNamePattern(entry, name)) continue;
            if (const auto reached = Reach(folder + "/" + entry)) {
                search->entries.push_back(EntryFor(entry, reached->first, reached->second));
            }
        }
    }
    if (search->entries.empty()) {
        FailWith(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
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
