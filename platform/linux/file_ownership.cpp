#include "file_ownership.h"
#include "descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

namespace {

// What a kernel, file system or sandbox says when it keeps no extended
// attributes at all: ENOSYS and EINVAL come from seccomp profiles and from
// file systems that know no xattr call.
bool KeepsNoAttributes(int error) { return error == ENOTSUP || error == ENOSYS || error == EINVAL; }

// The attributes a filesystem may hold but an account may not set (SELinux
// labels, capabilities, trusted.*): cp -a passes over these too.
bool MayBeWithheld(std::string_view name, int error) {
    return (error == EPERM || error == EACCES || KeepsNoAttributes(error)) &&
           (name.starts_with("security.") || name.starts_with("trusted."));
}

int CopyExtendedAttributes(int from, int to) {
    std::vector<char> names;
    for (;;) {
        const ssize_t length = flistxattr(from, nullptr, 0);
        if (length < 0) return KeepsNoAttributes(errno) ? 0 : errno;
        names.resize(static_cast<std::size_t>(length));
        const ssize_t got = flistxattr(from, names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE) return errno;  // grown meanwhile: ask again
    }
    std::vector<char> value;
    for (std::size_t at = 0; at < names.size();) {
        const std::string_view name(names.data() + at);
        at += name.size() + 1;
        const std::string key(name);
        const ssize_t length = fgetxattr(from, key.c_str(), nullptr, 0);
        if (length < 0) {
            // Removed meanwhile, or one the system will not read: none to copy.
            if (errno == ENODATA || KeepsNoAttributes(errno)) continue;
            return errno;
        }
        value.resize(static_cast<std::size_t>(length));
        const ssize_t got = fgetxattr(from, key.c_str(), value.data(), value.size());
        if (got < 0) {
            if (errno == ENODATA || KeepsNoAttributes(errno)) continue;
            return errno;
        }
        if (fsetxattr(to, key.c_str(), value.data(), static_cast<std::size_t>(got), 0) != 0 &&
            !MayBeWithheld(name, errno)) {
            return errno;
        }
    }
    return 0;
}

}  // namespace

int CopyOwnership(int from, int to, OwnershipStep* failed) {
    const auto at = [failed](OwnershipStep step, int error) {
        if (failed != nullptr) *failed = step;
        return error;
    };
    struct stat source {};
    struct stat target {};
    if (fstat(from, &source) != 0 || fstat(to, &target) != 0) return at(OwnershipStep::Owner, errno);
    // Only a change asks for the right to make it: a user who owns the file
    // keeps it without needing to be in every group it could have.
    if ((source.st_uid != target.st_uid || source.st_gid != target.st_gid) &&
        fchown(to, source.st_uid, source.st_gid) != 0) {
        return at(OwnershipStep::Owner, errno);
    }
    // After the owner: giving a file away clears its set-id bits. A file
    // system that holds no permissions (vfat, exfat through FUSE; some say
    // EINVAL) is no reason to fail.
    if (fchmod(to, source.st_mode & 07777) != 0 && errno != ENOSYS && errno != EOPNOTSUPP && errno != EPERM &&
        errno != EINVAL) {
        return at(OwnershipStep::Mode, errno);
    }
    // The ACL is an extended attribute too, and must follow the mode it extends.
    const int error = CopyExtendedAttributes(from, to);
    return error == 0 ? 0 : at(OwnershipStep::Attributes, error);
}

DWORD MakeLike(int model, Descriptor& created, int folder, const char* name) {
    OwnershipStep step = OwnershipStep::Owner;
    const int error = CopyOwnership(model, created.get(), &step);
    if (error == 0) return ERROR_SUCCESS;
    created.reset();
    unlinkat(folder, name, 0);
    // A later step that failed is named as itself.
    if (step != OwnershipStep::Owner || error != EPERM) return OwnershipCopyError(step, error);
    // The owner keeps the file but cannot give it a group it is not in.
    struct stat like {};
    const bool ownsIt = fstat(model, &like) == 0 && like.st_uid == geteuid();
    return ownsIt ? ERROR_INVALID_PRIMARY_GROUP : ERROR_INVALID_OWNER;
}
