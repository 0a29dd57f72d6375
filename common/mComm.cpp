#include "mComm.h"

#include "FileFailure.h"
#include "MessageBox.h"
#include "ProgramEnd.h"
#include "SystemErrorText.h"
#include "TextCodec.h"
#include "Win32Handles.h"

#include <algorithm>
#include <new>

SaveBuffer bKey;

namespace {

constexpr std::string_view kReplacementSuffix = ".kolvetx-new";
constexpr std::string_view kBackupSuffix = ".bak";
constexpr DWORD kWritePieceBytes = 64u << 20;

std::string SiblingPath(const std::string& path, std::string_view suffix) {
    return path + std::string(suffix);
}

bool IsReplaceRefused(DWORD code) {
    return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION || code == ERROR_UNABLE_TO_REMOVE_REPLACED;
}

// Windows would not delete it: the save stays as it was. The lock is let go
// before the user is told, so another run need not wait on the box.
[[noreturn]] void RefuseReplace(LockedFile& target) {
    target.release();
    ShowMessage(kDeleteFailedMessage);
    throw ProgramEnd{ExitStatus::Failed};
}

// The account that owns the file, by name, for a message.
std::string OwnerOf(const FileHandle& file) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(file.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS) {
        return "?";
    }
    char name[256];
    char domain[256];
    DWORD nameSize = sizeof name;
    DWORD domainSize = sizeof domain;
    SID_NAME_USE use{};
    std::string account = "?";
    if (LookupAccountSidA(nullptr, owner, name, &nameSize, domain, &domainSize, &use)) {
        account = AnsiToUtf8(domainSize > 0 ? std::string(domain) + "\\" + name : std::string(name));
    }
    LocalFree(descriptor);
    return account;
}

// Clears the way for a name this run makes beside the save: a file that a
// run which was cut short left there goes; one a live run holds means that
// run is at work.
void ClearLeftover(const std::string& path, const LockedFile& target) {
    if (DeleteFileA(path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND) return;
    if (GetLastError() == ERROR_SHARING_VIOLATION) {
        throw UnplannedFailure(MessageId::AnotherRunBusy, {AnsiToUtf8(target.realPath())});
    }
    FailOnFile(MessageId::LeftoverNotRemovable, path, GetLastError());
}

// A file written beside its final name, created new and written only
// through the handle that created it. It is removed on the way out unless
// it was put in place.
class NewFile {
public:
    // It takes the owner, attributes and permissions of the locked file,
    // which a backend that cannot give them refuses before anything is written.
    NewFile(std::string path, const LockedFile& like) : path_(std::move(path)) {
        const FileHandle model = like.OpenUnchanged();
        file_ = Create(model);
        if (!file_.valid() && GetLastError() == ERROR_FILE_EXISTS) {
            ClearLeftover(path_, like);
            file_ = Create(model);
            // Something keeps putting a file under that name.
            if (!file_.valid() && GetLastError() == ERROR_FILE_EXISTS) {
                FailOnFile(MessageId::LeftoverNotRemovable, path_, ERROR_FILE_EXISTS);
            }
        }
        if (!file_.valid()) {
            const DWORD code = GetLastError();
            if (code == ERROR_INVALID_OWNER) {
                throw UnplannedFailure(MessageId::OwnerNotGivable, {AnsiToUtf8(like.realPath()), OwnerOf(model)});
            }
            FailOnFile(MessageId::FileCreate, path_, code);
        }
    }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile() {
        if (!placed_) {
            file_.reset();
            DeleteFileA(path_.c_str());
        }
    }

    const std::string& path() const { return path_; }

    void Write(const BYTE* bytes, std::uint64_t length) {
        for (std::uint64_t done = 0; done < length;) {
            const auto piece = static_cast<DWORD>(std::min<std::uint64_t>(kWritePieceBytes, length - done));
            DWORD written = 0;
            if (!WriteFile(file_.get(), bytes + done, piece, &written, nullptr)) {
                FailOnFile(MessageId::FileWrite, path_, GetLastError());
            }
            if (written != piece) FailOnFile(MessageId::FileWrite, path_, ERROR_WRITE_FAULT);
            done += piece;
        }
    }
    // Flushed and closed: Windows will not rename a file that is open.
    void Finish() {
        if (!FlushFileBuffers(file_.get())) FailOnFile(MessageId::FileFlush, path_, GetLastError());
        identity_ = IdentityOf(file_, path_);
        if (!file_.close()) FailOnFile(MessageId::FileClose, path_, GetLastError());
    }
    // Still this very file under its name: another account that owns the
    // folder may have put something else there.
    bool StillUnder(const std::string& name) const { return IdentityByName(name).SameFile(identity_); }
    void Placed() { placed_ = true; }

private:
    FileHandle Create(const FileHandle& model) const {
        return FileHandle(
            CreateFileA(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, model.get()));
    }

    std::string path_;
    FileHandle file_;
    FileIdentity identity_;
    bool placed_ = false;
};

// Still the very file that was locked, unchanged: nothing wrote to it and
// nothing took its name.
void CheckUnchanged(const LockedFile& target) {
    if (IdentityByName(target.realPath()) != target.identity()) FailChangedByAnother(target.realPath());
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

}  // namespace

void LoadBytes(const std::string& path) {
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
            ShowMessage(kDeleteFailedMessage);
            throw ProgramEnd{ExitStatus::Failed};
        }
        FailOnFile(MessageId::FileReadAttributes, path, GetLastError());
    }
    LockedFile target = LockTarget(path);
    // So is a save another program holds open without delete sharing (the
    // game, say).
    if (const FileHandle probe = OpenShared(target.realPath(), DELETE);
        !probe.valid() && IsReplaceRefused(GetLastError())) {
        RefuseReplace(target);
    }
    NewFile replacement(SiblingPath(target.realPath(), kReplacementSuffix), target);
    replacement.Write(bKey.data(), bKey.size());
    replacement.Finish();
    // The old file leaves the save's name in the same step as the new one
    // takes it, under a name of its own, so whatever was there is kept.
    const std::string backupPath = SiblingPath(target.realPath(), kBackupSuffix);
    const std::string oldPath = SiblingPath(backupPath, kReplacementSuffix);
    // A run killed just after its replace left the save it replaced there:
    // it becomes the backup, as that run would have made it.
    if (!MoveFileExA(oldPath.c_str(), backupPath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) &&
        GetLastError() != ERROR_FILE_NOT_FOUND) {
        ClearLeftover(oldPath, target);
    }
    // As late as can be: a save the game wrote meanwhile is never replaced.
    CheckUnchanged(target);
    if (!replacement.StillUnder(replacement.path())) FailChangedByAnother(replacement.path());
    if (!ReplaceFileA(target.realPath().c_str(), replacement.path().c_str(), oldPath.c_str(), 0, nullptr, nullptr)) {
        const DWORD code = GetLastError();
        if (IsReplaceRefused(code)) RefuseReplace(target);
        FailOnFile(MessageId::FileReplace, target.realPath(), code);
    }
    replacement.Placed();
    // What left the save's name must be the file loaded. If the game saved in
    // that very instant, its save goes back, and the run says so.
    FileIdentity replaced = IdentityByName(oldPath);
    FileIdentity expected = target.identity();
    expected.change = replaced.change;  // the rename itself moves it
    if (replaced != expected) {
        if (!MoveFileExA(oldPath.c_str(), target.realPath().c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            FailOnFile(MessageId::FileReplace, target.realPath(), GetLastError());
        }
        FailChangedByAnother(target.realPath());
    }
    // The old bytes, checked to be the ones loaded, become the backup; or go.
    if (backup == BackupPolicy::KeepOldBytes) {
        if (!MoveFileExA(oldPath.c_str(), backupPath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            // No backup, no change: the old file goes back in place.
            const DWORD code = GetLastError();
            MoveFileExA(oldPath.c_str(), target.realPath().c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
            FailOnFile(MessageId::FileKeepBackup, backupPath, code);
        }
    } else if (!DeleteFileA(oldPath.c_str())) {
        FailOnFile(MessageId::FileReplace, oldPath, GetLastError());
    }
    // Never "finished" over a save that is not the one just written.
    if (!replacement.StillUnder(target.realPath())) FailChangedByAnother(target.realPath());
}
