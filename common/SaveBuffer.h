// The save buffer: a file's bytes, all of them in memory, indexed from 0. An
// index outside it is an unplanned failure, never a read or write past the end.
//
// It also holds the file it was loaded from locked against other runs of
// this program until the bytes are written back, and remembers the file's
// identity, so the write-back can tell whether something else changed it.
#pragma once

#include "FileLock.h"
#include "Win32Handles.h"
#include "win32api.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What tells one state of a file from another: a write moves the size or
// the change time (which no tool can set back), a replacement the index.
struct FileIdentity {
    DWORD volume = 0;
    std::uint64_t index = 0;
    std::uint64_t size = 0;
    std::int64_t lastWrite = 0;
    std::int64_t change = 0;
    bool operator==(const FileIdentity&) const = default;
    bool SameFile(const FileIdentity& other) const { return volume == other.volume && index == other.index; }
    // The same file with the same bytes, whatever names it took since: a
    // rename moves the change time, nothing else. A reused index comes with
    // another write time.
    bool SameContent(const FileIdentity& other) const {
        return SameFile(other) && size == other.size && lastWrite == other.lastWrite;
    }
    bool exists() const { return *this != FileIdentity{}; }
    // Dated to the whole second, as exFAT and FAT date files: a write in the
    // same second as the last one moves nothing here, so only the bytes tell.
    bool CoarseTimes() const {
        constexpr std::int64_t kSecond = 10'000'000;
        return lastWrite % kSecond == 0 && change % kSecond == 0;
    }
};
FileIdentity IdentityOf(const FileHandle& file, const std::string& path);
// The same, false with the last error set when it cannot be read.
bool ReadIdentity(const FileHandle& file, FileIdentity& identity);
// The identity of what path names now; an empty one when nothing can be opened there.
FileIdentity IdentityByName(const std::string& path);
// The same, empty when nothing is there; false, with the last error set, when
// what is there cannot be told.
bool LookUp(const std::string& path, FileIdentity& found);
// The run's end when another program changed the file since it was loaded.
[[noreturn]] void FailChangedByAnother(const std::string& path);
// Open with every kind of sharing, so the game is never refused.
FileHandle OpenShared(const std::string& path, DWORD access);
// Where the open file really lives, every link resolved (on Linux its Linux
// path); the run ends, naming path, when that cannot be told.
std::string FinalPath(const FileHandle& file, const std::string& path);

// A file no other run of this program works on while this one does, however
// it is reached.
class LockedFile {
public:
    LockedFile() = default;
    // Waits a while for another run to let go; ends the run if it does not.
    static LockedFile Open(const std::string& path);

    bool valid() const { return lock_.owned(); }
    // The path as it was given, and where the file really lives (links resolved).
    const std::string& path() const { return path_; }
    const std::string& realPath() const { return realPath_; }
    // The identity the file had when it was locked.
    const FileIdentity& identity() const { return identity_; }
    // The file itself, open for reading, checked to be unchanged since it was locked.
    FileHandle OpenUnchanged() const;
    // The same, unchecked, for a reader that compares the identity itself
    // once it is done: each check through the handle prolongs the open.
    FileHandle OpenLocked() const;
    // False once another program opened the file since it was locked.
    bool Undisturbed() const { return lock_.Undisturbed(realPath_); }
    // A file this run made, locked as well until release.
    bool Cover(const FileHandle& made) { return lock_.Cover(made); }
    void releaseFirst() { lock_.ReleaseFirst(); }
    void releaseCovers() { lock_.ReleaseCovers(); }
    void release() { lock_.Release(); }
    // The bytes as loaded, kept where the file's times cannot tell a change
    // (CoarseTimes); null elsewhere.
    const std::vector<BYTE>* loadedBytes() const { return loaded_.get(); }
    void keepLoaded(std::shared_ptr<const std::vector<BYTE>> bytes) { loaded_ = std::move(bytes); }
    // Still the bytes as loaded, where they are kept; true elsewhere (the
    // identity tells there). Nothing when the file cannot be read.
    std::optional<bool> HoldsLoaded() const { return HoldsLoadedAt(realPath_); }
    // The same of the file at path (the locked file under another name).
    std::optional<bool> HoldsLoadedAt(const std::string& path) const;

private:
    FileLock lock_;
    std::shared_ptr<const std::vector<BYTE>> loaded_;
    std::string path_;
    std::string realPath_;
    FileIdentity identity_;
};

class SaveBuffer {
public:
    SaveBuffer() = default;
    // The whole file, which stays locked for as long as the buffer keeps it.
    static SaveBuffer Read(LockedFile source);

    std::uint64_t size() const { return size_; }
    BYTE& operator[](std::int64_t index);
    BYTE operator[](std::int64_t index) const;
    const BYTE* data() const { return bytes_.get(); }

    // The file the bytes were loaded from, still locked; invalid for a buffer
    // that never loaded one or whose source was taken already.
    LockedFile TakeSource() { return std::move(source_); }
    // Where the file loaded really lives (links resolved), while the buffer keeps it.
    const std::string& sourcePath() const { return source_.realPath(); }

private:
    std::size_t CheckedIndex(std::int64_t index) const;

    std::unique_ptr<BYTE[]> bytes_;
    std::uint64_t size_ = 0;
    LockedFile source_;
};
