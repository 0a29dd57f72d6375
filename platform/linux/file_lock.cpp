// The lock is flock(2) on the file itself: one inode, one lock, whatever
// mount, namespace or name reaches it, and the kernel lets go when its owner
// dies. While it holds the lock a run also holds a write lease, which the
// kernel breaks as soon as another process opens the file (the game about to
// write it); the run then stands aside and changes nothing. A waiting run
// never opens the file, so it does not break the lease of the run at work:
// it watches /proc/locks until the lock is free.
#include "FileLock.h"

#include "backend_object.h"
#include "descriptor.h"
#include "errors.h"
#include "open_file.h"
#include "refused_calls.h"
#include "stream.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <pwd.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr auto kPollEvery = std::chrono::milliseconds(20);
// A process that opened the save a moment ago (a second run looking at it)
// lets go soon; one that keeps it open is the game.
constexpr int kLeaseAttempts = 25;

struct Holder {
    pid_t pid = 0;  // 0 when the holder lives where this process cannot see
};

enum class Try { Taken, Refused, Failed };

// Whether a process has the file open. Unknown counts as yes (its
// descriptors out of sight), so a holder is never missed.
bool MayHaveOpen(int pid, const struct stat& file) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* folder = opendir(fds.c_str());
    if (folder == nullptr) return true;
    bool found = false;
    while (const dirent* entry = readdir(folder)) {
        struct stat info {};
        if (entry->d_name[0] != '.' && stat((fds + "/" + entry->d_name).c_str(), &info) == 0 &&
            info.st_dev == file.st_dev && info.st_ino == file.st_ino) {
            found = true;
            break;
        }
    }
    closedir(folder);
    return found;
}

// Who holds a flock on the file, if anyone does. The inode number alone
// names a file on every file system at once, so the device must match
// too; where the kernel lists another device than stat gives (btrfs
// subvolumes), the holder is asked whether it has this file open.
std::optional<Holder> FlockHolder(const struct stat& file) {
    const Stream locks = OpenToRead("/proc/locks");
    if (!locks) return std::nullopt;
    std::optional<Holder> found;
    std::vector<int> otherDevice;
    char line[512];
    while (!found && std::fgets(line, sizeof line, locks.get()) != nullptr) {
        char kind[16];
        int pid = 0;
        unsigned major = 0;
        unsigned minor = 0;
        unsigned long number = 0;
        // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; waiters ("1: -> FLOCK") do not hold it.
        if (std::strstr(line, "->") != nullptr) continue;
        if (std::sscanf(line, "%*d: %15s %*s %*s %d %x:%x:%lu", kind, &pid, &major, &minor, &number) != 5 ||
            std::strcmp(kind, "FLOCK") != 0 || number != file.st_ino)
            continue;
        if (major == major(file.st_dev) && minor == minor(file.st_dev))
            found = Holder{pid > 0 ? pid : 0};
        else
            otherDevice.push_back(pid);
    }
    for (const int pid : otherDevice) {
        if (found) break;
        if (pid <= 0 || MayHaveOpen(pid, file)) found = Holder{pid > 0 ? pid : 0};
    }
    return found;
}

std::string LinkTarget(const std::string& link) {
    char target[PATH_MAX];
    const ssize_t length = readlink(link.c_str(), target, sizeof target);
    return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

// Empty when the holder is another run of this very program by this
// account; otherwise who it is, for the message.
std::string Describe(const Holder& holder) {
    const std::string proc = "/proc/" + std::to_string(holder.pid);
    struct stat info {};
    const bool seen = stat(proc.c_str(), &info) == 0;
    const std::string program = LinkTarget(proc + "/exe");
    if (seen && info.st_uid == geteuid() && !program.empty() && program == LinkTarget("/proc/self/exe"))
        return {};
    std::string name = "?";
    if (const Stream comm = OpenToRead(proc + "/comm")) {
        char text[64] = {};
        if (std::fgets(text, sizeof text, comm.get()) != nullptr) name.assign(text, std::strcspn(text, "\n"));
    }
    std::string account = seen ? std::to_string(info.st_uid) : "?";
    if (seen) {
        if (const passwd* entry = getpwuid(info.st_uid); entry != nullptr) account = entry->pw_name;
    }
    return "process " + std::to_string(holder.pid) + " (" + name + ") of " + account;
}

// The kernel holds the other process's open until the lease is let go: it is
// let go at once, and the run sees it gone at its next step.
extern "C" void StandAsideForTheOpener(int, siginfo_t* info, void*) {
    const int saved = errno;
    fcntl(info->si_fd, F_SETLEASE, F_UNLCK);
    errno = saved;
}

}  // namespace

void AnswerLeaseBreaks(int fd) {
    struct sigaction action {};
    action.sa_sigaction = StandAsideForTheOpener;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGIO, &action, nullptr);
    fcntl(fd, F_SETSIG, SIGIO);
}

struct FileLock::State {
    Descriptor first;
    bool watched = false;
    bool disturbed = false;
    std::vector<Descriptor> covers;  // each shares the open file that holds its flock

    ~State() { ReleaseFirst(); }
    void ReleaseFirst() {
        if (watched) fcntl(first.get(), F_SETLEASE, F_UNLCK);
        watched = false;
        first.reset();
    }
    void StandAside() {
        if (watched) fcntl(first.get(), F_SETLEASE, F_UNLCK);
        watched = false;
        disturbed = true;
    }
};

namespace {

// Opens the file anew through self and takes its flock; errno says why not.
// Without /proc (a sandbox that mounts none) the file is opened again where
// it was found, while that name still leads to it.
Try TryTaking(FileLock::State& state, const std::string& self, const OpenFile& found) {
    state.first = Descriptor(open(self.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!state.first.valid() && errno == ENOENT) state.first = ReopenAt(found, O_RDONLY | O_NONBLOCK);
    // EWOULDBLOCK from the open: another run took the file and its lease in this very instant.
    if (state.first.valid() && flock(state.first.get(), LOCK_EX | LOCK_NB) == 0) return Try::Taken;
    state.first.reset();
    return errno == EWOULDBLOCK ? Try::Refused : Try::Failed;
}

}  // namespace

FileLock::FileLock() = default;
FileLock::FileLock(FileLock&&) noexcept = default;
FileLock& FileLock::operator=(FileLock&&) noexcept = default;
FileLock::~FileLock() = default;
void FileLock::Release() { state_.reset(); }

FileLock::Outcome FileLock::Take(FileHandle found, DWORD waitMilliseconds, FileLock& lock,
                                 std::string& holder) {
    holder.clear();
    const OpenFile* file = As<OpenFile>(found.get());
    if (file == nullptr) {
        FailWith(ERROR_INVALID_HANDLE);
        return Outcome::Failed;
    }
    struct stat info {};
    if (fstat(file->fd, &info) != 0) {
        FailWithErrno(errno);
        return Outcome::Failed;
    }
    // Reopened through the descriptor, never by name: the very file found.
    const std::string self = "/proc/self/fd/" + std::to_string(file->fd);
    auto state = std::make_unique<State>();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
    for (;;) {
        const std::optional<Holder> held = FlockHolder(info);
        if (!held) {
            const Try tried = TryTaking(*state, self, *file);
            if (tried == Try::Taken) break;
            if (tried == Try::Failed) {
                FailWithErrno(errno);
                return Outcome::Failed;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            // Looked at again: the lock may have been taken after the look above,
            // and a holder not named would be taken for another run.
            std::optional<Holder> named = FlockHolder(info);
            if (!named) named = held;
            if (named && named->pid != 0) {
                holder = Describe(*named);
                return Outcome::Busy;
            }
            // Refused with no holder in /proc/locks: one in another PID
            // namespace, or one that let go just now, which a last try tells.
            const Try last = TryTaking(*state, self, *file);
            if (last == Try::Taken) break;
            if (last == Try::Failed) {
                FailWithErrno(errno);
                return Outcome::Failed;
            }
            return Outcome::HeldOutOfSight;
        }
        std::this_thread::sleep_for(kPollEvery);
    }
    const int first = state->first.get();
    ClearNonBlocking(first);
    AnswerLeaseBreaks(first);
    for (int attempt = 0; attempt < kLeaseAttempts; ++attempt) {
        if (fcntl(first, F_SETLEASE, F_WRLCK) == 0) {
            state->watched = true;
            break;
        }
        // Not this account's file, or a file system without leases: no watch.
        if (errno != EAGAIN) break;
        if (attempt + 1 == kLeaseAttempts) state->disturbed = true;
        std::this_thread::sleep_for(kPollEvery);
    }
    lock.state_ = std::move(state);
    return Outcome::Owned;
}

bool FileLock::Cover(const FileHandle& made) {
    const OpenFile* file = As<OpenFile>(made.get());
    if (!state_ || file == nullptr) return FailWith(ERROR_INVALID_HANDLE);
    // The caller's message names the system's reason.
    if (flock(file->fd, LOCK_EX | LOCK_NB) != 0) return FailWithErrno(errno);
    // The same open file, so the flock outlives the handle's closing.
    Descriptor kept = Duplicate(file->fd);
    if (!kept.valid()) return FailWithErrno(errno);
    state_->covers.push_back(std::move(kept));
    return true;
}

void FileLock::ReleaseFirst() {
    if (state_) state_->ReleaseFirst();
}

void FileLock::ReleaseCovers() {
    if (state_) state_->covers.clear();
}

FileHandle FileLock::OpenForReading(const std::string&) const {
    if (!state_) return FileHandle();
    // The same open file: another open would break this run's own lease.
    Descriptor reading = Duplicate(state_->first.get());
    if (!reading.valid() || lseek(reading.get(), 0, SEEK_SET) != 0) {
        FailWithErrno(errno);
        return FileHandle();
    }
    return FileHandle(ToHandle(new OpenFile(reading.release())));
}

bool FileLock::Undisturbed(const std::string&) const {
    if (!state_ || state_->disturbed) return false;
    if (state_->watched && fcntl(state_->first.get(), F_GETLEASE) != F_WRLCK) state_->StandAside();
    return !state_->disturbed;
}
