/*
 * Reads a file into memory piece by piece and returns it only once its kind, its size and its
 * bytes have passed; each refusal fills why and drops whatever was read.
 */
#include "launchers/launcher_file.h"

#include "descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Launchers' own files are small; anything larger is no such file.
constexpr off_t kLargestLauncherFile = 1 << 20;

}  // namespace

std::optional<std::string> ReadLauncherFile(const std::string& path, std::string& why) {
    // Without blocking: a FIFO in a launcher's place must not hold the program.
    const Descriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat info {};
    // A failed open skips fstat, so errno still holds the reason open gave.
    if (file.get() < 0 || fstat(file.get(), &info) != 0) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        why = "not a regular file";
        return std::nullopt;
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(file.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            why = std::strerror(errno);
            return std::nullopt;
        }
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        // Counted from the bytes that arrive, not from st_size, since a file can grow while it is
        // read. Exactly 1048576 bytes pass; one more is refused.
        if (static_cast<off_t>(text.size()) > kLargestLauncherFile) {
            why = "larger than any launcher writes";
            return std::nullopt;
        }
    }
    if (text.find('\0') != std::string::npos) {
        why = "not a text file";
        return std::nullopt;
    }
    return text;
}
