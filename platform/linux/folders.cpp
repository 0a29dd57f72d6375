#include "descriptor.h"
#include "path_names.h"
#include "place.h"
#include "refused_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

std::vector<std::string> PathParts(std::string_view path, std::string_view separators) {
    std::vector<std::string> parts;
    std::string current;
    for (const char c : path) {
        if (separators.find(c) == std::string_view::npos) {
            current.push_back(c);
        } else if (!current.empty()) {
            parts.push_back(std::move(current));
            // A moved-from string has no guaranteed content, so it is emptied before the next name
            // is gathered.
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

int SyncFolder(const Place& place) {
    // The held descriptor is O_PATH, which fsync refuses: "." opened from it
    // is the same folder.
    const Descriptor opened(openat(place.folder(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A folder this account may write to but not list cannot be opened to be
    // flushed alone: everything is flushed instead.
    if (!opened.valid() && errno == EACCES) {
        sync();
        return 0;
    }
    if (!opened.valid()) return errno;
    return Flush(opened.get());
}
