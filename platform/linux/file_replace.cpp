// A file replaced whole by one of new bytes, every step in the folder held.
#include "descriptor.h"
#include "errors.h"
#include "file_ownership.h"
#include "place.h"
#include "refused_calls.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace {

// A name beside `of` that no other file is likely to have.
std::string TemporaryName(std::string_view of) {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // The terminating NUL is not a letter to draw: 26 + 26 + 10 leaves 62.
    constexpr std::uint64_t kCount = sizeof kLetters - 1;
    std::uint64_t draw = 0;
    // With GRND_NONBLOCK the call fails rather than waits while the kernel's pool is not ready.
    // The fallback keeps the nanoseconds, below 2^30, clear of the process id in the upper half.
    if (getrandom(&draw, sizeof draw, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof draw)) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        draw = static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(getpid()) << 32);
    }
    std::string name = std::string(of) + ".kolvetx-";
    for (int i = 0; i < 6; ++i, draw /= kCount) name += kLetters[draw % kCount];
    return name;
}

// Returns 0 or the errno. A short write is no error: the loop goes on with what is left.
int WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return errno;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

}  // namespace

DWORD ReplaceWhole(const Place& at, std::string_view bytes, int model) {
    std::string temporary;
    Descriptor file;
    // Only a taken name earns another draw; any other error would meet each name alike.
    for (int tries = 0; tries < 100 && !file.valid(); ++tries) {
        temporary = TemporaryName(at.name());
        // Mode 0600 keeps other accounts out until MakeLike sets the model's mode.
        file = Descriptor(openat(at.folder(), temporary.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file.valid() && errno != EEXIST) break;
    }
    if (!file.valid()) return TranslateErrno(errno);
    // A file that root writes for a user stays the user's.
    if (const DWORD refused = MakeLike(model, file, at.folder(), temporary.c_str());
        refused != ERROR_SUCCESS) {
        // MakeLike has already closed and unlinked the temporary file.
        return refused;
    }
    int error = WriteAll(file.get(), bytes);
    if (error == 0) error = Flush(file.get());
    // Closed even after a failed write, but the first error is the one kept. Some file systems
    // report a lost write only here, so it comes before the rename.
    if (close(file.release()) != 0 && error == 0) error = errno;
    if (error == 0) error = RenameOver(at.folder(), temporary.c_str(), at.folder(), at.name());
    if (error != 0) {
        unlinkat(at.folder(), temporary.c_str(), 0);
        return TranslateErrno(error);
    }
    // Nothing is stored until the rename is.
    error = SyncFolder(at);
    // An error here comes after the rename: the new bytes already have the name, and nothing is
    // undone.
    return error == 0 ? ERROR_SUCCESS : TranslateErrno(error);
}
