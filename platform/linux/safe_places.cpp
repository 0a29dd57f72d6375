#include "descriptor.h"
#include "entry_attributes.h"
#include "path_names.h"
#include "place.h"
#include "untimed_reads.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kMostLinks = 40;  // as the kernel's own limit

Descriptor OpenRoot() { return Descriptor(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)); }

// Most folders are reached through no link at all: then one call does the
// whole walk. Invalid, with errno ELOOP, where a link lies on the way.
Descriptor OpenWithoutLinks(const std::string& folder) {
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    return Descriptor(static_cast<int>(syscall(SYS_openat2, AT_FDCWD, folder.c_str(), &how, sizeof how)));
}

// Answers that say only that the one-call walk could not be used: a link on
// the way, or a kernel (or sandbox) without openat2, or one that refuses it.
bool NeedsTheLongWalk(int error) {
    return error == ELOOP || error == ENOSYS || error == EPERM || error == EINVAL || error == EOPNOTSUPP ||
           error == E2BIG;
}

// The folder that path names, walked from `from` (or from the root for an
// absolute path), following trusted links only: an O_PATH descriptor, or an
// invalid one with errno set.
Descriptor Walk(Descriptor from, const std::string& path, int& linksLeft) {
    Descriptor current = std::move(from);
    if (path.starts_with('/')) current = OpenRoot();
    if (!current.valid()) return current;
    for (const std::string& part : PathParts(path)) {
        Descriptor next(openat(current.get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid()) return next;
        struct stat entry {};
        if (fstat(next.get(), &entry) != 0) return Descriptor();
        if (!S_ISLNK(entry.st_mode)) {
            current = std::move(next);
            continue;
        }
        next.reset();
        std::string target(PATH_MAX, '\0');
        const ssize_t length = readlinkat(current.get(), part.c_str(), target.data(), target.size());
        if (length < 0) return Descriptor();
        if (--linksLeft < 0) {
            errno = ELOOP;
            return Descriptor();
        }
        target.resize(static_cast<std::size_t>(length));
        Descriptor reached = Walk(std::move(current), target, linksLeft);
        if (!reached.valid()) return reached;
        struct stat landed {};
        if (fstat(reached.get(), &landed) != 0 ||
            (entry.st_uid != geteuid() && entry.st_uid != landed.st_uid)) {
            errno = EACCES;
            return Descriptor();
        }
        current = std::move(reached);
    }
    return current;
}

}  // namespace

std::optional<Place> Place::Of(const std::string& path) {
    const std::string folder = ParentFolder(path);
    std::string name(LastName(path));
    if (name.empty()) {
        errno = EISDIR;
        return std::nullopt;
    }
    if (Descriptor direct = OpenWithoutLinks(folder); direct.valid()) {
        return Place(std::move(direct), std::move(name));
    } else if (!NeedsTheLongWalk(errno)) {
        return std::nullopt;
    }
    int linksLeft = kMostLinks;
    Descriptor reached = Walk(Descriptor(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)), folder, linksLeft);
    if (!reached.valid()) return std::nullopt;
    struct stat info {};
    if (fstat(reached.get(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        errno = ENOTDIR;
        return std::nullopt;
    }
    return Place(std::move(reached), std::move(name));
}

std::optional<Place> Place::Reached(const std::string& path) { return Reached(Of(path)); }

std::optional<Place> Place::Reached(std::optional<Place> place) {
    std::vector<uid_t> linkOwners;
    // One count for the whole way, links at the last name and on the way
    // alike, as the kernel keeps it.
    int linksLeft = kMostLinks;
    while (place) {
        struct stat entry {};
        const bool there = fstatat(place->folder(), place->name(), &entry, AT_SYMLINK_NOFOLLOW) == 0;
        if (!there || !S_ISLNK(entry.st_mode)) {
            // A link on the way leads on only to its own maker's file, unless
            // this account made it; to nothing at all, never.
            for (const uid_t owner : linkOwners) {
                if (owner != geteuid() && (!there || owner != entry.st_uid)) {
                    errno = EACCES;
                    return std::nullopt;
                }
            }
            return place;
        }
        if (--linksLeft < 0) {
            errno = ELOOP;
            return std::nullopt;
        }
        linkOwners.push_back(entry.st_uid);
        std::string target(PATH_MAX, '\0');
        const ssize_t length = readlinkat(place->folder(), place->name(), target.data(), target.size());
        if (length < 0) return std::nullopt;
        target.resize(static_cast<std::size_t>(length));
        Descriptor reached = Walk(std::move(place->folder_), ParentFolder(target), linksLeft);
        if (!reached.valid()) return std::nullopt;
        place = Place(std::move(reached), std::string(LastName(target)));
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> Place::FolderEntries() const {
    // Listing a folder moves its access time as reading a file does.
    const Descriptor listed(OpenAtUntimed(folder(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, ""));
    if (!listed.valid()) return std::nullopt;
    // Read straight from the kernel: a DIR stream would look at the folder
    // and its flags again first. A read that fails ends the list, as readdir's does.
    std::vector<std::string> names;
    alignas(8) char buffer[32768];
    for (;;) {
        const long got = syscall(SYS_getdents64, listed.get(), buffer, sizeof buffer);
        if (got <= 0) break;
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..") names.emplace_back(name);
            at += entry->d_reclen;
        }
    }
    return names;
}

DWORD Place::WithDosAttributes(DWORD attributes, const char* entry) const {
    // The folder's descriptor is O_PATH, which takes no xattr call; its
    // /proc name reaches the folder already walked, not the path again.
    const std::string path = "/proc/self/fd/" + std::to_string(folder()) + "/" + entry;
    char text[64];
    const ssize_t length = lgetxattr(path.c_str(), "user.DOSATTRIB", text, sizeof text);
    if (length <= 0) return attributes;
    const DWORD stored = DosAttributesFromText(std::string_view(text, static_cast<std::size_t>(length)));
    if (stored == 0) return attributes;
    return (attributes == FILE_ATTRIBUTE_NORMAL ? 0 : attributes) | stored;
}
