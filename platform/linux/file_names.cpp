// Files by name: their attributes, delete, move and replace, with Windows'
// rules for read-only files and folders, and the current directory.
#include "file_names.h"

#include "NameSwap.h"
#include "descriptor.h"
#include "entry_attributes.h"
#include "errors.h"
#include "interrupts.h"
#include "path_names.h"
#include "place.h"
#include "refused_calls.h"
#include "wine_paths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <optional>
#include <string>

std::optional<Located> Locate(LPCSTR path, LastLink last) {
    std::optional<Place> matched;
    auto unixPath = ToUnixPath(path != nullptr ? path : "", PathUse::File, &matched);
    if (!unixPath) return std::nullopt;
    // A name that had to be matched was found in its folder: the walk there is not made again.
    if (!matched) matched = Place::Of(*unixPath);
    auto place = last == LastLink::Followed ? Place::Reached(std::move(matched)) : std::move(matched);
    if (!place) {
        FailWithErrno(errno);
        return std::nullopt;
    }
    return Located{std::move(*unixPath), std::move(*place)};
}

namespace {

// A file some handle holds without sharing cannot be deleted.
bool HeldExclusively(const Place& place) {
    const Descriptor file(
        openat(place.folder(), place.name(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    return file.valid() && flock(file.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

}  // namespace

DWORD WINAPI GetFileAttributesA(LPCSTR path) {
    const auto file = Locate(path, LastLink::Followed);
    if (!file) return INVALID_FILE_ATTRIBUTES;
    struct stat info {};
    if (fstatat(file->place.folder(), file->place.name(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        FailWithErrno(errno);
        return INVALID_FILE_ATTRIBUTES;
    }
    return AttributesOf(file->place.name(), info);
}

BOOL WINAPI DeleteFileA(LPCSTR path) {
    const auto file = Locate(path);
    if (!file) return FALSE;
    const Place& place = file->place;
    struct stat info {};
    if (fstatat(place.folder(), place.name(), &info, AT_SYMLINK_NOFOLLOW) != 0) return FailWithErrno(errno);
    if (S_ISDIR(info.st_mode)) return FailWith(ERROR_ACCESS_DENIED);
    if (!S_ISLNK(info.st_mode) && IsReadOnlyMode(info.st_mode)) return FailWith(ERROR_ACCESS_DENIED);
    if (S_ISREG(info.st_mode) && HeldExclusively(place)) return FailWith(ERROR_SHARING_VIOLATION);
    if (unlinkat(place.folder(), place.name(), 0) != 0) return FailWithErrno(errno);
    ForgetNewFile(file->path);
    return TRUE;
}

BOOL WINAPI MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
    const auto source = Locate(from);
    if (!source) return FALSE;
    const auto target = Locate(to);
    if (!target) return FALSE;
    const Place* from_ = &source->place;
    const Place* to_ = &target->place;
    struct stat existing {};
    if (fstatat(to_->folder(), to_->name(), &existing, 0) == 0) {
        if ((flags & MOVEFILE_REPLACE_EXISTING) == 0) return FailWith(ERROR_ALREADY_EXISTS);
        // Windows will not replace a folder or a read-only file.
        if (S_ISDIR(existing.st_mode) || IsReadOnlyMode(existing.st_mode)) {
            return FailWith(ERROR_ACCESS_DENIED);
        }
    }
    // rename(2) does nothing when both names are links to one file, leaving
    // the source behind; Windows leaves only the target.
    struct stat sourceEntry {};
    struct stat targetEntry {};
    const bool sameFile = fstatat(from_->folder(), from_->name(), &sourceEntry, AT_SYMLINK_NOFOLLOW) == 0 &&
                          fstatat(to_->folder(), to_->name(), &targetEntry, AT_SYMLINK_NOFOLLOW) == 0 &&
                          sourceEntry.st_dev == targetEntry.st_dev &&
                          sourceEntry.st_ino == targetEntry.st_ino;
    {
        const InterruptsHeld held;
        if (sameFile) {
            if (unlinkat(from_->folder(), from_->name(), 0) != 0) return FailWithErrno(errno);
        } else if ((flags & MOVEFILE_REPLACE_EXISTING) == 0) {
            // Whatever another program puts there meanwhile is never replaced.
            if (renameat2(from_->folder(), from_->name(), to_->folder(), to_->name(), RENAME_NOREPLACE) !=
                0) {
                // A file system or sandbox without it: a second name, then
                // the first one goes; the link refuses a name that is taken.
                if (errno != EINVAL && !RenameAt2Refused(errno)) return FailWithErrno(errno);
                if (linkat(from_->folder(), from_->name(), to_->folder(), to_->name(), 0) != 0) {
                    return FailWithErrno(errno);
                }
                if (unlinkat(from_->folder(), from_->name(), 0) != 0) {
                    // Not moved after all: the second name goes again.
                    const int error = errno;
                    unlinkat(to_->folder(), to_->name(), 0);
                    return FailWithErrno(error);
                }
            }
        } else if (const int error = RenameOver(*from_, *to_); error != 0) {
            return FailWithErrno(error);
        }
        ForgetNewFile(source->path);
    }
    if (flags & MOVEFILE_WRITE_THROUGH) {
        if (const int error = SyncFolder(*to_); error != 0) return FailWithErrno(error);
        if (ParentFolder(source->path) != ParentFolder(target->path)) {
            if (const int error = SyncFolder(*from_); error != 0) return FailWithErrno(error);
        }
    }
    return TRUE;
}

namespace {

// Where a file system cannot trade two names in one step (FUSE file systems
// such as ntfs-3g and exfat, vfat, NFS), the old file keeps a second name
// first, so the save's name never lacks a whole file; where it cannot have
// two names either, it simply goes.
int ReplaceWithoutExchange(const Place& to, const Place& from, const Place* kept) {
    bool linked = false;
    if (kept != nullptr) {
        linked = linkat(to.folder(), to.name(), kept->folder(), kept->name(), 0) == 0;
        if (!linked && errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK && errno != ENOSYS)
            return errno;
    }
    const int error = RenameOver(from, to);
    if (error == 0) return 0;
    // Nothing moved: the second name goes, and with it any trace of the try.
    if (linked) unlinkat(kept->folder(), kept->name(), 0);
    return error;
}

bool CannotExchange(int error) { return error == EINVAL || error == EOPNOTSUPP || RenameAt2Refused(error); }

}  // namespace

// The new file got the old one's owner, mode and attributes when it was
// made from it as a template, so only the names change. With a backup name,
// the two files trade names in one step, so the save's name never lacks a
// whole file, and the old one, whatever it is by then, is kept under the
// backup name. The folder is flushed so the change outlives a crash.
BOOL ReplaceKeepingOld(LPCSTR replaced, LPCSTR replacement, LPCSTR backup) {
    const auto target = Locate(replaced);
    if (!target) return FALSE;
    const auto source = Locate(replacement);
    if (!source) return FALSE;
    const auto kept = backup != nullptr ? Locate(backup) : std::optional<Located>();
    if (backup != nullptr && !kept) return FALSE;
    const Place& to = target->place;
    const Place& from = source->place;
    struct stat existing {};
    if (fstatat(to.folder(), to.name(), &existing, AT_SYMLINK_NOFOLLOW) != 0) return FailWithErrno(errno);
    if (!S_ISREG(existing.st_mode) || IsReadOnlyMode(existing.st_mode)) {
        return FailWith(ERROR_UNABLE_TO_REMOVE_REPLACED);
    }
    // Windows' answers: the old file could not go, or the new one could not come.
    const auto refused = [](int error) {
        return (error == EACCES || error == EPERM || error == EBUSY || error == EROFS)
                   ? FailWith(ERROR_UNABLE_TO_REMOVE_REPLACED)
                   : FailWithErrno(error);
    };
    {
        const InterruptsHeld held;
        if (!kept) {
            if (const int error = RenameOver(from, to); error != 0) return refused(error);
        } else if (renameat2(from.folder(), from.name(), to.folder(), to.name(), RENAME_EXCHANGE) == 0) {
            // The old file now has the new one's name: it goes to the backup's,
            // or, failing that, back where it was.
            if (const int error = RenameOver(from, kept->place); error != 0) {
                renameat2(from.folder(), from.name(), to.folder(), to.name(), RENAME_EXCHANGE);
                return FailWithErrno(error);
            }
        } else if (const int error = errno; !CannotExchange(error)) {
            return refused(error);
        } else if (const int fallback = ReplaceWithoutExchange(to, from, &kept->place); fallback != 0) {
            return refused(fallback);
        }
        ForgetNewFile(source->path);
    }
    if (const int error = SyncFolder(to); error != 0) return FailWithErrno(error);
    return TRUE;
}

BOOL FlushFolderOf(LPCSTR path) {
    const auto file = Locate(path);
    if (!file) return FALSE;
    const int error = SyncFolder(file->place);
    return error == 0 ? TRUE : FailWithErrno(error);
}

DWORD WINAPI GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
    std::string cwd(PATH_MAX, '\0');
    if (getcwd(cwd.data(), cwd.size()) == nullptr) {
        FailWithErrno(errno);
        return 0;
    }
    cwd.resize(cwd.find('\0'));
    if (buffer == nullptr || size <= cwd.size()) return static_cast<DWORD>(cwd.size() + 1);
    cwd.copy(buffer, cwd.size());
    buffer[cwd.size()] = '\0';
    return static_cast<DWORD>(cwd.size());
}
