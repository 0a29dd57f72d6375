// The Linux backend's own vocabulary, shared by its files: errors, handles,
// descriptors, paths and the places they lead to, file times, attributes and
// owners, and the signals that end a run. The core never includes it.
#pragma once

#include "text.h"
#include "win32api.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The one place where Linux errors become the Windows codes the core expects.

DWORD TranslateErrno(int error);

// The core only reads the last error; the backend sets it.
void WINAPI SetLastError(DWORD code);

// Sets the thread's last error from errno and answers FALSE, for the BOOL
// functions' failure path.
BOOL FailWithErrno(int error);
BOOL FailWith(DWORD code);

// The description FormatMessageW gives for a code, in the language languageId
// names (0: the user's); Japanese or English.
std::string SystemErrorDescription(DWORD code, DWORD languageId = 0);

// What a HANDLE, a search handle or a PSID of this backend points to. Each
// object carries its kind, so one of another kind, passed where this one is
// expected, is refused rather than misread.

struct BackendObject {
    enum class Kind { File, Search, Account };
    explicit BackendObject(Kind of) : kind(of) {}
    BackendObject(const BackendObject&) = delete;
    BackendObject& operator=(const BackendObject&) = delete;
    virtual ~BackendObject() = default;
    const Kind kind;
};

// The one way an object leaves as a HANDLE, so that As sees the very
// pointer it was given.
inline HANDLE ToHandle(BackendObject* object) { return object; }

// The object handle points to when it is a T, otherwise null.
template <typename T>
T* As(const void* handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
    auto* object = static_cast<BackendObject*>(const_cast<void*>(handle));
    return object->kind == T::kKind ? static_cast<T*>(object) : nullptr;
}

// An open file descriptor, closed when it goes out of scope: the backend's
// one owner of a descriptor.

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    [[nodiscard]] int release() { return std::exchange(fd_, -1); }
    // Keeps errno, so a failed call's answer outlives the descriptors let go
    // on the way out.
    void reset() {
        if (fd_ < 0) return;
        const int error = errno;
        close(std::exchange(fd_, -1));
        errno = error;
    }

private:
    int fd_;
};

// A file read through stdio, closed when it goes out of scope.
struct StreamCloser {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using Stream = std::unique_ptr<std::FILE, StreamCloser>;
inline Stream OpenToRead(const std::string& path) { return Stream(std::fopen(path.c_str(), "re")); }

// Path and folder helpers the backend's file and registry code share.

// The names between separators, empty ones left out.
std::vector<std::string> PathParts(std::string_view path, std::string_view separators = "/");
// The folder a path's last name lies in: "." for a bare name, "/" in the root.
std::string ParentFolder(const std::string& path);
// The last name of a path; empty when it ends in "/".
std::string_view LastName(std::string_view path);

// Windows counts file times in 100 ns steps since 1601; Linux in seconds and
// nanoseconds since 1970.

inline std::uint64_t FileTimeSteps(const timespec& time) {
    constexpr std::uint64_t kSecondsFrom1601To1970 = 11644473600ULL;
    return (static_cast<std::uint64_t>(time.tv_sec) + kSecondsFrom1601To1970) * 10000000ULL +
           static_cast<std::uint64_t>(time.tv_nsec) / 100;
}

// Windows attributes of a Linux directory entry, by Wine's rules.

// No write permission bit: read-only, for root too, as Wine treats it.
inline bool IsReadOnlyMode(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

inline DWORD AttributesOf(std::string_view name, const struct stat& info) {
    DWORD attributes = 0;
    if (S_ISDIR(info.st_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    else if (!S_ISREG(info.st_mode))
        attributes |= FILE_ATTRIBUTE_SYSTEM;  // FIFOs, devices, sockets
    if (IsReadOnlyMode(info.st_mode)) attributes |= FILE_ATTRIBUTE_READONLY;
    if (name.starts_with('.')) attributes |= FILE_ATTRIBUTE_HIDDEN;
    return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

// Wine keeps a file's hidden and system attributes in its user.DOSATTRIB
// extended attribute and takes it, as wine64 showed, only as "0x" (lower case)
// and hexadecimal digits up to the end or a NUL, in at most 64 bytes; a number
// past 63 bits counts as all ones. Other bits there are Wine's to give, not the
// attribute's.
inline DWORD DosAttributesFromText(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    if (text.size() < 3 || !text.starts_with("0x")) return 0;
    std::uint64_t value = 0;
    for (const char c : text.substr(2)) {
        const int digit = HexValue(static_cast<unsigned char>(c));
        if (digit < 0) return 0;
        value = value > (INT64_MAX >> 4) ? UINT64_MAX : (value << 4) | static_cast<std::uint64_t>(digit);
    }
    return static_cast<DWORD>(value) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
}

// What makes a file someone's: the owner, group, permission bits, ACL and
// extended attributes (Wine keeps DOS attributes in user.DOSATTRIB).

// Gives the file open as `to` the owner, group, permission bits, ACL and
// extended attributes of the file open as `from`. Returns 0, or the errno of
// the first step that failed (EPERM when this account may not give the file
// that owner or group), and names that step in *failed.
enum class OwnershipStep { Owner, Mode, Attributes };
int CopyOwnership(int from, int to, OwnershipStep* failed = nullptr);
// The code for a failed step of CopyOwnership: the errno's own for the owner,
// one whose description names the step for the others.
DWORD OwnershipCopyError(OwnershipStep step, int error);

// The file just created as `name` in `folder`, open as `created`, made
// someone's as the file open as `model` is, before a byte is written. When
// that cannot be done the new file goes again, and the Windows code says why.
DWORD MakeLike(int model, Descriptor& created, int folder, const char* name);

// Where a name lies, reached without following a link another account
// planted. The kernel's protected_symlinks rule, applied to every link on
// the way rather than only in shared folders: a link leads on only when
// this account made it, or when it leads to its own maker's file. So a run
// as root on a user's files cannot be steered into folders the user does
// not own, however the user swaps links while the run goes on.

class Place {
public:
    // The folder of path, held open, and the last name in path. Empty, with
    // errno set, when a component is missing or leads through a link of
    // another account (EACCES).
    static std::optional<Place> Of(const std::string& path);
    // Where path leads: a link at its last name is followed by the same rule,
    // until a name that is no link. Open what it names with O_NOFOLLOW, so a
    // link put there since is refused, never followed.
    static std::optional<Place> Reached(const std::string& path);
    // The same, from the place of path itself, already found.
    static std::optional<Place> Reached(std::optional<Place> place);
    // Another name in the same folder, the folder's descriptor handed on.
    Place Sibling(std::string name) && { return Place(std::move(folder_), std::move(name)); }

    int folder() const { return folder_.get(); }
    const char* name() const { return name_.c_str(); }
    // The entries of the folder, "." and ".." left out; empty, with errno
    // set, when it cannot be listed.
    std::optional<std::vector<std::string>> FolderEntries() const;
    // Wine's DOS attributes of the name, read through the folder held.
    DWORD WithDosAttributes(DWORD attributes, const char* entry) const;

private:
    Place(Descriptor folder, std::string name) : folder_(std::move(folder)), name_(std::move(name)) {}
    Descriptor folder_;
    std::string name_;
};

// Makes a rename or unlink in the folder that place holds survive a crash:
// the folder the names changed in, never one reached again by its path.
// Returns 0 or the errno.
int SyncFolder(const Place& place);

// Replaces the file that place names with one holding bytes, made as the
// file open as model is, written and flushed beside it, renamed over it,
// and the folder flushed: every step in the folder place holds, so a link
// swapped on the way meanwhile leads none of them elsewhere. On failure the
// file is as it was and no new file stays. ERROR_SUCCESS or the code.
DWORD ReplaceWhole(const Place& at, std::string_view bytes, int model);

// An open file. CloseHandle closes it, so that what close(2) says reaches
// the caller. One opened by name keeps the place it was opened at: Linux
// removes a name, never a file, and without /proc that place is the only
// way back to the file's path and to a new open of it. Only one opened to
// be deleted may remove its name; one that let no writer in holds a write
// lease, so that no other process had it open, and any that opens it since
// is seen.
struct OpenFile final : BackendObject {
    static constexpr Kind kKind = Kind::File;
    explicit OpenFile(int descriptor, std::optional<Place> at = std::nullopt, bool toDelete = false,
                      bool writersRefused = false)
        : BackendObject(kKind),
          fd(descriptor),
          place(std::move(at)),
          deletable(toDelete),
          leased(writersRefused) {}
    int fd;
    std::optional<Place> place;
    bool deletable;
    bool leased;
    // The last details told of it, until anything else is done through it.
    std::optional<struct stat> told;
};

// Where a sandbox refuses a call as a whole (Flatpak and bwrap, containers
// with older seccomp profiles) or mounts no /proc (refused_calls.cpp).
// A second descriptor of the same open file, closed on exec: F_DUPFD_CLOEXEC,
// or dup3 onto a number held for it where a sandbox refuses that fcntl.
Descriptor Duplicate(int fd);
// Lets reads and writes of fd wait again; a flag word that cannot be read
// is left as it is, never replaced by one made of an error.
void ClearNonBlocking(int fd);
// fsync, or where the file system or a sandbox will not flush one file or
// folder alone, a flush of its whole file system. Returns 0 or the errno.
int Flush(int fd);
// That renameat2's answer error says the sandbox refuses the call, not the rename.
bool RenameAt2Refused(int error);
// A rename that replaces what is at to: renameat, or renameat2 with no flags
// where the older call is refused. Returns 0 or the errno.
int RenameOver(const Place& from, const Place& to);
int RenameOver(int fromFolder, const char* from, int toFolder, const char* to);
// The file's path from the place it was opened at, while its name there
// still leads to it: /proc/self/fd's answer where no /proc is mounted.
std::optional<std::string> PathWithoutProc(const OpenFile& file);
// The Linux path of a folder held open, walked up through "..", each step
// found in its parent by device and inode, for a system without /proc.
// Empty, with errno set, when a folder on the way cannot be listed.
std::optional<std::string> FolderPath(int folder);
// The file open as fd opened anew, read-only, at the place it was opened
// at, and only while that name still leads to it: /proc/self/fd's reopen
// where no /proc is mounted. Invalid, with errno set, otherwise.
Descriptor ReopenAt(const OpenFile& file, int flags);

// Lets go of the lease on fd when another process opens the file, so the
// opener never waits on this run; the lease's loss shows that it came.
void AnswerLeaseBreaks(int fd);

// A run stopped by SIGINT, SIGTERM or SIGHUP removes the files it was still
// writing and leaves everything else as it was, as Windows removes a
// process's delete-on-close files when it ends.

// From now on those signals remove the files being written and end the
// program with status 1.
void RemoveNewFilesOnInterrupt();

// The dialog tool's process on the screen, which those signals end too
// rather than leave it shown after the run; 0 for none. Set and cleared
// while the signals are held.
void EndOnInterrupt(pid_t child);

// A file this program created and has not yet renamed into place or removed.
void TrackNewFile(const std::string& path);
void ForgetNewFile(const std::string& path);

// Holds those signals back while a file changes hands, so a signal never
// sees it half-tracked.
class InterruptsHeld {
public:
    InterruptsHeld();
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;
    ~InterruptsHeld();

private:
    unsigned long long saved_[16];  // a sigset_t, kept opaque here
};
