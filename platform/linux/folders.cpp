#include "backend.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>

std::vector<std::string> PathParts(std::string_view path, std::string_view separators) {
    std::vector<std::string> parts;
    std::string current;
    for (const char c : path) {
        if (separators.find(c) == std::string_view::npos) {
            current.push_back(c);
        } else if (!current.empty()) {
            parts.push_back(std::move(current));
            current.clear();
        }
    }
    if (!current.empty()) parts.push_back(std::move(current));
    return parts;
}

std::string_view LastName(std::string_view path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string ParentFolder(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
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

int SyncFolder(const std::string& folder) {
    const Descriptor opened(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A folder this account may write to but not list cannot be opened to be
    // flushed alone: everything is flushed instead.
    if (!opened.valid() && errno == EACCES) {
        sync();
        return 0;
    }
    if (!opened.valid()) return errno;
    return Flush(opened.get());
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
