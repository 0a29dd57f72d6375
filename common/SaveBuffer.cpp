#include "SaveBuffer.h"

#include "FileFailure.h"
#include "NameLook.h"
#include "ProgramEnd.h"
#include "TextCodec.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>

namespace {

std::int64_t Steps(const FILETIME& time) {
    return static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
}

constexpr DWORD kLockWaitMilliseconds = 10000;
// A path that keeps changing where it leads while this run waits is given up on.
constexpr int kLockAttempts = 5;
// The longest path any file API takes.
constexpr DWORD kLongestPath = 32767;
// ReadFile takes a 32-bit count.
constexpr DWORD kReadPieceBytes = 64u << 20;

[[noreturn]] void FailChangedWhileReading(const std::string& path) {
    throw UnplannedFailure(MessageId::FileChangedWhileReading, {AnsiToUtf8(path)});
}

}  // namespace

// Where the file really lives, so a linked save stays a link and whatever is
// written beside it lies beside the real file.
std::string FinalPath(const FileHandle& file, const std::string& path) {
    std::string real(MAX_PATH, '\0');
    // Bounded: a platform that keeps answering "too small" must not hang the run.
    for (int attempt = 0;; ++attempt) {
        const DWORD length = GetFinalPathNameByHandleA(
            file.get(), real.data(), static_cast<DWORD>(real.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) FailOnFile(MessageId::FileResolve, path, GetLastError());
        if (length < real.size()) {
            real.resize(length);
            break;
        }
        if (attempt == 4 || length > kLongestPath)
            FailOnFile(MessageId::FileResolve, path, ERROR_FILENAME_EXCED_RANGE);
        real.assign(std::max<std::size_t>(length + 1, real.size() * 2), '\0');
    }
    // Windows answers in its long form; the short one is the one users know.
    constexpr std::string_view kLongPrefix = "\\\\?\\";
    constexpr std::string_view kLongUncPrefix = "\\\\?\\UNC\\";
    if (real.starts_with(kLongUncPrefix)) return "\\\\" + real.substr(kLongUncPrefix.size());
    if (real.starts_with(kLongPrefix)) return real.substr(kLongPrefix.size());
    return real;
}

namespace {

// The name itself: a link put there is not what was checked, and what it
// leads to is never opened. Looked at without opening the file where the
// platform can: an open there keeps the game from saving over it.
NameLook LookAt(const std::string& path, FileIdentity& identity) {
    NameFacts facts;
    const NameLook look = LookAtName(path.c_str(), facts);
    identity = {facts.volume, facts.index, facts.size, facts.lastWrite, facts.change};
    return look;
}

}  // namespace

void FailChangedByAnother(const std::string& path) {
    throw UnplannedFailure(MessageId::FileChangedOnDisk, {AnsiToUtf8(path)});
}

bool ReadIdentity(const FileHandle& file, FileIdentity& identity) {
    // While the file is open, the game cannot save over it: the quickest way first.
    if (NameFacts facts; ReadOpenFileFactsQuickly(file.get(), facts)) {
        identity = {facts.volume, facts.index, facts.size, facts.lastWrite, facts.change};
        return true;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandle(file.get(), &info) ||
        !GetFileInformationByHandleEx(file.get(), FileBasicInfo, &basic, sizeof basic)) {
        return false;
    }
    identity = {info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
                (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow, Steps(info.ftLastWriteTime),
                basic.ChangeTime.QuadPart};
    return true;
}

FileIdentity IdentityOf(const FileHandle& file, const std::string& path) {
    FileIdentity identity;
    if (!ReadIdentity(file, identity)) FailOnFile(MessageId::FileReadDetails, path, GetLastError());
    return identity;
}

FileHandle OpenShared(const std::string& path, DWORD access) {
    return FileHandle(CreateFileA(path.c_str(), access,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

FileIdentity IdentityByName(const std::string& path) {
    FileIdentity identity;
    const NameLook look = LookAt(path, identity);
    if (look == NameLook::NotRead) FailOnFile(MessageId::FileReadDetails, path, GetLastError());
    return look == NameLook::Found ? identity : FileIdentity{};
}

bool LookUp(const std::string& path, FileIdentity& found) {
    switch (LookAt(path, found)) {
        case NameLook::Found:
            return true;
        case NameLook::NotOpened:
            found = {};
            return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND;
        case NameLook::NotRead:
            break;
    }
    found = {};
    return false;
}

LockedFile LockedFile::Open(const std::string& path) {
    for (int attempt = 1;; ++attempt) {
        LockedFile locked;
        locked.path_ = path;
        // Found with no access: a run that waits must not look to the one at
        // work like a program opening the save.
        FileHandle found = OpenShared(path, 0);
        if (!found.valid()) FailOnFile(MessageId::FileOpen, path, GetLastError());
        locked.realPath_ = FinalPath(found, path);
        const FileIdentity foundIdentity = IdentityOf(found, path);
        std::string holder;
        switch (FileLock::Take(std::move(found), kLockWaitMilliseconds, locked.lock_, holder)) {
            case FileLock::Outcome::Owned:
                break;
            case FileLock::Outcome::Busy:
                if (holder.empty()) throw UnplannedFailure(MessageId::AnotherRunBusy, {AnsiToUtf8(path)});
                throw UnplannedFailure(MessageId::LockedByAnother, {AnsiToUtf8(path), holder});
            case FileLock::Outcome::HeldOutOfSight:
                throw UnplannedFailure(MessageId::LockedOutOfSight, {AnsiToUtf8(path)});
            case FileLock::Outcome::Failed:
                FailOnFile(MessageId::FileLock, path, GetLastError());
        }
        // The name may lead elsewhere by now: another run replaced the file
        // while this one waited, or a link changed.
        FileHandle file = locked.lock_.OpenForReading(locked.realPath_);
        if (!file.valid()) FailOnFile(MessageId::FileOpen, path, GetLastError());
        locked.identity_ = IdentityOf(file, path);
        // Closed before the name is looked at: while it is open, the game
        // cannot save over it.
        file.reset();
        // A look that fails is told as itself, not taken for another program's change.
        FileIdentity named;
        if (!LookUp(locked.realPath_, named)) FailOnFile(MessageId::FileReadDetails, path, GetLastError());
        if (locked.identity_.SameFile(foundIdentity) && named.SameFile(locked.identity_)) return locked;
        if (attempt == kLockAttempts) FailChangedByAnother(path);
    }
}

FileHandle LockedFile::OpenUnchanged() const {
    FileHandle file = OpenLocked();
    if (IdentityOf(file, realPath_) != identity_) FailChangedByAnother(realPath_);
    return file;
}

FileHandle LockedFile::OpenLocked() const {
    FileHandle file = lock_.OpenForReading(realPath_);
    if (!file.valid()) FailOnFile(MessageId::FileOpen, realPath_, GetLastError());
    return file;
}

std::optional<bool> LockedFile::HoldsLoadedAt(const std::string& path) const {
    if (loaded_ == nullptr) return true;
    // Through the lock, as the load read it (on Linux the run's own open
    // would otherwise meet its own lease).
    const FileHandle file = lock_.OpenForReading(path);
    if (!file.valid()) return std::nullopt;
    const std::uint64_t size = loaded_->size();
    auto piece = std::make_unique_for_overwrite<BYTE[]>(loaded_->size() + 1);
    for (std::uint64_t done = 0;;) {
        const auto want = static_cast<DWORD>(std::min<std::uint64_t>(kReadPieceBytes, size + 1 - done));
        DWORD read = 0;
        if (!ReadFile(file.get(), piece.get() + done, want, &read, nullptr)) return std::nullopt;
        if (read == 0) return done == size && std::equal(loaded_->begin(), loaded_->end(), piece.get());
        done += read;
        if (done > size) return false;
    }
}

SaveBuffer SaveBuffer::Read(LockedFile source) {
    const std::string& path = source.path();
    const FileHandle file = source.OpenUnchanged();
    const std::uint64_t size = source.identity().size;
    // Where memory is promised before it is used (Linux), a save larger
    // than what is left would end the run with no word at all.
    MEMORYSTATUSEX memory{};
    memory.dwLength = sizeof memory;
    if (size > SIZE_MAX || (GlobalMemoryStatusEx(&memory) && size > memory.ullAvailPageFile))
        throw std::bad_alloc();
    SaveBuffer buffer;
    buffer.bytes_ = std::make_unique_for_overwrite<BYTE[]>(static_cast<std::size_t>(size));
    for (std::uint64_t done = 0; done < size;) {
        const auto want = static_cast<DWORD>(std::min<std::uint64_t>(kReadPieceBytes, size - done));
        DWORD read = 0;
        if (!ReadFile(file.get(), buffer.bytes_.get() + done, want, &read, nullptr)) {
            FailOnFile(MessageId::FileRead, path, GetLastError());
        }
        if (read == 0) FailChangedWhileReading(path);
        done += read;
    }
    // Exactly the bytes of the file as it was locked: no more, and nothing
    // written meanwhile.
    BYTE extra = 0;
    DWORD read = 0;
    if (!ReadFile(file.get(), &extra, 1, &read, nullptr))
        FailOnFile(MessageId::FileRead, path, GetLastError());
    if (read != 0 || IdentityOf(file, path) != source.identity()) FailChangedWhileReading(path);
    buffer.size_ = size;
    if (source.identity().CoarseTimes()) {
        source.keepLoaded(
            std::make_shared<const std::vector<BYTE>>(buffer.bytes_.get(), buffer.bytes_.get() + size));
    }
    buffer.source_ = std::move(source);
    return buffer;
}

std::size_t SaveBuffer::CheckedIndex(std::int64_t index) const {
    if (index < 0 || static_cast<std::uint64_t>(index) >= size_) {
        throw UnplannedFailure(MessageId::IndexOutOfRange, {std::to_string(index), std::to_string(size_)});
    }
    return static_cast<std::size_t>(index);
}

BYTE& SaveBuffer::operator[](std::int64_t index) { return bytes_[CheckedIndex(index)]; }

BYTE SaveBuffer::operator[](std::int64_t index) const { return bytes_[CheckedIndex(index)]; }
