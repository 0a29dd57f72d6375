// The disk steps the write-back is made of: looking at names, comparing
// bytes, writing a file beside the save, removing a file no other program
// has. What each step found is told back; which message that makes is the
// write-back's to decide (WriteBack.cpp).
#pragma once

#include "Messages.h"
#include "NameSwap.h"
#include "SaveBuffer.h"
#include "Win32Handles.h"
#include "win32api.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The platform's file calls the write-back makes, through one table that the
// write-back is handed: the unit tests hand it calls that fail, one at a time.
struct DiskCalls {
    decltype(&CreateFileA) createFile = CreateFileA;
    decltype(&ReadFile) readFile = ReadFile;
    decltype(&WriteFile) writeFile = WriteFile;
    decltype(&FlushFileBuffers) flushFile = FlushFileBuffers;
    decltype(&GetFileAttributesA) attributes = GetFileAttributesA;
    decltype(&MoveFileExA) moveFile = MoveFileExA;
    decltype(&ReplaceKeepingOld) replaceKeepingOld = ReplaceKeepingOld;
    decltype(&SetFileInformationByHandle) setInformation = SetFileInformationByHandle;
    decltype(&DeleteFileA) deleteFile = DeleteFileA;
    decltype(&FlushFolderOf) flushFolder = FlushFolderOf;
    decltype(&CloneFileData) cloneFile = CloneFileData;
};

inline constexpr std::string_view kBackupSuffix = ".bak";
// Every name a run makes beside the save starts so, followed by a token of
// that run alone; earlier versions used the second form.
inline constexpr std::string_view kRunFileInfix = ".kolvetx-";
inline constexpr std::string_view kOldRunFileSuffix = ".bak.kolvetx-new";
inline constexpr std::string_view kOldNewFileSuffix = ".kolvetx-new";

// A step that failed before the save changed: what failed (a catalog id
// whose text says only that) and its arguments (UTF-8). The write-back adds
// what the files then hold.
struct StepFailed {
    MessageId what;
    std::vector<std::string> arguments;
};
// A step Windows would refuse as it refuses to delete the save: code says
// why (a sharing violation: another program opened the save).
struct StepRefused {
    DWORD code = ERROR_SHARING_VIOLATION;
};

bool IsReplaceRefused(DWORD code);
// A token no other run uses: this process, and the instant it asked.
std::string RunToken();
// The most characters a token can have: two 32-bit numbers in hexadecimal.
inline constexpr std::size_t kLongestRunToken = 17;
// What a run cut short between its two moves (where the old file takes no
// second name) left: nothing at the save's name, the old file under the
// run's .old name.
struct InterruptedSave {
    enum class Outcome { NothingFound, PutBack, Doubtful };
    Outcome outcome = Outcome::NothingFound;
    // Every such .old file found beside the save (full paths).
    std::vector<std::string> candidates;
};
// Where nothing has the save's name and exactly one run's .old beside it is
// a plain file of one name, moves it back under the save's name (never over
// a file) and flushes the folder. Anything else stays as found (Doubtful).
InterruptedSave PutBackInterrupted(const std::string& save);

// Whether the backup holds the loaded bytes already, as a file of its own
// that the save's owner owns; else the run writes it anew.
bool BackupHoldsLoaded(const DiskCalls& disk, const LockedFile& target, const std::string& backup);

// Whether file holds the first bytes of `bytes` (all of them when whole),
// read from its start; nothing when it cannot be read (the last error says why).
// torn: a zero byte in file matches any, as a power cut leaves blocks of zeros
// in a file whose data was not flushed.
std::optional<bool> Holds(const DiskCalls& disk, const FileHandle& file, const BYTE* bytes,
                          std::uint64_t size, bool whole, bool torn = false);

// How a file that left the save's name (or a leftover) went, or why it stays.
enum class Removal { Removed, InUse, Changed, Failed };

// Removes the file at path through a handle that lets no other program write
// it meanwhile, and only while no other program has it open at all: the game
// may still write through an open it took while the file was the save.
// isExpected tells from that handle whether it still holds what it should.
// After Failed, the last error says why.
template <typename Check>
Removal RemoveUnused(const DiskCalls& disk, const std::string& path, DWORD share, Check isExpected) {
    const FileHandle held(disk.createFile(path.c_str(), GENERIC_READ | DELETE, share, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    const auto why = [] {
        return GetLastError() == ERROR_SHARING_VIOLATION ? Removal::InUse : Removal::Failed;
    };
    if (!held.valid()) return why();
    if (!isExpected(held)) return Removal::Changed;
    FILE_DISPOSITION_INFO gone{TRUE};
    if (!disk.setInformation(held.get(), FileDispositionInfo, &gone, sizeof gone)) return why();
    return Removal::Removed;
}

// A file written beside the save under a name of this run, created new and
// written only through the handle that created it, with the save's owner,
// attributes and permissions. It is removed on the way out unless it was
// put in place; where that fails, it is still there (stillThere).
class NewFile {
public:
    // Throws StepFailed, or StepRefused where the folder takes no new file.
    NewFile(const DiskCalls& disk, std::string path, const LockedFile& like);
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile() { Discard(); }

    const std::string& path() const { return path_; }
    const FileIdentity& identity() const { return identity_; }

    void Write(const BYTE* bytes, std::uint64_t length);
    // All of from's bytes, as a clone that shares its blocks; false where the
    // file system makes none (nothing was written then).
    bool CloneFrom(const FileHandle& from) { return disk_.cloneFile(from.get(), file_.get()) != FALSE; }
    // Flushed and closed: Windows will not rename a file that is open.
    void Finish(LockedFile* lockWith = nullptr);
    // This very file is what name leads to now.
    bool IsAt(const std::string& name) const { return IsAt(IdentityByName(name)); }
    bool IsAt(const FileIdentity& seen) const { return seen.SameContent(identity_); }
    // The same once it has been renamed to name, where a file system dates a
    // file anew when it is renamed (FAT through FUSE): then only its bytes
    // tell that nothing wrote to it since.
    bool IsRenamedTo(const FileIdentity& seen, const std::string& name, const BYTE* bytes,
                     std::uint64_t size) const;
    void Placed() { placed_ = true; }
    // Removed unless placed; true when it stays all the same.
    bool Discard();

private:
    [[noreturn]] void Fail(DWORD code) const;

    const DiskCalls& disk_;
    std::string path_;
    std::string save_;
    FileHandle file_;
    FileIdentity identity_;
    LockedFile* coveredBy_ = nullptr;
    bool placed_ = false;
    bool discarded_ = false;
};

// The loaded file's bytes, copied from the locked file itself, checked to be
// unchanged from the load to the last byte copied.
void CopyLoadedFile(const DiskCalls& disk, const LockedFile& source, NewFile& copy);
// The file to replace, locked: the one bKey was read from when it is that
// file, so a change since the load is seen.
LockedFile LockTarget(const std::string& path);

// After the replace, what a look at a name finds decides what the run says,
// so a look that fails is never taken for "nothing there".
struct NotLookedAt {
    std::string path;
    DWORD code;
};
FileIdentity LookAfterReplace(const std::string& path);
FileIdentity LookAfterReplace(const FileHandle& file, const std::string& path);

// What earlier runs left beside the save, after ClearLeftovers.
struct Leftovers {
    std::vector<std::string> unproven;     // not shown to be copies: kept, named
    std::vector<std::string> notRemoved;   // copies that could not be removed
    bool ownKept = false;                  // one of them the save owner's, as a run's own files are
    std::vector<std::string> namesOfSave;  // second names of the save itself
    std::size_t removed = 0;               // copies removed
};
// Files that runs cut short left beside the save, by the names runs give
// them. One goes only when what it holds is kept elsewhere: the loaded save's
// bytes, the patched bytes or, when the backup stays as it is, the backup's
// (or their first part), read with a torn write's zeros allowed. alsoKnown:
// other bytes of that size a run may have left (a restore's: the patched
// form of the backup it puts back, which stays), or none.
Leftovers ClearLeftovers(const DiskCalls& disk, const LockedFile& target, const std::string& ownPrefix,
                         const BYTE* patched, std::uint64_t size, bool backupStays,
                         const BYTE* alsoKnown = nullptr);
