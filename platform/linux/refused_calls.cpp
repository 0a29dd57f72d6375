// What a run does where a sandbox refuses a system call as a whole (Flatpak
// and bwrap, containers with older seccomp profiles) or mounts no /proc: the
// call that does the same work, or the place a file was opened at, instead.
#include "refused_calls.h"
#include "descriptor.h"
#include "open_file.h"
#include "place.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Sandboxes (Flatpak's and older container seccomp profiles) refuse a
// call as a whole, whatever it asks, with ENOSYS, EPERM, EXDEV or EINVAL. A
// kernel that runs a rename answers one of no name with ENOENT, so the same
// answer to that (probe) shows the call refused, not the rename (a sticky or
// append-only folder, another disk): only then is another way taken.
template <typename Probe>
bool CallRefused(int error, Probe probe) {
    if (error == ENOSYS) return true;
    if (error != EPERM && error != EXDEV && error != EINVAL) return false;
    const bool refusedAgain = probe() != 0 && errno == error;
    errno = error;
    return refusedAgain;
}

}  // namespace

bool RenameAt2Refused(int error) {
    return CallRefused(error, [] { return renameat2(AT_FDCWD, "", AT_FDCWD, "", RENAME_NOREPLACE); });
}

int RenameOver(int fromFolder, const char* from, int toFolder, const char* to) {
    if (renameat(fromFolder, from, toFolder, to) == 0) return 0;
    const int error = errno;
    if (!CallRefused(error, [] { return renameat(AT_FDCWD, "", AT_FDCWD, ""); })) return error;
    // The call itself: the C library may answer renameat2 without flags with renameat.
    return syscall(SYS_renameat2, fromFolder, from, toFolder, to, 0) == 0 ? 0 : errno;
}

int RenameOver(const Place& from, const Place& to) {
    return RenameOver(from.folder(), from.name(), to.folder(), to.name());
}

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

std::optional<std::string> PathWithoutProc(const OpenFile& file) {
    struct stat held {};
    struct stat named {};
    if (!file.place || fstat(file.fd, &held) != 0) return std::nullopt;
    if (fstatat(file.place->folder(), file.place->name(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    if (!SameFile(held, named)) {
        errno = ENOENT;
        return std::nullopt;
    }
    auto folder = FolderPath(file.place->folder());
    if (!folder) return std::nullopt;
    return *folder + (folder->ends_with('/') ? "" : "/") + file.place->name();
}

Descriptor ReopenAt(const OpenFile& file, int flags) {
    struct stat held {};
    struct stat opened {};
    if (!file.place) {
        errno = ENOENT;
        return Descriptor();
    }
    if (fstat(file.fd, &held) != 0) return Descriptor();
    Descriptor reopened(openat(file.place->folder(), file.place->name(), flags | O_NOFOLLOW | O_CLOEXEC));
    if (!reopened.valid()) return reopened;
    if (fstat(reopened.get(), &opened) != 0) return Descriptor();
    if (!SameFile(held, opened)) {
        errno = ENOENT;
        return Descriptor();
    }
    return reopened;
}

int Flush(int fd) {
    if (fsync(fd) == 0) return 0;
    const int error = errno;
    // Some file systems flush no file or folder on its own (EINVAL,
    // EOPNOTSUPP), and a sandbox may refuse fsync as a call (ENOSYS, or an
    // EPERM that it gives even for no descriptor at all): the whole file
    // system is flushed instead, and what that says is the answer. A failed
    // write (EIO) is no such answer and is told.
    const bool refused = error == ENOSYS || (error == EPERM && fsync(-1) != 0 && errno == EPERM);
    if (error != EINVAL && error != EOPNOTSUPP && !refused) return error;
    if (syncfs(fd) == 0) return 0;
    if (errno != ENOSYS && errno != EPERM && errno != EINVAL) return errno;
    sync();
    return 0;
}

std::optional<std::string> FolderPath(int folder) {
    std::vector<std::string> names;  // from the folder up
    Descriptor current = Duplicate(folder);
    for (int depth = 0; current.valid(); ++depth) {
        struct stat here {};
        if (fstat(current.get(), &here) != 0) return std::nullopt;
        Descriptor parent(openat(current.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat above {};
        if (!parent.valid() || fstat(parent.get(), &above) != 0) return std::nullopt;
        // The root is its own parent.
        if (above.st_dev == here.st_dev && above.st_ino == here.st_ino) {
            std::string path;
            for (auto name = names.rbegin(); name != names.rend(); ++name) path += "/" + *name;
            return path.empty() ? "/" : path;
        }
        if (depth > 4096) break;
        Descriptor forListing = Duplicate(parent.get());
        const int listedFd = forListing.release();
        const std::unique_ptr<DIR, int (*)(DIR*)> listed(listedFd >= 0 ? fdopendir(listedFd) : nullptr,
                                                         closedir);
        if (!listed) {
            if (listedFd >= 0) close(listedFd);
            return std::nullopt;
        }
        bool found = false;
        while (const dirent* entry = readdir(listed.get())) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            struct stat seen {};
            // A mount point's name shows the root mounted there, as ".." left it.
            if (fstatat(parent.get(), entry->d_name, &seen, AT_SYMLINK_NOFOLLOW) == 0 &&
                seen.st_dev == here.st_dev && seen.st_ino == here.st_ino) {
                names.emplace_back(name);
                found = true;
                break;
            }
        }
        if (!found) {
            errno = ENOENT;
            return std::nullopt;
        }
        current = std::move(parent);
    }
    errno = ELOOP;
    return std::nullopt;
}

Descriptor Duplicate(int fd) {
    Descriptor copy(fcntl(fd, F_DUPFD_CLOEXEC, 0));
    // Out of descriptors, or none to copy: dup3 would say the same.
    if (copy.valid() || errno == EMFILE || errno == EBADF) return copy;
    Descriptor held(open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!held.valid()) return held;
    const int number = held.release();
    if (dup3(fd, number, O_CLOEXEC) < 0) {
        const int error = errno;
        close(number);
        errno = error;
        return Descriptor();
    }
    return Descriptor(number);
}

void ClearNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}
