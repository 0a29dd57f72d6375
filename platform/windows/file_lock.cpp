// The lock is a named mutex for the file's volume and index, so every path
// to one file meets the same mutex. The file itself is never held open: an
// open handle, whatever its sharing, keeps the game from saving over it.
#include "FileLock.h"

#include "name_look.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// An owned mutex is let go before its handle closes, so the next owner does
// not find it abandoned; one not owned just refuses the release.
struct MutexCloser {
    BOOL operator()(HANDLE handle) const {
        ReleaseMutex(handle);
        return CloseHandle(handle);
    }
};
using MutexHandle = UniqueWin32Handle<MutexCloser>;

}  // namespace

struct FileLock::State {
    MutexHandle mutex;
    std::vector<MutexHandle> covers;
};

namespace {

MutexHandle MutexFor(const BY_HANDLE_FILE_INFORMATION& info) {
    char name[64];
    std::snprintf(name, sizeof name, "Global\\KolvetX-%08lx-%08lx%08lx",
                  static_cast<unsigned long>(info.dwVolumeSerialNumber),
                  static_cast<unsigned long>(info.nFileIndexHigh),
                  static_cast<unsigned long>(info.nFileIndexLow));
    return MutexHandle(CreateMutexA(nullptr, FALSE, name));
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
    // The file's index from the file, its volume from its folder: Wine asks
    // another process for a volume's serial number, the slowest call a run
    // makes, and while found is open the game cannot save over the file.
    BY_HANDLE_FILE_INFORMATION info{};
    char where[MAX_PATH];
    std::uint64_t index = 0;
    const DWORD length = GetFinalPathNameByHandleA(found.get(), where, MAX_PATH, FILE_NAME_NORMALIZED);
    if (length == 0 || length >= MAX_PATH || !IndexOf(found.get(), index)) {
        if (!GetFileInformationByHandle(found.get(), &info)) return Outcome::Failed;
    } else {
        found.reset();
        if (!VolumeOfFolderOf(where, info.dwVolumeSerialNumber)) return Outcome::Failed;
        info.nFileIndexHigh = static_cast<DWORD>(index >> 32);
        info.nFileIndexLow = static_cast<DWORD>(index);
    }
    found.reset();
    auto state = std::make_unique<State>();
    state->mutex = MutexFor(info);
    if (!state->mutex.valid()) return Outcome::Failed;
    // An abandoned mutex is owned all the same: its run was killed.
    const DWORD waited = WaitForSingleObject(state->mutex.get(), waitMilliseconds);
    if (waited == WAIT_TIMEOUT) return Outcome::Busy;
    if (waited == WAIT_FAILED) return Outcome::Failed;
    lock.state_ = std::move(state);
    return Outcome::Owned;
}

FileHandle FileLock::OpenForReading(const std::string& path) const {
    return FileHandle(CreateFileA(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Windows will not replace a file that another program holds open without
// delete sharing (the game, say): asked now, nothing changes.
bool FileLock::Cover(const FileHandle& made) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!state_ || !GetFileInformationByHandle(made.get(), &info)) return false;
    MutexHandle mutex = MutexFor(info);
    if (!mutex.valid() || WaitForSingleObject(mutex.get(), 0) == WAIT_TIMEOUT) return false;
    state_->covers.push_back(std::move(mutex));
    return true;
}

void FileLock::ReleaseFirst() {
    if (state_) state_->mutex.reset();
}

void FileLock::ReleaseCovers() {
    if (state_) state_->covers.clear();
}

bool FileLock::Undisturbed(const std::string& path) const {
    const FileHandle probe(CreateFileA(path.c_str(), DELETE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return probe.valid() ||
           (GetLastError() != ERROR_SHARING_VIOLATION && GetLastError() != ERROR_ACCESS_DENIED);
}
