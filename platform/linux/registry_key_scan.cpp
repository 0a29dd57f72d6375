// Wine saves its keys in order: each key before its subkeys, siblings by
// name without regard to case (CompareRegistryPaths). So the key's place is
// found by halving the file, reading only a block around each cut.
#include "registry_key_scan.h"

#include "descriptor.h"
#include "untimed_reads.h"
#include "wine_registry_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

namespace {

constexpr std::size_t kBlock = 4096;
// Below this span the heads are read one after another.
constexpr off_t kLinearSpan = 64 * 1024;
// Key lines are short: each block reads this much beyond itself, and a
// longer line is read again whole, up to kLongestLine.
constexpr std::size_t kLongestHead = 4096;
constexpr std::size_t kLongestLine = 1 << 20;

struct Head {
    off_t end;  // just past its line
    RegistryName path;
};

struct Failure {
    std::string why;
};

class Scanner {
public:
    Scanner(int fd, off_t size) : fd_(fd), size_(size) {}

    // Up to n bytes at offset; fewer only at the end of the file.
    bool Read(off_t offset, std::size_t n, std::string& out) {
        out.resize(n);
        std::size_t got = 0;
        while (got < n) {
            const ssize_t r = pread(fd_, out.data() + got, n - got, offset + static_cast<off_t>(got));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) {
                failure_ = std::strerror(errno);
                return false;
            }
            if (r == 0) break;
            got += static_cast<std::size_t>(r);
        }
        out.resize(got);
        return true;
    }

    // Shows visit each key line that starts in [from, limit), in order,
    // until it answers true; reads chunk bytes at a time.
    template <class Visit>
    void VisitHeads(off_t from, off_t limit, std::size_t chunk, Visit visit) {
        // A key line starts right after a newline, so look from the byte before.
        off_t at = from > 0 ? from - 1 : 0;
        std::string buffer;
        while (at < limit) {
            if (!Read(at, chunk + kLongestHead, buffer)) return;
            std::size_t i = 0;
            for (; i < chunk && i + 1 < buffer.size(); ++i) {
                if (buffer[i] != '\n' || buffer[i + 1] != '[') continue;
                const off_t start = at + static_cast<off_t>(i) + 1;
                if (start < from) continue;
                if (start >= limit) return;
                std::size_t end = buffer.find('\n', i + 1);
                std::string_view line = std::string_view(buffer).substr(i + 1, end - i - 1);
                std::string longLine;
                if (end == std::string::npos && at + static_cast<off_t>(buffer.size()) < size_) {
                    if (!Read(start, kLongestLine, longLine)) return;
                    const std::size_t lineEnd = longLine.find('\n');
                    if (lineEnd == std::string::npos && start + static_cast<off_t>(longLine.size()) < size_) {
                        failure_ = "a key line is longer than Wine writes";
                        return;
                    }
                    line = std::string_view(longLine).substr(0, lineEnd);
                }
                auto path = ParseWineSectionHead(line);
                if (!path) {
                    failure_ = "a key line Wine would not read";
                    return;
                }
                const off_t lineEnd = start + static_cast<off_t>(line.size());
                if (visit(Head{lineEnd, std::move(*path)})) return;
                // Go on from the line's end, which may lie beyond this block.
                if (lineEnd >= at + static_cast<off_t>(chunk)) {
                    i = static_cast<std::size_t>(lineEnd - at);
                    break;
                }
                i = static_cast<std::size_t>(lineEnd - at) - 1;
            }
            if (at + static_cast<off_t>(i) + 1 >= size_) return;  // the end of the file
            at += static_cast<off_t>(i);
        }
    }

    const std::string& Failed() const { return failure_; }
    off_t Size() const { return size_; }

private:
    int fd_;
    off_t size_;
    std::string failure_;
};

// At the key, or at one of its subkeys.
bool IsKeyOrBelow(const RegistryName& head, const RegistryName& key) {
    if (head.size() < key.size()) return false;
    if (CompareRegistryNames(head.substr(0, key.size()), key) != 0) return false;
    return head.size() == key.size() || head[key.size()] == u'\\';
}

// The key as a 64-bit prefix stores what a 32-bit program names
// "Software\...", as the registry functions map it for their handles.
RegistryName StoredPath(std::string_view key, bool win64) {
    RegistryName path(key.begin(), key.end());
    if (!win64) return path;
    const std::size_t first = std::min(path.find(u'\\'), path.size());
    if (CompareRegistryNames(path.substr(0, first), u"Software") != 0) return path;
    const RegistryName rest = first < path.size() ? path.substr(first + 1) : RegistryName();
    const std::size_t second = std::min(rest.find(u'\\'), rest.size());
    if (CompareRegistryNames(rest.substr(0, second), u"Wow6432Node") == 0) return path;
    return path.substr(0, first) + u"\\Wow6432Node" + (rest.empty() ? u"" : u"\\" + rest);
}

KeyScan Unreadable(std::string why) { return {KeyPresence::Unreadable, std::move(why)}; }

}  // namespace

KeyScan ScanRegistryForKey(const std::string& systemReg, std::string_view key) {
    // Only read, and without blocking: a FIFO must not hold the search.
    const Descriptor file(
        OpenAtUntimed(AT_FDCWD, systemReg.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, systemReg));
    if (file.get() < 0) return Unreadable(std::strerror(errno));
    struct stat info {};
    if (fstat(file.get(), &info) != 0) return Unreadable(std::strerror(errno));
    // A FIFO or a device would never end.
    if (!S_ISREG(info.st_mode)) return Unreadable("not a regular file");
    Scanner scanner(file.get(), info.st_size);

    // The header and "#arch" come before the first key.
    std::string start;
    if (!scanner.Read(0, kBlock, start)) return Unreadable(scanner.Failed());
    if (!start.starts_with("WINE REGISTRY Version 2\n") &&
        !start.starts_with("WINE REGISTRY Version 2\r\n")) {
        return Unreadable("not a registry Wine wrote");
    }
    const std::size_t firstKey = start.find("\n[");
    const std::string_view preamble(start.data(), std::min(firstKey, start.size()));
    const bool win64 = preamble.find("\n#arch=win64\n") != std::string_view::npos ||
                       preamble.find("\n#arch=win64\r\n") != std::string_view::npos;
    const RegistryName target = StoredPath(key, win64);

    // Every key line before lo is before the key; best is the first at or
    // after it found so far, which lies at or beyond hi.
    off_t lo = 0;
    off_t hi = scanner.Size();
    std::optional<Head> best;
    while (hi - lo > kLinearSpan) {
        const off_t middle = lo + (hi - lo) / 2;
        std::optional<Head> head;
        scanner.VisitHeads(middle, hi, kBlock, [&](Head found) {
            head = std::move(found);
            return true;
        });
        if (!scanner.Failed().empty()) return Unreadable(scanner.Failed());
        if (!head) {
            hi = middle;
        } else if (CompareRegistryPaths(head->path, target) < 0) {
            lo = head->end;
        } else {
            best = std::move(head);
            hi = middle;
        }
    }
    scanner.VisitHeads(lo, hi, static_cast<std::size_t>(kLinearSpan), [&](Head head) {
        if (CompareRegistryPaths(head.path, target) < 0) return false;
        best = std::move(head);
        return true;
    });
    if (!scanner.Failed().empty()) return Unreadable(scanner.Failed());
    return {best && IsKeyOrBelow(best->path, target) ? KeyPresence::Present : KeyPresence::Absent, {}};
}
