#include "mComm.h"

#include "FileFailure.h"
#include "MessageBox.h"
#include "Messages.h"
#include "NameSwap.h"
#include "ProgramEnd.h"
#include "SystemErrorText.h"
#include "TextCodec.h"
#include "Win32Handles.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <vector>

SaveBuffer bKey;

namespace {

constexpr std::string_view kBackupSuffix = ".bak";
// Every name a run makes beside the save starts so, followed by a token of
// that run alone; earlier versions used the second form.
constexpr std::string_view kRunFileInfix = ".kolvetx-";
constexpr std::string_view kOldRunFileSuffix = ".bak.kolvetx-new";
constexpr DWORD kWritePieceBytes = 64u << 20;
constexpr DWORD kCopyPieceBytes = 1u << 20;

bool IsReplaceRefused(DWORD code) {
    return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION ||
           code == ERROR_UNABLE_TO_REMOVE_REPLACED || code == ERROR_WRITE_PROTECT;
}

// Windows would not delete it: the save stays as it was. The lock is let go
// before the user is told, so another run need not wait on the box.
// A backup already written is named, so the message stays true.
[[noreturn]] void RefuseReplace(LockedFile& target, const std::string& writtenBackup = {}) {
    target.release();
    StopText shown{.boxes = {std::string(kDeleteFailedMessage)}};
    if (!writtenBackup.empty()) {
        shown.notes.push_back(
            MessageText(MessageId::BackupNowHoldsLoaded, UserLanguage(), {AnsiToUtf8(writtenBackup)}));
    }
    ShowAndEnd(shown);
}

// The account that owns the file, or its group, by name, for a message.
std::string AccountOf(const FileHandle& file, DWORD which) {
    PSID owner = nullptr;
    PSID group = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(file.get(), SE_FILE_OBJECT, which,
                        which == OWNER_SECURITY_INFORMATION ? &owner : nullptr,
                        which == GROUP_SECURITY_INFORMATION ? &group : nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS) {
        return "?";
    }
    char name[256];
    char domain[256];
    DWORD nameSize = sizeof name;
    DWORD domainSize = sizeof domain;
    SID_NAME_USE use{};
    std::string account = "?";
    if (LookupAccountSidA(nullptr, owner != nullptr ? owner : group, name, &nameSize, domain, &domainSize,
                          &use)) {
        account = AnsiToUtf8(domainSize > 0 ? std::string(domain) + "\\" + name : std::string(name));
    }
    LocalFree(descriptor);
    return account;
}

// A backup already there counts only when it is the save owner's: one that
// another account put there may be changed under the player later.
bool OwnedLikeTheSave(const LockedFile& target, const std::string& backupPath) {
    // A second name of the save is its own; opening it would look like
    // another program opening the save.
    if (IdentityByName(backupPath).SameFile(target.identity())) return true;
    const FileHandle backup = OpenShared(backupPath, GENERIC_READ);
    if (!backup.valid()) return false;
    const std::string owner = AccountOf(target.OpenUnchanged(), OWNER_SECURITY_INFORMATION);
    return owner != "?" && owner == AccountOf(backup, OWNER_SECURITY_INFORMATION);
}

std::string FolderOf(const std::string& path) {
    const auto separator = path.find_last_of("\\/");
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

std::string NameOf(const std::string& path) { return path.substr(FolderOf(path).size()); }

// A token no other run uses: this process, and the instant it asked.
std::string RunToken() {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    char token[40];
    // Short, so a save deep in folders still leaves room for the names.
    std::snprintf(token, sizeof token, "%lx-%lx", static_cast<unsigned long>(GetCurrentProcessId()),
                  static_cast<unsigned long>(now.QuadPart & 0xFFFFFFFF));
    return token;
}

// Whether file holds the first bytes of `bytes` (all of them when whole),
// read from its start; nothing when it cannot be read (the last error says why).
std::optional<bool> Holds(const FileHandle& file, const BYTE* bytes, std::uint64_t size, bool whole) {
    FileIdentity identity;
    if (!ReadIdentity(file, identity)) return std::nullopt;
    const std::uint64_t length = identity.size;
    if (whole ? length != size : length > size) return false;
    if (!SetFilePointerEx(file.get(), LARGE_INTEGER{}, nullptr, FILE_BEGIN)) return std::nullopt;
    const auto piece = std::make_unique_for_overwrite<BYTE[]>(kCopyPieceBytes);
    for (std::uint64_t done = 0;;) {
        DWORD read = 0;
        if (!ReadFile(file.get(), piece.get(), kCopyPieceBytes, &read, nullptr)) return std::nullopt;
        if (read == 0) return done == length;
        if (done + read > size || !std::equal(piece.get(), piece.get() + read, bytes + done)) return false;
        done += read;
    }
}

// Whether file holds the first bytes of the file at other (all of them when
// whole), both read from their start.
bool HoldsFileBytes(const FileHandle& file, const std::string& path, const std::string& other, bool whole) {
    // A second name of the same file: opening it would look like another
    // program opening the save.
    const FileIdentity mineIdentity = IdentityOf(file, path);
    if (IdentityByName(other).SameFile(mineIdentity)) return true;
    const FileHandle second = OpenShared(other, GENERIC_READ);
    if (!second.valid()) return false;
    const std::uint64_t length = mineIdentity.size;
    const std::uint64_t otherLength = IdentityOf(second, other).size;
    if (whole ? length != otherLength : length > otherLength) return false;
    if (!SetFilePointerEx(file.get(), LARGE_INTEGER{}, nullptr, FILE_BEGIN)) return false;
    const auto mine = std::make_unique_for_overwrite<BYTE[]>(kCopyPieceBytes);
    const auto theirs = std::make_unique_for_overwrite<BYTE[]>(kCopyPieceBytes);
    for (std::uint64_t done = 0; done < length;) {
        const auto want = static_cast<DWORD>(std::min<std::uint64_t>(kCopyPieceBytes, length - done));
        DWORD readMine = 0;
        DWORD readTheirs = 0;
        if (!ReadFile(file.get(), mine.get(), want, &readMine, nullptr) ||
            !ReadFile(second.get(), theirs.get(), want, &readTheirs, nullptr) || readMine != want ||
            readTheirs != want || !std::equal(mine.get(), mine.get() + want, theirs.get())) {
            return false;
        }
        done += want;
    }
    return true;
}

// Whether name leads to the save without being its own second name. That
// one (a hard link) keeps the old bytes once the save is replaced; anything
// else leading to it (a symbolic link) would then lead to the new bytes.
// Wine opens a symbolic link's target even when asked for the link, so a
// save with one name tells the two apart. Opened without access, which no
// lease or sharing takes for another program opening the save.
bool LeadsToTheSave(const std::string& name, const FileIdentity& save) {
    const FileHandle reached = OpenShared(name, 0);
    BY_HANDLE_FILE_INFORMATION links{};
    if (!reached.valid() || !IdentityOf(reached, name).SameFile(save) ||
        !GetFileInformationByHandle(reached.get(), &links)) {
        return false;
    }
    return links.nNumberOfLinks < 2 || !IdentityByName(name).SameFile(save);
}

// How a file that left the save's name (or a leftover) went, or why it stays.
enum class Removal { Removed, InUse, Changed, Failed };

// Removes the file at path through a handle that lets no other program write
// it meanwhile, and only while no other program has it open at all: the game
// may still write through an open it took while the file was the save.
// isExpected tells from that handle whether it still holds what it should.
// After Failed, the last error says why.
template <typename Check>
Removal RemoveUnused(const std::string& path, DWORD share, Check isExpected) {
    const FileHandle held(CreateFileA(path.c_str(), GENERIC_READ | DELETE, share, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    const auto why = [] {
        return GetLastError() == ERROR_SHARING_VIOLATION ? Removal::InUse : Removal::Failed;
    };
    if (!held.valid()) return why();
    if (!isExpected(held)) return Removal::Changed;
    FILE_DISPOSITION_INFO gone{TRUE};
    if (!SetFileInformationByHandle(held.get(), FileDispositionInfo, &gone, sizeof gone)) return why();
    return Removal::Removed;
}

// A file written beside the save under a name of this run, created new and
// written only through the handle that created it, with the save's owner,
// attributes and permissions. It is removed on the way out unless it was
// put in place.
class NewFile {
public:
    NewFile(std::string path, const LockedFile& like) : path_(std::move(path)), save_(like.realPath()) {
        const FileHandle model = like.OpenUnchanged();
        file_ = FileHandle(CreateFileA(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, model.get()));
        if (!file_.valid()) {
            const DWORD code = GetLastError();
            if (code == ERROR_INVALID_OWNER) {
                throw UnplannedFailure(
                    MessageId::OwnerNotGivable,
                    {AnsiToUtf8(like.realPath()), AccountOf(model, OWNER_SECURITY_INFORMATION)});
            }
            if (code == ERROR_INVALID_PRIMARY_GROUP) {
                throw UnplannedFailure(
                    MessageId::GroupNotGivable,
                    {AnsiToUtf8(like.realPath()), AccountOf(model, GROUP_SECURITY_INFORMATION)});
            }
            // A folder or drive that takes no new file takes no replacement either.
            if (IsReplaceRefused(code)) throw Refused{};
            Fail(code);
        }
        identity_ = IdentityOf(file_, path_);
    }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile() {
        if (!placed_) {
            file_.reset();
            // Its lock would keep it from being removed.
            if (coveredBy_ != nullptr) coveredBy_->releaseCovers();
            // Only while the name still leads to this very file.
            if (IdentityByName(path_).SameFile(identity_)) DeleteFileA(path_.c_str());
        }
    }

    struct Refused {};

    const std::string& path() const { return path_; }
    const FileIdentity& identity() const { return identity_; }

    void Write(const BYTE* bytes, std::uint64_t length) {
        for (std::uint64_t done = 0; done < length;) {
            const auto piece = static_cast<DWORD>(std::min<std::uint64_t>(kWritePieceBytes, length - done));
            DWORD written = 0;
            if (!WriteFile(file_.get(), bytes + done, piece, &written, nullptr)) Fail(GetLastError());
            if (written != piece) Fail(ERROR_WRITE_FAULT);
            done += piece;
        }
    }
    // Flushed and closed: Windows will not rename a file that is open.
    void Finish(LockedFile* lockWith = nullptr) {
        if (!FlushFileBuffers(file_.get())) Fail(GetLastError());
        if (lockWith != nullptr) {
            if (!lockWith->Cover(file_)) Fail(GetLastError());
            coveredBy_ = lockWith;
        }
        identity_ = IdentityOf(file_, path_);
        if (!file_.close()) Fail(GetLastError());
    }
    // This very file is what name leads to now.
    bool IsAt(const std::string& name) const { return IsAt(IdentityByName(name)); }
    bool IsAt(const FileIdentity& seen) const { return seen.SameContent(identity_); }
    // The same once it has been renamed to name, where a file system dates a
    // file anew when it is renamed (FAT through FUSE): then only its bytes
    // tell that nothing wrote to it since.
    bool IsRenamedTo(const FileIdentity& seen, const std::string& name, const BYTE* bytes,
                     std::uint64_t size) const {
        if (IsAt(seen)) return true;
        if (!seen.SameFile(identity_) || seen.size != identity_.size) return false;
        const FileHandle file = OpenShared(name, GENERIC_READ);
        FileIdentity opened;
        return file.valid() && ReadIdentity(file, opened) && opened.SameFile(identity_) &&
               Holds(file, bytes, size, true).value_or(false);
    }
    void Placed() { placed_ = true; }

private:
    // Every such file is written before anything changes: the message names
    // the save, not a name of this run's, and says so.
    [[noreturn]] void Fail(DWORD code) const {
        throw UnplannedFailure(MessageId::NewFileNotWritten, {AnsiToUtf8(save_), DescribeSystemError(code)});
    }

    std::string path_;
    std::string save_;
    FileHandle file_;
    FileIdentity identity_;
    LockedFile* coveredBy_ = nullptr;
    bool placed_ = false;
};

// The loaded file's bytes, copied from the locked file itself, checked to be
// unchanged from the load to the last byte copied.
void CopyLoadedFile(const LockedFile& source, NewFile& copy) {
    const FileHandle file = source.OpenUnchanged();
    const auto piece = std::make_unique_for_overwrite<BYTE[]>(kCopyPieceBytes);
    for (std::uint64_t done = 0; done < source.identity().size;) {
        DWORD read = 0;
        if (!ReadFile(file.get(), piece.get(), kCopyPieceBytes, &read, nullptr)) {
            FailOnFile(MessageId::FileRead, source.realPath(), GetLastError());
        }
        if (read == 0) FailChangedByAnother(source.realPath());
        copy.Write(piece.get(), read);
        done += read;
    }
    if (IdentityOf(file, source.realPath()) != source.identity()) FailChangedByAnother(source.realPath());
    copy.Finish();
}

// A failure while the save is still the loaded file, saying what the backup
// holds when this run wrote it.
[[noreturn]] void FailBeforeReplace(MessageId what, const std::string& path, DWORD code,
                                    const std::string& writtenBackup) {
    std::string failed = MessageText(what, UserLanguage(), {AnsiToUtf8(path), DescribeSystemError(code)});
    if (!writtenBackup.empty()) {
        failed += ' ';
        failed += MessageText(MessageId::BackupNowHoldsLoaded, UserLanguage(), {AnsiToUtf8(writtenBackup)});
    }
    throw UnplannedFailure(failed);
}

// What the save's name leads to just before the replace. A look that fails
// is no sign of another program: the run ends naming the failure and, when
// it wrote the backup, what that holds.
FileIdentity LookBeforeReplace(LockedFile& target, const std::string& writtenBackup) {
    FileIdentity found;
    if (LookUp(target.realPath(), found)) return found;
    const DWORD code = GetLastError();
    target.release();
    FailBeforeReplace(MessageId::FileReadDetails, target.realPath(), code, writtenBackup);
}

// Still the very file that was locked, unchanged, and no other program
// opened it meanwhile.
void CheckUnchanged(LockedFile& target) {
    if (!target.Undisturbed()) RefuseReplace(target);
    if (LookBeforeReplace(target, {}) != target.identity()) FailChangedByAnother(target.realPath());
}

// The same check once the backup holds the loaded bytes: the message says so.
// A program that only opened the save changed nothing, so it gets the same
// answer as before the backup, with the backup named.
void CheckUnchangedAfterBackup(LockedFile& target, const std::string& backupPath) {
    if (LookBeforeReplace(target, backupPath) != target.identity()) {
        target.release();
        throw UnplannedFailure(MessageId::ChangedAfterBackup,
                               {AnsiToUtf8(target.realPath()), AnsiToUtf8(backupPath)});
    }
    if (!target.Undisturbed()) RefuseReplace(target, backupPath);
}

// The file to replace, locked: the one bKey was read from when it is that
// file, so a change since the load is seen.
LockedFile LockTarget(const std::string& path) {
    LockedFile source = bKey.TakeSource();
    if (source.valid() && (source.path() == path || IdentityByName(path).SameFile(source.identity()))) {
        return source;
    }
    source.release();
    return LockedFile::Open(path);
}

// Files that runs cut short left beside the save. One goes only when what it
// holds is kept elsewhere: its bytes are the save's (or their first part) or
// the backup's, and only while no other program has it open. The rest are
// named to the user, never taken by their names alone. (Another run's live
// file is not met here: runs on one save take turns.)
std::vector<std::string> ClearLeftovers(const std::string& save, const std::string& ownPrefix,
                                        const BYTE* saved, std::uint64_t size,
                                        std::vector<std::string>& namesOfSave) {
    const std::string folder = FolderOf(save);
    const std::string name = NameOf(save);
    const std::string backup = save + std::string(kBackupSuffix);
    const FileIdentity saveIdentity = IdentityByName(save);
    std::vector<std::string> kept;
    std::vector<std::string> names;
    for (const std::string& pattern :
         {save + std::string(kRunFileInfix) + "*", save + std::string(kOldRunFileSuffix)}) {
        WIN32_FIND_DATAA found{};
        const FindHandle search(FindFirstFileA(pattern.c_str(), &found));
        if (search.valid()) {
            do {
                names.emplace_back(found.cFileName);
            } while (FindNextFileA(search.get(), &found));
        }
    }
    for (const std::string& leftover : names) {
        // The look-up ignores case; only this save's own names count.
        if (!leftover.starts_with(name + std::string(kRunFileInfix)) &&
            leftover != name + std::string(kOldRunFileSuffix)) {
            continue;
        }
        const std::string path = folder + leftover;
        if (path.starts_with(ownPrefix)) continue;
        // A second name of the save itself, made by a run cut short just
        // before its replace. It goes with the old file, once that is no
        // longer the save; not opened, as an open of the save looks like the game's.
        if (const FileIdentity other = IdentityByName(path); other.exists() && other.SameFile(saveIdentity)) {
            namesOfSave.push_back(path);
            continue;
        }
        const Removal removal = RemoveUnused(path, 0, [&](const FileHandle& held) {
            // A file with another name elsewhere is someone's: never a run's own.
            BY_HANDLE_FILE_INFORMATION links{};
            return GetFileInformationByHandle(held.get(), &links) && links.nNumberOfLinks == 1 &&
                   (Holds(held, saved, size, false).value_or(false) ||
                    HoldsFileBytes(held, path, backup, false));
        });
        FileIdentity now;
        if (removal == Removal::Removed ||
            (removal == Removal::Failed && LookUp(path, now) && !now.exists())) {
            continue;
        }
        kept.push_back(path);
    }
    return kept;
}

// After the replace, what a look at a name finds decides what the run says,
// so a look that fails is never taken for "nothing there".
struct NotLookedAt {
    std::string path;
    DWORD code;
};

FileIdentity LookAfterReplace(const std::string& path) {
    FileIdentity found;
    if (!LookUp(path, found)) throw NotLookedAt{path, GetLastError()};
    return found;
}

FileIdentity LookAfterReplace(const FileHandle& file, const std::string& path) {
    FileIdentity found;
    if (!ReadIdentity(file, found)) throw NotLookedAt{path, GetLastError()};
    return found;
}

// The end of a run after which another program's save is in place: the
// backup is named only when it holds the bytes as loaded.
[[noreturn]] void FailChangedAfterReplace(const std::string& save, BackupPolicy backup,
                                          const std::string& backupPath) {
    if (backup != BackupPolicy::KeepOldBytes) FailChangedByAnother(save);
    throw UnplannedFailure(MessageId::ChangedAfterBackup, {AnsiToUtf8(save), AnsiToUtf8(backupPath)});
}

// After a replace that took out a file the game had just written (or
// opened), that file goes back by the same replace that keeps what it takes
// out, and what comes out is checked: a save the game made just before is
// not the file expected, so it goes straight back in turn. Ends the run.
[[noreturn]] void PutBack(LockedFile& target, const NewFile& replacement, const FileIdentity& replaced,
                          const std::string& oldPath, const std::string& spare, BackupPolicy backup,
                          const std::string& backupPath, const std::string& writtenBackup) {
    constexpr int kMostTrades = 8;
    const std::string& save = target.realPath();
    const FileIdentity loaded = target.identity();
    std::string in = oldPath;  // holds the file to put back
    std::string out = spare;   // takes what comes out
    if (replacement.IsAt(LookAfterReplace(save))) {
        FileIdentity putIn = replaced;
        FileIdentity expected = replacement.identity();  // this run's file, first
        FileIdentity cameOut;
        for (int trade = 1;; ++trade) {
            if (!ReplaceKeepingOld(save.c_str(), in.c_str(), out.c_str())) {
                const DWORD code = GetLastError();
                // Unless only the flush failed, the names are as they were.
                if (!LookAfterReplace(save).SameFile(putIn)) {
                    std::vector<std::string> names = {AnsiToUtf8(save), AnsiToUtf8(in)};
                    if (trade > 1) throw UnplannedFailure(MessageId::ChangedDuringPutBack, names);
                    if (!replacement.IsAt(LookAfterReplace(save)))
                        throw UnplannedFailure(MessageId::ChangedAtTheReplace, names);
                    names.push_back(DescribeSystemError(code));
                    if (replaced.SameContent(loaded))
                        throw UnplannedFailure(MessageId::PatchedLeftOld, names);
                    throw UnplannedFailure(MessageId::ChangedNotPutBack, names);
                }
            }
            cameOut = LookAfterReplace(out);
            // Where a file system keeps no second name, what came out is gone.
            // The file expected, written into since (the game saves in place
            // too), is a save the game made just before as well.
            if (!cameOut.exists() || cameOut.SameContent(expected)) break;
            // The game saved again just before this trade: that save goes back.
            if (trade == kMostTrades) {
                throw UnplannedFailure(MessageId::ChangedDuringPutBack, {AnsiToUtf8(save), AnsiToUtf8(out)});
            }
            expected = putIn;
            putIn = cameOut;
            std::swap(in, out);
        }
        if (!cameOut.exists() || replacement.IsAt(cameOut)) {
            // The new file is this run's alone again; its lock would keep it from going.
            target.releaseCovers();
            if (replacement.IsAt(cameOut)) {
                // The game may have opened it while it was the save: whatever
                // it writes there may be its latest save, so it stays.
                const Removal removal =
                    RemoveUnused(out, FILE_SHARE_READ | FILE_SHARE_DELETE, [&](const FileHandle& held) {
                        if (!replacement.IsAt(LookAfterReplace(held, out))) return false;
                        const std::optional<bool> same = Holds(held, bKey.data(), bKey.size(), true);
                        if (!same) throw NotLookedAt{out, GetLastError()};
                        return *same;
                    });
                if (removal == Removal::Changed)
                    throw UnplannedFailure(MessageId::ChangedDuringPutBack,
                                           {AnsiToUtf8(save), AnsiToUtf8(out)});
                if (removal == Removal::InUse)
                    throw UnplannedFailure(MessageId::PatchedFileInUse, {AnsiToUtf8(save), AnsiToUtf8(out)});
            }
            // Only opened, not changed: the save is as it was.
            if (replaced.SameContent(loaded)) RefuseReplace(target, writtenBackup);
            FailChangedAfterReplace(save, backup, backupPath);
        }
        in = out;
    }
    // The game's latest save is in place, and in keeps the file it replaced.
    // That one goes only when it is the file as loaded and the backup holds it.
    if (backup == BackupPolicy::KeepOldBytes && replaced.SameContent(loaded) &&
        LookAfterReplace(in).SameContent(replaced)) {
        target.releaseFirst();
        if (RemoveUnused(in, FILE_SHARE_READ | FILE_SHARE_DELETE, [&](const FileHandle& held) {
                return LookAfterReplace(held, in).SameContent(replaced);
            }) == Removal::Removed) {
            FailChangedAfterReplace(save, backup, backupPath);
        }
    }
    throw UnplannedFailure(MessageId::ChangedAtTheReplace, {AnsiToUtf8(save), AnsiToUtf8(in)});
}

}  // namespace

void LoadBytes(const std::string& path) {
    if (path.size() >= MAX_PATH) {
        throw UnplannedFailure(MessageId::SavePathTooLong, {AnsiToUtf8(path), std::to_string(MAX_PATH - 1)});
    }
    // A lock this program already holds would keep it waiting on itself.
    bKey.TakeSource().release();
    LockedFile source = LockedFile::Open(path);
    const std::uint64_t size = source.identity().size;
    try {
        bKey = SaveBuffer::Read(std::move(source));
    } catch (const std::bad_alloc&) {
        throw UnplannedFailure(MessageId::SaveTooLargeForMemory, {AnsiToUtf8(path), std::to_string(size)});
    }
}

void SaveBytes(const std::string& path, BackupPolicy backup) {
    // A missing, read-only or folder name is one Windows would not delete.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) != 0 ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        if (attributes != INVALID_FILE_ATTRIBUTES || GetLastError() == ERROR_FILE_NOT_FOUND ||
            GetLastError() == ERROR_PATH_NOT_FOUND) {
            ShowAndEnd({.boxes = {std::string(kDeleteFailedMessage)}});
        }
        FailOnFile(MessageId::FileReadAttributes, path, GetLastError());
    }
    LockedFile target = LockTarget(path);
    const std::string& save = target.realPath();
    if (!target.Undisturbed()) RefuseReplace(target);
    const std::string backupPath = save + std::string(kBackupSuffix);
    const std::string runFiles = save + std::string(kRunFileInfix) + RunToken();
    if (runFiles.size() + 4 >= MAX_PATH) {
        throw UnplannedFailure(MessageId::SavePathTooLong, {AnsiToUtf8(save), std::to_string(MAX_PATH - 1)});
    }
    const std::string oldPath = runFiles + ".old";
    std::vector<std::string> kept;
    std::vector<std::string> namesOfOld;
    try {
        // The original's bytes go to the backup before the save changes, so
        // whatever happens next, the backup holds them.
        // A backup of the save's owner that holds these very bytes already
        // stays as it is.
        std::optional<NewFile> copy;
        if (backup == BackupPolicy::KeepOldBytes &&
            (LeadsToTheSave(backupPath, target.identity()) ||
             !HoldsFileBytes(target.OpenUnchanged(), save, backupPath, true) ||
             !OwnedLikeTheSave(target, backupPath))) {
            copy.emplace(runFiles + ".bak", target);
            CopyLoadedFile(target, *copy);
        }
        // A refusal's note names the backup only when this run wrote it.
        const std::string writtenBackup = copy ? backupPath : std::string();
        NewFile replacement(runFiles + ".new", target);
        replacement.Write(bKey.data(), bKey.size());
        // Locked too: once it is the save, no other run starts on it before this one ends.
        replacement.Finish(&target);
        CheckUnchanged(target);
        if (copy) {
            const DWORD backupAttributes = GetFileAttributesA(backupPath.c_str());
            if (backupAttributes != INVALID_FILE_ATTRIBUTES &&
                (backupAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
                throw UnplannedFailure(MessageId::BackupReadOnly, {AnsiToUtf8(backupPath)});
            }
            if (!MoveFileExA(copy->path().c_str(), backupPath.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
                const DWORD code = GetLastError();
                // Moved but not flushed: the backup is written, the save untouched.
                if (!copy->IsAt(backupPath)) FailOnFile(MessageId::FileKeepBackup, backupPath, code);
                copy->Placed();
                throw UnplannedFailure(MessageId::BackupNotFlushed,
                                       {AnsiToUtf8(backupPath), DescribeSystemError(code)});
            }
            copy->Placed();
        }
        // Before the save changes, while no other run can start on it.
        kept = ClearLeftovers(save, runFiles, bKey.data(), bKey.size(), namesOfOld);
        // As late as can be: a save the game wrote meanwhile is never replaced.
        if (copy) {
            CheckUnchangedAfterBackup(target, backupPath);
        } else {
            CheckUnchanged(target);
        }
        // The old file leaves the save's name in the same step as the new one
        // takes it, under a name of this run's.
        DWORD notFlushed = ERROR_SUCCESS;
        if (!ReplaceKeepingOld(save.c_str(), replacement.path().c_str(), oldPath.c_str())) {
            const DWORD code = GetLastError();
            if (!replacement.IsRenamedTo(IdentityByName(save), save, bKey.data(), bKey.size())) {
                if (IsReplaceRefused(code)) RefuseReplace(target, writtenBackup);
                FailBeforeReplace(MessageId::FileReplace, save, code, writtenBackup);
            }
            // The names changed; only the flush after failed. What came out is
            // checked all the same, and the run ends saying so.
            notFlushed = code;
        }
        replacement.Placed();
        // What left the save's name must be the file loaded. If the game saved
        // in that very instant, or opened the old file (it writes into it
        // later), its file goes back, unless the game has saved again since:
        // what it wrote last is never replaced.
        const FileIdentity replaced = LookAfterReplace(oldPath);
        if (replaced.exists() && (!replaced.SameContent(target.identity()) || !target.Undisturbed())) {
            PutBack(target, replacement, replaced, oldPath, runFiles + ".new", backup, backupPath,
                    writtenBackup);
        }
        // Its bytes are the backup's now, or the same as the new ones. It is
        // no longer the save, so its lock goes first.
        target.releaseFirst();
        if (replaced.exists()) {
            FileIdentity written;
            switch (RemoveUnused(oldPath, FILE_SHARE_READ | FILE_SHARE_DELETE, [&](const FileHandle& held) {
                written = LookAfterReplace(held, oldPath);
                return written.SameContent(replaced);
            })) {
                case Removal::Removed:
                    break;
                case Removal::Changed:
                    // The game wrote into it through an open it took before the
                    // replace: that is its latest save, and it goes back.
                    PutBack(target, replacement, written, oldPath, runFiles + ".new", backup, backupPath,
                            writtenBackup);
                case Removal::InUse:
                case Removal::Failed:
                    throw UnplannedFailure(MessageId::PatchedLeftOld, {AnsiToUtf8(save), AnsiToUtf8(oldPath),
                                                                       DescribeSystemError(GetLastError())});
            }
        }
        for (const std::string& name : namesOfOld) {
            FileIdentity other;
            if (!replaced.exists() || !LookUp(name, other) || !other.SameFile(replaced) ||
                !DeleteFileA(name.c_str())) {
                kept.push_back(name);
            }
        }
        // Never "finished" over a save that is not the one just written.
        FileIdentity now;
        if (!LookUp(save, now)) {
            throw UnplannedFailure(MessageId::PatchedNotLookedAt,
                                   {AnsiToUtf8(save), DescribeSystemError(GetLastError())});
        }
        if (!replacement.IsRenamedTo(now, save, bKey.data(), bKey.size())) {
            // The game saved over the patched save: its save stays.
            FailChangedAfterReplace(save, backup, backupPath);
        }
        if (notFlushed != ERROR_SUCCESS) {
            throw UnplannedFailure(MessageId::PatchedNotFlushed,
                                   {AnsiToUtf8(save), DescribeSystemError(notFlushed)});
        }
    } catch (const NewFile::Refused&) {
        RefuseReplace(target);
    } catch (const NotLookedAt& failed) {
        throw UnplannedFailure(MessageId::NotCheckedAfterReplace,
                               {AnsiToUtf8(save), AnsiToUtf8(failed.path), DescribeSystemError(failed.code),
                                AnsiToUtf8(oldPath), AnsiToUtf8(runFiles + ".new")});
    }
    target.release();
    for (const std::string& leftover : kept)
        ShowNote(MessageText(MessageId::LeftoverKept, UserLanguage(), {AnsiToUtf8(leftover)}));
}
