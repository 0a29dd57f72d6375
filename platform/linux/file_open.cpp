// Opening a file, with Windows' rules for read-only files and folders, its
// sharing, and a new file made like a template.
#include "backend_object.h"
#include "descriptor.h"
#include "entry_attributes.h"
#include "errors.h"
#include "file_names.h"
#include "file_ownership.h"
#include "interrupts.h"
#include "open_file.h"
#include "place.h"
#include "refused_calls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>

namespace {

// Windows' sharing, as far as it matters here, on Linux's advisory locks: a
// handle that shares nothing holds an exclusive lock, so a second such open,
// or a delete, by another run finds it in use.
DWORD ShareRefusal(int fd, DWORD share) {
    if (share == 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        return errno == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : ERROR_SUCCESS;
    }
    return ERROR_SUCCESS;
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
