#include "wine_registry_store.h"

#include "descriptor.h"
#include "entry_attributes.h"
#include "errors.h"
#include "place.h"
#include "text.h"
#include "untimed_reads.h"
#include "wine_paths.h"
#include "wine_programs.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>

namespace {

// The NT name of the hive that system.reg holds. Link targets are absolute and start with it,
// while section paths are relative to it.
constexpr std::u16string_view kMachineRoot = u"\\REGISTRY\\MACHINE\\";
// Bounds the links one Resolve call follows, so links that point at each other end in a failure
// instead of a loop.
constexpr int kMaxLinkHops = 16;

struct Clock {
    std::int64_t unixSeconds;
    std::uint64_t fileTime;  // 100 ns steps since 1601
};

// Both fields come from one clock reading, so a key's head stamp and its time line describe the
// same instant.
Clock Now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return {now.tv_sec, FileTimeSteps(now)};
}

// A file that cannot be opened gives an empty string, the same as an empty first line.
std::string FirstLineOf(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

// Tests for a path strictly below prefix; both must be folded already. With "software",
// "software\wine" matches, but "software" itself and "software2\wine" do not, because a separator
// must follow the prefix.
bool StartsWithFolded(const RegistryName& text, const RegistryName& prefix) {
    return text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0 &&
           text[prefix.size()] == u'\\';
}

// A lock that another process holds on the whole file.
bool LockedByAnother(const std::string& lockFile) {
    const Descriptor file(open(lockFile.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) return false;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    return fcntl(file.get(), F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

}  // namespace

// The kernel makes a new id at each boot, which is how a volatile key from before a restart is
// recognised. A non-empty KOLVETX_BOOT_ID_FILE names another file to read it from.
std::string CurrentBootId() {
    const char* testFile = std::getenv("KOLVETX_BOOT_ID_FILE");
    return FirstLineOf(testFile != nullptr && *testFile != '\0' ? testFile
                                                                : "/proc/sys/kernel/random/boot_id");
}

bool WineServerRunning(const std::string& prefixFolder) {
    for (const std::string& folder : WineServerFolders(prefixFolder)) {
        if (LockedByAnother(folder + "/lock")) return true;
    }
    return false;
}

namespace {

// Replacing the file changes the inode and writing in place changes the size or time, so comparing
// two stamps shows whether a loaded store is out of date.
RegistryFileStamp StampOf(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino), info.st_size,
            info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
}

}  // namespace

namespace {

// Opens what place names without waiting: a FIFO or device opened plainly
// can block. Reached as the save is, so a link of another account leads
// nowhere else.
int OpenWithoutBlocking(const std::optional<Place>& place, const std::string& path, struct stat& info) {
    const int fd = place ? OpenAtUntimed(place->folder(), place->name(),
                                         O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, path)
                         : -1;
    if (fd < 0) return -static_cast<int>(TranslateErrno(errno));
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return -ERROR_BADDB;
    }
    return fd;
}

}  // namespace

LSTATUS WineRegistryStore::Read(const std::string& path, int fd, std::optional<WineRegistryStore>& store) {
    struct stat info {};
    // The stamp is taken before the contents are read, so a write during the reading leaves the
    // store with an older stamp rather than one that hides the change.
    if (fstat(fd, &info) != 0) return static_cast<LSTATUS>(TranslateErrno(errno));
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return static_cast<LSTATUS>(TranslateErrno(errno));
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    auto parsed = ParseWineRegistry(text);
    auto* file = std::get_if<WineRegistryFile>(&parsed);
    if (file == nullptr) return ERROR_BADDB;
    // The store is filled in only once everything has succeeded; on an error the caller's optional
    // is left as it was.
    store.emplace(WineRegistryStore(path, std::move(*file), StampOf(info)));
    return ERROR_SUCCESS;
}

LSTATUS WineRegistryStore::Load(std::optional<WineRegistryStore>& store) {
    const std::string path = WinePrefixFolder() + "/system.reg";
    struct stat info {};
    const Descriptor fd(OpenWithoutBlocking(Place::Reached(path), path, info));
    if (fd.get() < 0) return static_cast<LSTATUS>(-fd.get());
    return Read(path, fd.get(), store);
}

LSTATUS WineRegistryStore::Change(const std::function<LSTATUS(WineRegistryStore&)>& change) {
    const std::string path = WinePrefixFolder() + "/system.reg";
    for (;;) {
        // A link is written through, by the rule every path here follows: the
        // file it names is the one replaced, in the folder held from here on.
        const auto place = Place::Reached(path);
        struct stat opened {};
        const Descriptor fd(OpenWithoutBlocking(place, path, opened));
        if (fd.get() < 0) return static_cast<LSTATUS>(-fd.get());
        int locked = 0;
        while ((locked = flock(fd.get(), LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (locked != 0) return static_cast<LSTATUS>(TranslateErrno(errno));
        // The writer before us replaced the file we waited on: lock the new one.
        struct stat current {};
        if (fstatat(place->folder(), place->name(), &current, AT_SYMLINK_NOFOLLOW) != 0 ||
            current.st_dev != opened.st_dev || current.st_ino != opened.st_ino) {
            continue;
        }
        std::optional<WineRegistryStore> store;
        if (const LSTATUS code = Read(path, fd.get(), store); code != ERROR_SUCCESS) return code;
        store->lockedFd_ = fd.get();
        store->lockedPlace_ = &*place;
        return change(*store);
    }
}

std::optional<RegistryFileStamp> WineRegistryStore::CurrentStamp() {
    struct stat info {};
    if (stat((WinePrefixFolder() + "/system.reg").c_str(), &info) != 0) return std::nullopt;
    return StampOf(info);
}

WineRegistryStore::WineRegistryStore(std::string filePath, WineRegistryFile file, RegistryFileStamp stamp)
    : filePath_(std::move(filePath)), file_(std::move(file)), stamp_(stamp), bootId_(CurrentBootId()) {
    Reindex();
}

// foldedPaths_ runs parallel to file_.sections, and index_ holds positions in it, so this must
// follow each insertion or removal of a section. Vectors obtained from LiveSections do not outlive
// it.
void WineRegistryStore::Reindex() {
    foldedPaths_.clear();
    index_.clear();
    staleRoots_.clear();
    foldedPaths_.reserve(file_.sections.size());
    for (std::size_t i = 0; i < file_.sections.size(); ++i) {
        const auto& section = file_.sections[i];
        foldedPaths_.push_back(FoldRegistryName(section.path));
        // Wine makes no key of a key line it cannot read.
        if (section.malformed) continue;
        // A key may have several sections; their positions stay in file order, which lets later
        // values override earlier ones.
        index_[foldedPaths_.back()].push_back(i);
        if (section.volatileBoot && *section.volatileBoot != bootId_) staleRoots_.insert(foldedPaths_.back());
    }
}

// Looks the key and each of its parents up, so that many volatile keys cost
// no more than a few.
bool WineRegistryStore::IsStale(const RegistryName& foldedPath) const {
    if (staleRoots_.empty()) return false;
    // For "a\b\c" this tests "a", "a\b" and then the whole path, so everything below a stale key
    // is stale too.
    for (std::size_t end = foldedPath.find(u'\\');; end = foldedPath.find(u'\\', end + 1)) {
        if (staleRoots_.contains(foldedPath.substr(0, end))) return true;
        if (end == RegistryName::npos) return false;
    }
}

// Null means the key has no section of its own or is stale. A vector that is returned has at least
// one entry, so front() and back() need no check.
const std::vector<std::size_t>* WineRegistryStore::LiveSections(const RegistryName& path) const {
    const RegistryName folded = FoldRegistryName(path);
    const auto found = index_.find(folded);
    if (found == index_.end() || IsStale(folded)) return nullptr;
    return &found->second;
}

// Walks the path from the root, following links, the last component's included. Nothing is
// returned for a link without a target, a target outside the machine hive or too many hops.
std::optional<RegistryName> WineRegistryStore::Resolve(const RegistryName& path) const {
    RegistryName current;
    RegistryName rest = path;
    int hops = 0;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find(u'\\'), rest.size());
        const RegistryName component = rest.substr(0, end);
        rest.erase(0, end < rest.size() ? end + 1 : end);
        current = current.empty() ? component : current + u'\\' + component;
        const auto* sections = LiveSections(current);
        // A component without a section keeps the caller's spelling and the walk goes on, so a key
        // that is yet to be created resolves as well.
        if (sections == nullptr) continue;
        // Takes the spelling stored in the file in place of the caller's.
        current = file_.sections[sections->front()].path;
        // Wine takes a "#link" in any of the key's sections.
        const bool link = std::any_of(sections->begin(), sections->end(),
                                      [this](std::size_t i) { return file_.sections[i].link; });
        if (!link) continue;
        const WineRegistryValue* target = FindValue(current, u"SymbolicLinkValue");
        if (target == nullptr || ++hops > kMaxLinkHops) return std::nullopt;
        const RegistryName targetPath = Utf16FromBytes(target->data);
        // With "Sub" still to come, a target of "\REGISTRY\MACHINE\Software\Real" makes the rest
        // "Software\Real\Sub". The root is compared without regard to case.
        if (CompareRegistryNames(targetPath.substr(0, kMachineRoot.size()), RegistryName(kMachineRoot)) !=
            0) {
            return std::nullopt;
        }
        // Go on from the link's target, looking it up again from the start.
        rest = rest.empty() ? targetPath.substr(kMachineRoot.size())
                            : targetPath.substr(kMachineRoot.size()) + u'\\' + rest;
        current.clear();
    }
    return current;
}

// The empty path is the root. A key also exists when only something below it has a section:
// "Software\Wine\Fonts" is enough for "Software\Wine".
bool WineRegistryStore::KeyExists(const RegistryName& path) const {
    if (path.empty()) return true;
    const RegistryName folded = FoldRegistryName(path);
    if (IsStale(folded)) return false;
    if (index_.contains(folded)) return true;
    for (const auto& other : foldedPaths_) {
        if (StartsWithFolded(other, folded) && !IsStale(other)) return true;
    }
    return false;
}

bool WineRegistryStore::IsVolatile(const RegistryName& path) const {
    if (const auto* sections = LiveSections(path)) {
        return std::any_of(sections->begin(), sections->end(),
                           [this](std::size_t i) { return file_.sections[i].volatileBoot.has_value(); });
    }
    const RegistryName folded = FoldRegistryName(path);
    bool below = false;
    for (std::size_t i = 0; i < foldedPaths_.size(); ++i) {
        const auto& other = foldedPaths_[i];
        if (file_.sections[i].malformed || !StartsWithFolded(other, folded) || IsStale(other)) continue;
        // One key below that lasts makes every key above it last.
        if (!file_.sections[i].volatileBoot) return false;
        below = true;
    }
    return below;
}

bool WineRegistryStore::BelowVolatileKey(const RegistryName& path) const {
    // Keys below a volatile key are volatile themselves: the nearest one
    // that exists tells.
    for (std::size_t end = path.rfind(u'\\'); end != RegistryName::npos && end > 0;
         end = path.rfind(u'\\', end - 1)) {
        const RegistryName parent = path.substr(0, end);
        if (KeyExists(parent)) return IsVolatile(parent);
    }
    return false;
}

const WineRegistryValue* WineRegistryStore::FindValue(const RegistryName& key,
                                                      const RegistryName& name) const {
    const auto* sections = LiveSections(key);
    if (sections == nullptr) return nullptr;
    const WineRegistryValue* found = nullptr;
    for (const std::size_t i : *sections) {
        for (const auto& line : file_.sections[i].lines) {
            // No early exit: the last match in file order wins. The pointer leads into file_ and
            // is good only until the store changes.
            if (line.value && CompareRegistryNames(line.value->name, name) == 0) found = &*line.value;
        }
    }
    return found;
}

LSTATUS WineRegistryStore::CheckWritePermission() const {
    struct stat info {};
    const bool held = lockedPlace_ != nullptr;
    if ((held ? fstat(lockedFd_, &info) : stat(filePath_.c_str(), &info)) != 0) {
        return static_cast<LSTATUS>(TranslateErrno(errno));
    }
    // By path, asked again through faccessat where a sandbox refuses
    // access(2) as a call; a real answer (EACCES, EROFS, EPERM of an
    // immutable file) is given again.
    const bool writable = held ? faccessat(lockedPlace_->folder(), lockedPlace_->name(), W_OK, 0) == 0
                               : access(filePath_.c_str(), W_OK) == 0 ||
                                     ((errno == ENOSYS || errno == EPERM || errno == EINVAL) &&
                                      faccessat(AT_FDCWD, filePath_.c_str(), W_OK, 0) == 0);
    if (IsReadOnlyMode(info.st_mode) || !writable) return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

LSTATUS WineRegistryStore::CheckCanWrite() const {
    if (const LSTATUS code = CheckWritePermission(); code != ERROR_SUCCESS) return code;
    // While the server runs, reads see the file as it last saved it, which
    // may lag until "wineserver -w" or "-k" flushes it; a write would be lost.
    if (WineServerRunning(WinePrefixFolder())) return ERROR_BUSY;
    return ERROR_SUCCESS;
}

// Removing sections shifts the positions of the rest, so callers do this before they look any up.
// Afterwards staleRoots_ is empty and a second call returns at once.
void WineRegistryStore::DropStaleSections() {
    if (staleRoots_.empty()) return;
    std::vector<WineRegistrySection> kept;
    kept.reserve(file_.sections.size());
    for (std::size_t i = 0; i < file_.sections.size(); ++i) {
        if (!IsStale(foldedPaths_[i])) kept.push_back(std::move(file_.sections[i]));
    }
    file_.sections = std::move(kept);
    Reindex();
}

// Adds a section without checking for an existing one of the same path; SetValue calls it only
// when there is none.
void WineRegistryStore::CreateKey(const RegistryName& path, bool isVolatile) {
    DropStaleSections();
    const Clock now = Now();
    WineRegistrySection section;
    section.path = path;
    section.head = FormatWineSectionHead(path, now.unixSeconds);
    section.lines.push_back({FormatWineTimeLine(now.fileTime), std::nullopt});
    if (isVolatile) {
        section.volatileBoot = bootId_;
        section.lines.push_back({std::string(kVolatileMarker) + bootId_ + "\n", std::nullopt});
    }
    // Where Wine would save it; a blank line goes before every section.
    auto& sections = file_.sections;
    // Stops at the first section that sorts after the new one: "B" goes between "A" and "C".
    std::size_t at = 0;
    while (at < sections.size() && CompareRegistryPaths(sections[at].path, path) <= 0) ++at;
    // Blank lines belong to the section they follow. Ahead of another section the new one brings
    // its own; at the end the previous section, or the preamble if there is none, must supply it.
    if (at < sections.size()) {
        section.lines.push_back({"\n", std::nullopt});
    } else if (sections.empty()) {
        if (!file_.preamble.ends_with("\n\n")) file_.preamble.push_back('\n');
    } else if (auto& lines = sections.back().lines; lines.empty() || lines.back().raw != "\n") {
        lines.push_back({"\n", std::nullopt});
    }
    sections.insert(sections.begin() + static_cast<std::ptrdiff_t>(at), std::move(section));
    Reindex();
}

void WineRegistryStore::Touch(WineRegistrySection& section) {
    const Clock now = Now();
    // Keep the key's name as written; only its stamp changes.
    std::string_view head = section.head;
    while (!head.empty() && (head.back() == '\n' || head.back() == '\r' || head.back() == ' ' ||
                             (head.back() >= '0' && head.back() <= '9'))) {
        // "[Foo9] 1700000000" is cut back to "[Foo9]". The closing bracket stops the loop, so
        // digits in the key's name survive.
        head.remove_suffix(1);
    }
    section.head = std::string(head) + " " + std::to_string(now.unixSeconds) + "\n";
    for (auto& line : section.lines) {
        // Only the first time line is renewed, and a section without one gets none.
        if (line.raw.starts_with("#time=")) {
            line.raw = FormatWineTimeLine(now.fileTime);
            break;
        }
    }
}

void WineRegistryStore::SetValue(const RegistryName& key, WineRegistryValue value) {
    DropStaleSections();
    // A key that existed only through its subkeys gets a section of its own, as lasting as it was.
    if (LiveSections(key) == nullptr) CreateKey(key, IsVolatile(key));
    const auto* sections = LiveSections(key);
    if (sections == nullptr) return;
    WineRegistryLine line{FormatWineValue(value), value};
    const auto sameName = [&value](const WineRegistryLine& other) {
        return other.value && CompareRegistryNames(other.value->name, value.name) == 0;
    };
    // The last line of that name is the one Wine reads: it takes the new
    // value, and every earlier one goes, so no copy can hide it.
    for (auto i = sections->rbegin(); i != sections->rend(); ++i) {
        auto& lines = file_.sections[*i].lines;
        const auto last = std::find_if(lines.rbegin(), lines.rend(), sameName);
        if (last == lines.rend()) continue;
        Touch(file_.sections[*i]);
        *last = std::move(line);
        const WineRegistryLine* kept = &*last;
        for (const std::size_t j : *sections) {
            std::erase_if(file_.sections[j].lines,
                          [&](const WineRegistryLine& other) { return &other != kept && sameName(other); });
        }
        return;
    }
    WineRegistrySection& section = file_.sections[sections->back()];
    Touch(section);
    auto& lines = section.lines;
    // Wine keeps values sorted by name; after the key's own lines otherwise.
    std::size_t afterLast = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].value) {
            const int order = CompareRegistryNames(lines[i].value->name, value.name);
            if (order == 0) {
                lines[i] = std::move(line);
                return;
            }
            if (order > 0) {
                lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i), std::move(line));
                return;
            }
        }
        if (lines[i].raw != "\n" && lines[i].raw != "\r\n") afterLast = i + 1;
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(afterLast), std::move(line));
}

LSTATUS WineRegistryStore::Save() {
    DropStaleSections();
    const std::string text = SerializeWineRegistry(file_);
    // Never leave a file behind that the reader, or Wine, would refuse.
    if (!std::holds_alternative<WineRegistryFile>(ParseWineRegistry(text))) return ERROR_BADDB;
    if (lockedFd_ < 0 || lockedPlace_ == nullptr) return ERROR_CANTWRITE;  // only under the writers' lock
    return static_cast<LSTATUS>(ReplaceWhole(*lockedPlace_, text, lockedFd_));
}
