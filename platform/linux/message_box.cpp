// The message box and the note: what the chosen UI shows.
#include "Notes.h"
#include "prefix_search.h"
#include "text.h"
#include "ui.h"
#include "win32api.h"
#include "wine_paths.h"
#include "wine_programs.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

std::string Utf8Of(LPCWSTR wide) { return wide != nullptr ? Utf8FromUtf16(wide) : std::string(); }

}  // namespace

int WINAPI MessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT type) {
    CurrentUi().Message({Utf8Of(caption), Utf8Of(text), (type & MB_ICONERROR) != 0});
    return IDOK;
}

std::string RegistryFileInUse() { return WinePrefixFolder() + "/system.reg"; }

namespace {

bool SameFolder(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// WINEPREFIX as the run was started: the run sets it itself once it has
// found or been given a prefix. Nothing when it was not set, or cannot be
// told (no /proc).
std::optional<std::optional<std::string>> StartingWinePrefix() {
    const int fd = open("/proc/self/environ", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string all;
    char chunk[4096];
    ssize_t got = 0;
    while ((got = read(fd, chunk, sizeof chunk)) > 0) all.append(chunk, static_cast<std::size_t>(got));
    close(fd);
    if (got < 0) return std::nullopt;
    constexpr std::string_view kName = "WINEPREFIX=";
    for (std::size_t at = 0; at < all.size();) {
        const std::size_t end = std::min(all.find('\0', at), all.size());
        const std::string_view entry(all.data() + at, end - at);
        if (entry.starts_with(kName) && entry.size() > kName.size())
            return std::optional<std::string>(std::string(entry.substr(kName.size())));
        at = end + 1;
    }
    return std::optional<std::string>();
}

}  // namespace

// A plain restore typed later, in a new shell, has no WINEPREFIX (one set for
// this run alone does not last): it uses the only prefix the search finds
// holding the key. A prefix named by WINEPREFIX or --prefix, picked from
// several or chosen in a dialog may be none such, and the undo command then
// names the save.
bool PlainRestoreReachesThisRegistry(std::string_view registryKey) {
    // That search starts at ~/.wine: a prefix the player set by WINEPREFIX
    // elsewhere is no plain restore's, and the run spares itself the search.
    const auto starting = StartingWinePrefix();
    const char* home = std::getenv("HOME");
    if (starting && *starting && !SameFolder(**starting, std::string(home != nullptr ? home : "") + "/.wine"))
        return false;
    PrefixSearch search = SearchWinePrefixes(HomeFoldersFromEnvironment());
    const std::vector<FoundPrefix> holding = PrefixesHoldingKey(search, registryKey);
    return holding.size() == 1 && SameFolder(holding[0].folder, WinePrefixFolder());
}

std::string PrefixForUndoOf(const std::string& save) {
    const std::string prefix = WinePrefixFolder();
    struct stat info {};
    if (stat(prefix.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return {};
    const std::vector<std::string> checked = PrefixesOfANamedSave(save);
    if (std::any_of(checked.begin(), checked.end(),
                    [&](const std::string& folder) { return SameFolder(folder, prefix); }))
        return {};
    return prefix;
}

EntryKind KindOf(const std::string& path) {
    const auto unixPath = ToUnixPath(path);
    struct stat info {};
    if (!unixPath || stat(unixPath->c_str(), &info) != 0) return EntryKind::Unknown;
    return S_ISREG(info.st_mode)   ? EntryKind::File
           : S_ISDIR(info.st_mode) ? EntryKind::Folder
                                   : EntryKind::OtherThanFile;
}

bool SaveArgumentTakes(const std::string& save) { return save.find('\\') == std::string::npos; }

// The shell looks a name up in PATH's folders in order, taking the first
// file there it may run. A folder named relative to the current one (an
// empty part is that too) would not hold it for a shell elsewhere.
std::string ProgramForCommand() {
    struct stat self {};
    char own[4096];
    const ssize_t length = readlink("/proc/self/exe", own, sizeof own);
    if (stat("/proc/self/exe", &self) != 0 || length <= 0 || length >= static_cast<ssize_t>(sizeof own))
        return "kolvetx";
    const std::string fullPath(own, static_cast<std::size_t>(length));
    const char* path = std::getenv("PATH");
    const std::string folders = path != nullptr ? path : "";
    for (std::size_t start = 0; start <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string folder = folders.substr(start, end - start);
        const std::string candidate = (folder.empty() ? "." : folder) + "/kolvetx";
        struct stat found {};
        if (stat(candidate.c_str(), &found) == 0 && S_ISREG(found.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return folder.starts_with('/') && found.st_dev == self.st_dev && found.st_ino == self.st_ino
                       ? "kolvetx"
                       : fullPath;
        start = end + 1;
    }
    return fullPath;
}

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

namespace {

// The inode flags (FS_IOC_GETFLAGS) of path; nothing where they cannot be
// read, as on a file system that keeps none. A link put at the name is not
// followed: its target is no file of the run's (a privileged run must not
// open another's file through it).
std::optional<unsigned> InodeFlags(const std::string& path, bool folder) {
    const int fd = open(
        path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | (folder ? O_DIRECTORY : 0));
    if (fd < 0) return std::nullopt;
    int flags = 0;
    const bool read = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    close(fd);
    if (!read) return std::nullopt;
    return static_cast<unsigned>(flags);
}

}  // namespace

ChangeBarrier ChangeBarrierOf(const std::string& path) {
    const auto unixPath = ToUnixPath(path);
    if (!unixPath) return {};
    const auto slash = unixPath->rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : unixPath->substr(0, slash);
    // The file's own flag first: it is the one the player meets in the file's properties.
    const std::pair<std::string, bool> places[] = {{*unixPath, false}, {folder, true}};
    for (const auto& [place, onFolder] : places) {
        const auto flags = InodeFlags(place, onFolder);
        if (!flags) continue;
        if ((*flags & FS_IMMUTABLE_FL) != 0) return {ChangeBarrier::Immutable, onFolder};
        if ((*flags & FS_APPEND_FL) != 0) return {ChangeBarrier::AppendOnly, onFolder};
    }
    return {};
}

// A Linux name is bytes: shown as they are, those that are no UTF-8 escaped
// as --check shows them, never as U+FFFD.
bool PathBytesAreItsName() { return true; }
