#include "file_ownership.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// The names, or the values, a call that fills a buffer answers; it is asked
// again when the attributes change between sizing and reading.
template <typename Call>
int ReadAttributeData(Call call, std::vector<char>& out) {
    for (;;) {
        const ssize_t size = call(nullptr, 0);
        if (size < 0) return errno;
        out.resize(static_cast<std::size_t>(size));
        const ssize_t got = call(out.data(), out.size());
        if (got >= 0) {
            out.resize(static_cast<std::size_t>(got));
            return 0;
        }
        if (errno != ERANGE) return errno;
    }
}

bool NoAttributesHere(int error) { return error == ENOTSUP; }

int CopyExtendedAttributes(int from, int to) {
    std::vector<char> names;
    int error = ReadAttributeData([from](char* buffer, std::size_t size) { return flistxattr(from, buffer, size); },
                                  names);
    if (error != 0) return NoAttributesHere(error) ? 0 : error;
    std::vector<char> value;
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
        const char* name = names.data() + at;
        error = ReadAttributeData(
            [from, name](char* buffer, std::size_t size) { return fgetxattr(from, name, buffer, size); }, value);
        if (error == ENODATA) continue;  // removed meanwhile
        if (error != 0) return error;
        if (fsetxattr(to, name, value.data(), value.size(), 0) != 0) return errno;
    }
    return 0;
}

}  // namespace

int CopyOwnership(int from, int to) {
    struct stat source {};
    struct stat target {};
    if (fstat(from, &source) != 0 || fstat(to, &target) != 0) return errno;
    // chown clears the set-id bits, so it goes before chmod.
    if ((source.st_uid != target.st_uid || source.st_gid != target.st_gid) &&
        fchown(to, source.st_uid, source.st_gid) != 0) {
        return errno;
    }
    if (fchmod(to, source.st_mode & 07777) != 0) return errno;
    return CopyExtendedAttributes(from, to);
}
