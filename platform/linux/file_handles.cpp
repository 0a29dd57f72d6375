// What is done through an open file's handle: read, write, seek, its details,
// its removal, its path, flush, clone and close.
#include "NameSwap.h"
#include "entry_attributes.h"
#include "errors.h"
#include "open_file.h"
#include "place.h"
#include "refused_calls.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <string>

namespace {

FILETIME ToFileTime(const timespec& time) {
    const std::uint64_t steps = FileTimeSteps(time);
    return {static_cast<DWORD>(steps), static_cast<DWORD>(steps >> 32)};
}

LONGLONG Steps(const timespec& time) { return static_cast<LONGLONG>(FileTimeSteps(time)); }

}  // namespace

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

BOOL CloneFileData(HANDLE from, HANDLE to) {
    const OpenFile* source = AsFile(from);
    OpenFile* target = AsFile(to);
    if (source == nullptr || target == nullptr) return FailWith(ERROR_INVALID_HANDLE);
    target->told.reset();
    return ioctl(target->fd, FICLONE, source->fd) == 0 ? TRUE : FailWithErrno(errno);
}

BOOL WINAPI CloseHandle(HANDLE handle) {
    OpenFile* file = AsFile(handle);
    if (file == nullptr) return FailWith(ERROR_INVALID_HANDLE);
    const int result = file->fd < 0 ? 0 : close(file->fd);
    const int error = errno;
    delete file;
    return result == 0 ? TRUE : FailWithErrno(error);
}
