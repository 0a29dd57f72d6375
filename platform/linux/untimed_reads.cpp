/*
 * Opens files without moving their access times where permitted, and lists those that had to be
 * opened the ordinary way. Each entry holds the time taken before the caller reads, for a later
 * stat to be compared with. One mutex guards the flag and the list; files opened before the flag
 * is set are not listed.
 */
#include "untimed_reads.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

namespace {

struct TimedRead {
    std::string path;
    dev_t device;
    ino_t inode;
    timespec access;
};

std::mutex mutex;
bool keeping = false;
std::vector<TimedRead> timed;

}  // namespace

void KeepAccessTimes() {
    std::lock_guard lock(mutex);
    keeping = true;
}

int OpenAtUntimed(int folder, const char* name, int flags, const std::string& shown) {
    {
        std::lock_guard lock(mutex);
        if (!keeping) return openat(folder, name, flags);
    }
    const int file = openat(folder, name, flags | O_NOATIME);
    // Any other failure, such as ENOENT, goes back with its errno untouched.
    if (file >= 0 || errno != EPERM) return file;
    const int plain = openat(folder, name, flags);
    struct stat info {};
    // Opening moves no time; only the reads that follow may.
    if (plain >= 0 && fstat(plain, &info) == 0) {
        std::lock_guard lock(mutex);
        // A file opened again keeps its first entry, since a new one could take an already moved
        // time as its baseline.
        const bool known = std::any_of(timed.begin(), timed.end(), [&](const TimedRead& read) {
            return read.device == info.st_dev && read.inode == info.st_ino;
        });
        if (!known) {
            std::string path = shown;
            if (path.empty()) {
                // A folder reached by descriptors: the kernel knows its path.
                char target[4096];
                const std::string link = "/proc/self/fd/" + std::to_string(plain);
                const ssize_t length = readlink(link.c_str(), target, sizeof target);
                // readlink writes no ending null, so the length bounds the copy.
                if (length > 0) path.assign(target, static_cast<std::size_t>(length));
            }
            if (!path.empty()) timed.push_back({path, info.st_dev, info.st_ino, info.st_atim});
        }
    }
    return plain;
}

std::vector<std::string> AccessTimesMoved() {
    std::lock_guard lock(mutex);
    std::vector<std::string> moved;
    for (const TimedRead& read : timed) {
        struct stat info {};
        // A path that is gone or now names another inode tells nothing about the file opened.
        if (stat(read.path.c_str(), &info) != 0 || info.st_dev != read.device || info.st_ino != read.inode)
            continue;
        if (info.st_atim.tv_sec != read.access.tv_sec || info.st_atim.tv_nsec != read.access.tv_nsec)
            moved.push_back(read.path);
    }
    return moved;
}
