// Files: open, read, write, flush, delete and replace, with Windows' rules
// for read-only files and folders.
#include "errors.h"
#include "file_attributes.h"
#include "file_time.h"
#include "folders.h"
#include "wine_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace {

struct OpenFile {
    int fd;
};

OpenFile* AsFile(HANDLE handle) {
    return (handle == nullptr || handle == INVALID_HANDLE_VALUE) ? nullptr : static_cast<OpenFile*>(handle);
}

FILETIME ToFileTime(const timespec& time) {
    const std::uint64_t steps = FileTimeSteps(time);
    return {static_cast<DWORD>(steps), static_cast<DWORD>(steps >> 32)};
}

// The bytes of one open file into another, inside the kernel where it can;
// read and write where it cannot (another filesystem, an old kernel).
bool CopyContents(int from, int to) {
    for (;;) {
        const ssize_t moved = copy_file_range(from, nullptr, to, nullptr, std::size_t{1} << 30, 0);
        if (moved == 0) return true;
        if (moved > 0) continue;
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
        break;
    }
    std::vector<char> piece(std::size_t{1} << 20);
    for (;;) {
        const ssize_t got = ::read(from, piece.data(), piece.size());
        if (got == 0) return true;
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, piece.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            done += put;
        }
    }
}

int OpenFlags(DWORD access, DWORD disposition) {
    int flags = O_CLOEXEC | O_NONBLOCK;  // never block on a FIFO; cleared once it is known a file
    if ((access & GENERIC_READ) && (access & GENERIC_WRITE))
        flags |= O_RDWR;
    else if (access & GENERIC_WRITE)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    switch (disposition) {
        case CREATE_NEW:
            flags |= O_CREAT | O_EXCL;
            break;
        case CREATE_ALWAYS:
            flags |= O_CREAT | O_TRUNC;
            break;
        case OPEN_ALWAYS:
            flags |= O_CREAT;
            break;
        default:
            break;
    }
    return flags;
}

}  // namespace

HANDLE WINAPI CreateFileA(LPCSTR path, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD,
                          HANDLE) {
    const auto unixPath = ToUnixPath(path != nullptr ? path : "");
    if (!unixPath) return INVALID_HANDLE_VALUE;
    if (disposition < CREATE_NEW || disposition > OPEN_ALWAYS) {
        FailWith(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    struct stat before {};
    if (stat(unixPath->c_str(), &before) == 0) {
        if (S_ISDIR(before.st_mode)) {
            FailWith(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        const bool writes = (access & GENERIC_WRITE) != 0 || disposition == CREATE_ALWAYS;
        if (writes && IsReadOnlyMode(before.st_mode)) {
            FailWith(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
    }
    const int fd = open(unixPath->c_str(), OpenFlags(access, disposition), 0666);
    if (fd < 0) {
        FailWithErrno(errno);
        return INVALID_HANDLE_VALUE;
    }
    struct stat opened {};
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        close(fd);
        FailWith(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    SetLastError(ERROR_SUCCESS);
    return new OpenFile{fd};
}

BOOL WINAPI ReadFile(HANDLE handle, LPVOID buffer, DWORD toRead, LPDWORD read, void*) {
    OpenFile* file = AsFile(handle);
    if (file == nullptr) return FailWith(ERROR_INVALID_HANDLE);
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

BOOL WINAPI GetFileSizeEx(HANDLE handle, LARGE_INTEGER* size) {
    OpenFile* file = AsFile(handle);
    if (file == nullptr || size == nullptr) return FailWith(ERROR_INVALID_HANDLE);
    struct stat info {};
    if (fstat(file->fd, &info) != 0) return FailWithErrno(errno);
    size->QuadPart = info.st_size;
    return TRUE;
}

BOOL WINAPI SetFilePointerEx(HANDLE handle, LARGE_INTEGER distance, LARGE_INTEGER* newPosition,
                             DWORD method) {
    OpenFile* file = AsFile(handle);
    if (file == nullptr) return FailWith(ERROR_INVALID_HANDLE);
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
    if (fstat(file->fd, &info) != 0) return FailWithErrno(errno);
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

BOOL WINAPI FlushFileBuffers(HANDLE handle) {
    OpenFile* file = AsFile(handle);
    if (file == nullptr) return FailWith(ERROR_INVALID_HANDLE);
    return fsync(file->fd) == 0 ? TRUE : FailWithErrno(errno);
}

BOOL WINAPI CloseHandle(HANDLE handle) {
    OpenFile* file = AsFile(handle);
    if (file == nullptr) return FailWith(ERROR_INVALID_HANDLE);
    const int result = close(file->fd);
    const int error = errno;
    delete file;
    return result == 0 ? TRUE : FailWithErrno(error);
}

DWORD WINAPI GetFileAttributesA(LPCSTR path) {
    const auto unixPath = ToUnixPath(path != nullptr ? path : "");
    if (!unixPath) return INVALID_FILE_ATTRIBUTES;
    struct stat info {};
    if (stat(unixPath->c_str(), &info) != 0) {
        FailWithErrno(errno);
        return INVALID_FILE_ATTRIBUTES;
    }
    const auto slash = unixPath->find_last_of('/');
    return AttributesOf(unixPath->substr(slash == std::string::npos ? 0 : slash + 1), info);
}

BOOL WINAPI DeleteFileA(LPCSTR path) {
    const auto unixPath = ToUnixPath(path != nullptr ? path : "");
    if (!unixPath) return FALSE;
    struct stat info {};
    if (lstat(unixPath->c_str(), &info) != 0) return FailWithErrno(errno);
    if (S_ISDIR(info.st_mode)) return FailWith(ERROR_ACCESS_DENIED);
    if (!S_ISLNK(info.st_mode) && IsReadOnlyMode(info.st_mode)) return FailWith(ERROR_ACCESS_DENIED);
    if (unlink(unixPath->c_str()) != 0) return FailWithErrno(errno);
    return TRUE;
}

BOOL WINAPI MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
    const auto source = ToUnixPath(from != nullptr ? from : "");
    if (!source) return FALSE;
    const auto target = ToUnixPath(to != nullptr ? to : "");
    if (!target) return FALSE;
    struct stat existing {};
    if (stat(target->c_str(), &existing) == 0) {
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
    const bool sameFile =
        lstat(source->c_str(), &sourceEntry) == 0 && lstat(target->c_str(), &targetEntry) == 0 &&
        sourceEntry.st_dev == targetEntry.st_dev && sourceEntry.st_ino == targetEntry.st_ino;
    if (sameFile) {
        if (unlink(source->c_str()) != 0) return FailWithErrno(errno);
    } else if (rename(source->c_str(), target->c_str()) != 0) {
        return FailWithErrno(errno);
    }
    if (flags & MOVEFILE_WRITE_THROUGH) {
        SyncFolder(ParentFolder(*target));
        if (ParentFolder(*source) != ParentFolder(*target)) SyncFolder(ParentFolder(*source));
    }
    return TRUE;
}

BOOL WINAPI CreateHardLinkA(LPCSTR linkPath, LPCSTR existingPath, LPSECURITY_ATTRIBUTES) {
    const auto link = ToUnixPath(linkPath != nullptr ? linkPath : "");
    if (!link) return FALSE;
    const auto existing = ToUnixPath(existingPath != nullptr ? existingPath : "");
    if (!existing) return FALSE;
    if (::link(existing->c_str(), link->c_str()) != 0) return FailWithErrno(errno);
    return TRUE;
}

// As on Windows: the new file gets the old one's read-only state and last
// write time, a copy that fails part-way is removed, and with failIfExists
// an existing name (a link included) is never followed.
BOOL WINAPI CopyFileA(LPCSTR existingPath, LPCSTR newPath, BOOL failIfExists) {
    const auto source = ToUnixPath(existingPath != nullptr ? existingPath : "");
    if (!source) return FALSE;
    const auto target = ToUnixPath(newPath != nullptr ? newPath : "");
    if (!target) return FALSE;
    const int from = open(source->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (from < 0) return FailWithErrno(errno);
    struct stat info {};
    if (fstat(from, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(from);
        return FailWith(ERROR_ACCESS_DENIED);
    }
    struct stat existing {};
    if (lstat(target->c_str(), &existing) == 0) {
        const bool refused = S_ISDIR(existing.st_mode) || (!failIfExists && IsReadOnlyMode(existing.st_mode));
        if (refused || failIfExists) {
            close(from);
            return FailWith(refused ? ERROR_ACCESS_DENIED : ERROR_FILE_EXISTS);
        }
    }
    const int to = open(target->c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC),
                        info.st_mode & 0777);
    if (to < 0) {
        const int error = errno;
        close(from);
        return FailWithErrno(error);
    }
    const timespec times[2] = {info.st_atim, info.st_mtim};
    int error = CopyContents(from, to) && futimens(to, times) == 0 ? 0 : errno;
    close(from);
    if (close(to) != 0 && error == 0) error = errno;
    if (error != 0) {
        unlink(target->c_str());
        return FailWithErrno(error);
    }
    return TRUE;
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
