// Files: open, read, write, flush, delete and replace, with Windows' rules
// for read-only files and folders.
#include "NameLook.h"
#include "NameSwap.h"
#include "backend.h"
#include "wine_paths.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

OpenFile* AsFile(HANDLE handle) { return As<OpenFile>(handle); }

FILETIME ToFileTime(const timespec& time) {
    const std::uint64_t steps = FileTimeSteps(time);
    return {static_cast<DWORD>(steps), static_cast<DWORD>(steps >> 32)};
}

LONGLONG Steps(const timespec& time) { return static_cast<LONGLONG>(FileTimeSteps(time)); }

// Windows' sharing, as far as it matters here, on Linux's advisory locks: a
// handle that shares nothing holds an exclusive lock, so a second such open,
// or a delete, by another run finds it in use.
DWORD ShareRefusal(int fd, DWORD share) {
    if (share == 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        return errno == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : ERROR_SUCCESS;
    }
    return ERROR_SUCCESS;
}

// A Windows path's Linux path and the place it names, or empty with the
// last error set.
struct Located {
    std::string path;
    Place place;
};
// Followed: a link at the last name leads on as a link on the way does;
// otherwise the name itself.
enum class LastLink { Taken, Followed };
std::optional<Located> Locate(LPCSTR path, LastLink last = LastLink::Taken) {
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

// A file some handle holds without sharing cannot be deleted.
bool HeldExclusively(const Place& place) {
    const Descriptor file(
        openat(place.folder(), place.name(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    return file.valid() && flock(file.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

int OpenFlags(DWORD access, DWORD disposition) {
    int flags = O_CLOEXEC | O_NONBLOCK;  // never block on a FIFO; cleared once it is known a file
    // A link met here is either asked for itself or was put there after the
    // walk: never followed.
    flags |= O_NOFOLLOW;
    // No access asked: only its details are read, so nothing is opened for real
    // (opening a device can have effects of its own).
    if (access == 0 && disposition == OPEN_EXISTING) return flags | O_PATH;
    if ((access & GENERIC_READ) && (access & GENERIC_WRITE))
        flags |= O_RDWR;
    else if (access & GENERIC_WRITE)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    if (disposition == CREATE_NEW) flags |= O_CREAT | O_EXCL;
    return flags;
}

}  // namespace

HANDLE WINAPI CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition,
                          DWORD options, HANDLE templateFile) {
    if (disposition != CREATE_NEW && disposition != OPEN_EXISTING) {
        FailWith(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // A new file is never made through a link.
    const bool follow = disposition == OPEN_EXISTING && (options & FILE_FLAG_OPEN_REPARSE_POINT) == 0;
    auto located = Locate(path, follow ? LastLink::Followed : LastLink::Taken);
    if (!located) return INVALID_HANDLE_VALUE;
    const std::string* unixPath = &located->path;
    const Place* place = &located->place;
    // Looked at before the open only where the open itself would write: a
    // folder or a file without a write bit is then refused unopened. Any
    // other open is judged by the file it opened.
    struct stat before {};
    if ((access & GENERIC_WRITE) != 0 &&
        fstatat(place->folder(), place->name(), &before, AT_SYMLINK_NOFOLLOW) == 0 &&
        (S_ISDIR(before.st_mode) || IsReadOnlyMode(before.st_mode))) {
        FailWith(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // A new file is tracked from the instant it exists, so an interrupt
    // removes it.
    std::optional<InterruptsHeld> held;
    if (disposition == CREATE_NEW) held.emplace();
    const int flags = OpenFlags(access, disposition);
    Descriptor file(openat(place->folder(), place->name(), flags, 0666));
    const int fd = file.get();
    if (!file.valid()) {
        // Windows' own answer for a name that is taken.
        FailWith(errno == EEXIST ? ERROR_FILE_EXISTS : TranslateErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    struct stat opened {};
    const bool told = fstat(fd, &opened) == 0;
    if (!told || !S_ISREG(opened.st_mode)) {
        file.reset();
        // Only a file is opened; a look that failed says why.
        told ? FailWith(ERROR_ACCESS_DENIED) : FailWithErrno(errno);
        return INVALID_HANDLE_VALUE;
    }
    // Windows gives a new file the template's attributes; here that means
    // whose it is: owner, group, mode, ACL and extended attributes, before
    // a byte is written. Only a file known to be new gets them.
    if (disposition == CREATE_NEW && templateFile != nullptr && templateFile != INVALID_HANDLE_VALUE) {
        const OpenFile* like = AsFile(templateFile);
        const DWORD refused =
            like != nullptr ? MakeLike(like->fd, file, place->folder(), place->name()) : ERROR_INVALID_HANDLE;
        if (refused != ERROR_SUCCESS) {
            if (file.valid()) {
                file.reset();
                unlinkat(place->folder(), place->name(), 0);
            }
            FailWith(refused);
            return INVALID_HANDLE_VALUE;
        }
    }
    if (const DWORD refused = ShareRefusal(fd, share); refused != ERROR_SUCCESS) {
        file.reset();
        if (disposition == CREATE_NEW) unlinkat(place->folder(), place->name(), 0);
        FailWith(refused);
        return INVALID_HANDLE_VALUE;
    }
    // Opened to be deleted, with no writer let in: as Windows refuses that
    // open while another handle may write, it is refused while any other
    // process has the file open. Where the kernel gives no lease (another
    // account's file, a file system without them) that cannot be told, and
    // the open goes on.
    const bool toDelete = (access & DELETE) != 0;
    bool leased = false;
    if (toDelete && (share & FILE_SHARE_WRITE) == 0) {
        AnswerLeaseBreaks(fd);
        leased = fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
        if (!leased && errno == EAGAIN) {
            file.reset();
            FailWith(ERROR_SHARING_VIOLATION);
            return INVALID_HANDLE_VALUE;
        }
    }
    if (disposition == CREATE_NEW) TrackNewFile(*unixPath);
    // A descriptor of the name alone has no status flags to clear.
    if ((flags & O_PATH) == 0) ClearNonBlocking(fd);
    SetLastError(ERROR_SUCCESS);
    auto* handle = new OpenFile(file.release(), std::move(located->place), toDelete, leased);
    // A name opened only to be looked at: its first look is the one its open took.
    if ((flags & O_PATH) != 0) handle->told = opened;
    return ToHandle(handle);
}

BOOL WINAPI ReadFile(HANDLE handle, LPVOID buffer, DWORD toRead, LPDWORD read, void*) {
    OpenFile* file = AsFile(handle);
    if (file == nullptr) return FailWith(ERROR_INVALID_HANDLE);
    file->told.reset();
    if (read != nullptr) *read = 0;
    for (;;) {
        const ssize_t got = ::read(file->fd, buffer, toRead);
        if (got >= 0) {
            if (read != nullptr) *read = static_cast<DWORD>(got);
            return TRUE;
        }
        if (errno != EINTR) return FailWithErrno(errno);
    }
}

BOOL WINAPI WriteFile(HANDLE handle, LPCVOID buffer, DWORD toWrite, LPDWORD written, void*) {
    OpenFile* file = AsFile(handle);
    if (file == nullptr) return FailWith(ERROR_INVALID_HANDLE);
    file->told.reset();
    const auto* bytes = static_cast<const char*>(buffer);
    DWORD done = 0;
    while (done < toWrite) {
        const ssize_t put = ::write(file->fd, bytes + done, toWrite - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            if (written != nullptr) *written = done;
            return FailWithErrno(errno);
        }
        done += static_cast<DWORD>(put);
    }
    if (written != nullptr) *written = done;
    return TRUE;
}

BOOL WINAPI SetFilePointerEx(HANDLE handle, LARGE_INTEGER distance, LARGE_INTEGER* newPosition,
                             DWORD method) {
    OpenFile* file = AsFile(handle);
    if (file == nullptr) return FailWith(ERROR_INVALID_HANDLE);
    file->told.reset();
    if (method != FILE_BEGIN) return FailWith(ERROR_INVALID_PARAMETER);
    const off_t position = lseek(file->fd, distance.QuadPart, SEEK_SET);
    if (position < 0) return FailWithErrno(errno);
    if (newPosition != nullptr) newPosition->QuadPart = position;
    return TRUE;
}

BOOL WINAPI GetFileInformationByHandle(HANDLE handle, LPBY_HANDLE_FILE_INFORMATION information) {
    OpenFile* file = AsFile(handle);
    if (file == nullptr || information == nullptr) return FailWith(ERROR_INVALID_HANDLE);
    struct stat info {};
    if (file->told) {
        info = *file->told;
    } else if (fstat(file->fd, &info) != 0) {
        return FailWithErrno(errno);
    }
    file->told = info;
    // A FUSE daemon's link count may be a second old (bindfs): a second name
    // just removed would still make the file look like someone else's.
    if (info.st_nlink > 1) {
        struct statx fresh {};
        if (statx(file->fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_NLINK, &fresh) != 0) {
            return FailWithErrno(errno);
        }
        info.st_nlink = fresh.stx_nlink;
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    const auto index = static_cast<std::uint64_t>(info.st_ino);
    *information = {};
    information->dwFileAttributes = AttributesOf({}, info);  // a handle has no name to be hidden by
    information->ftLastAccessTime = ToFileTime(info.st_atim);
    information->ftLastWriteTime = ToFileTime(info.st_mtim);
    information->ftCreationTime = information->ftLastWriteTime;  // Linux keeps no creation time here
    information->dwVolumeSerialNumber = static_cast<DWORD>(info.st_dev);
    information->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    information->nFileSizeLow = static_cast<DWORD>(size);
    information->nNumberOfLinks = static_cast<DWORD>(info.st_nlink);
    information->nFileIndexHigh = static_cast<DWORD>(index >> 32);
    information->nFileIndexLow = static_cast<DWORD>(index);
    return TRUE;
}

BOOL WINAPI GetFileInformationByHandleEx(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS infoClass,
                                         LPVOID information, DWORD size) {
    OpenFile* file = AsFile(handle);
    if (file == nullptr) return FailWith(ERROR_INVALID_HANDLE);
    if (infoClass != FileBasicInfo || information == nullptr || size < sizeof(FILE_BASIC_INFO)) {
        return FailWith(ERROR_INVALID_PARAMETER);
    }
    // The details just told by GetFileInformationByHandle, with nothing done
    // through the handle since, are the same look: both from one fstat.
    struct stat info {};
    if (file->told) {
        info = *file->told;
    } else if (fstat(file->fd, &info) != 0) {
        return FailWithErrno(errno);
    }
    file->told.reset();
    auto* basic = static_cast<FILE_BASIC_INFO*>(information);
    *basic = {};
    basic->LastWriteTime.QuadPart = Steps(info.st_mtim);
    basic->CreationTime = basic->LastWriteTime;  // Linux keeps no creation time here
    basic->LastAccessTime.QuadPart = Steps(info.st_atim);
    // Every write and every change of times or owner moves it; no tool can set it back.
    basic->ChangeTime.QuadPart = Steps(info.st_ctim);
    basic->FileAttributes = AttributesOf({}, info);
    return TRUE;
}

// Removes the file at once, not at the last close: Linux removes a name, and
// only while it still names this very file. Refused once another process
// opened the file since a lease was taken on it.
BOOL WINAPI SetFileInformationByHandle(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS infoClass, LPVOID information,
                                       DWORD size) {
    OpenFile* file = AsFile(handle);
    if (file == nullptr) return FailWith(ERROR_INVALID_HANDLE);
    file->told.reset();
    if (infoClass != FileDispositionInfo || information == nullptr || size < sizeof(FILE_DISPOSITION_INFO) ||
        !static_cast<const FILE_DISPOSITION_INFO*>(information)->DeleteFile) {
        return FailWith(ERROR_INVALID_PARAMETER);
    }
    if (!file->place || !file->deletable) return FailWith(ERROR_ACCESS_DENIED);
    if (file->leased && fcntl(file->fd, F_GETLEASE) != F_WRLCK) return FailWith(ERROR_SHARING_VIOLATION);
    const Place& place = *file->place;
    struct stat held {};
    struct stat named {};
    if (fstat(file->fd, &held) != 0) return FailWithErrno(errno);
    if (IsReadOnlyMode(held.st_mode)) return FailWith(ERROR_ACCESS_DENIED);
    if (fstatat(place.folder(), place.name(), &named, AT_SYMLINK_NOFOLLOW) != 0) return FailWithErrno(errno);
    if (named.st_dev != held.st_dev || named.st_ino != held.st_ino) return FailWith(ERROR_FILE_NOT_FOUND);
    if (unlinkat(place.folder(), place.name(), 0) != 0) return FailWithErrno(errno);
    return TRUE;
}

// The Linux path of the file itself, every link resolved.
DWORD WINAPI GetFinalPathNameByHandleA(HANDLE handle, LPSTR path, DWORD size, DWORD) {
    OpenFile* file = AsFile(handle);
    if (file == nullptr) {
        FailWith(ERROR_INVALID_HANDLE);
        return 0;
    }
    std::string name(PATH_MAX, '\0');
    const std::string link = "/proc/self/fd/" + std::to_string(file->fd);
    const ssize_t length = readlink(link.c_str(), name.data(), name.size());
    if (length >= 0) {
        name.resize(static_cast<std::size_t>(length));
    } else if (auto walked = PathWithoutProc(*file)) {
        // A sandbox without /proc (bwrap without --proc): the place it was opened at tells.
        name = std::move(*walked);
    } else {
        FailWithErrno(errno);
        return 0;
    }
    if (path == nullptr || size <= name.size()) return static_cast<DWORD>(name.size() + 1);
    name.copy(path, name.size());
    path[name.size()] = '\0';
    return static_cast<DWORD>(name.size());
}

BOOL WINAPI FlushFileBuffers(HANDLE handle) {
    OpenFile* file = AsFile(handle);
    if (file == nullptr) return FailWith(ERROR_INVALID_HANDLE);
    file->told.reset();
    const int error = Flush(file->fd);
    return error == 0 ? TRUE : FailWithErrno(error);
}

BOOL WINAPI CloseHandle(HANDLE handle) {
    OpenFile* file = AsFile(handle);
    if (file == nullptr) return FailWith(ERROR_INVALID_HANDLE);
    const int result = file->fd < 0 ? 0 : close(file->fd);
    const int error = errno;
    delete file;
    return result == 0 ? TRUE : FailWithErrno(error);
}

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

BOOL CloneFileData(HANDLE from, HANDLE to) {
    const OpenFile* source = AsFile(from);
    OpenFile* target = AsFile(to);
    if (source == nullptr || target == nullptr) return FailWith(ERROR_INVALID_HANDLE);
    target->told.reset();
    return ioctl(target->fd, FICLONE, source->fd) == 0 ? TRUE : FailWithErrno(errno);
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

// fstat is as quick as it gets.
BOOL ReadOpenFileFactsQuickly(HANDLE, NameFacts&) { return FALSE; }

// Linux tells a file's identity by its own calls; a look through an open
// blocks nothing there.
NameLook LookAtName(LPCSTR path, NameFacts& facts) {
    facts = {};
    const HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return NameLook::NotOpened;
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO basic{};
    const bool read = GetFileInformationByHandle(file, &info) &&
                      GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic);
    const DWORD code = GetLastError();
    CloseHandle(file);
    if (!read) {
        SetLastError(code);
        return NameLook::NotRead;
    }
    facts = {info.dwVolumeSerialNumber,
             info.dwFileAttributes,
             (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
             (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
             basic.CreationTime.QuadPart,
             (std::int64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime,
             basic.ChangeTime.QuadPart};
    return NameLook::Found;
}

BOOL AttributesOfModel(LPCSTR, DWORD&) { return FALSE; }
