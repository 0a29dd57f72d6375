#include "mComm.h"

#include "FileFailure.h"
#include "MessageBox.h"
#include "ProgramEnd.h"
#include "TextCodec.h"
#include "Win32Handles.h"

SaveBuffer bKey;

namespace {

constexpr std::string_view kReplacementSuffix = ".kolvetx-new";
constexpr std::string_view kBackupSuffix = ".bak";

std::string SiblingPath(const std::string& path, std::string_view suffix) {
    return path + std::string(suffix);
}

// Always a new file: a name that is already there (a link to another file,
// say) is never opened and written through.
FileHandle CreateNewFile(const std::string& path) {
    FileHandle file(
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) FailOnFile("Cannot create", path, GetLastError());
    return file;
}

void WriteAll(const FileHandle& file, const std::string& path, const BYTE* bytes, DWORD length) {
    for (DWORD done = 0; done < length;) {
        DWORD written = 0;
        if (!WriteFile(file.get(), bytes + done, length - done, &written, nullptr)) {
            FailOnFile("Cannot write", path, GetLastError());
        }
        if (written == 0) FailOnFile("Cannot write", path, ERROR_WRITE_FAULT);
        done += written;
    }
}

void FlushAndClose(FileHandle& file, const std::string& path) {
    if (!FlushFileBuffers(file.get())) FailOnFile("Cannot flush", path, GetLastError());
    if (!file.close()) FailOnFile("Cannot close", path, GetLastError());
}

void SetPosition(const FileHandle& file, const std::string& path, std::uint64_t offset) {
    LARGE_INTEGER position{};
    position.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(file.get(), position, nullptr, FILE_BEGIN)) {
        FailOnFile("Cannot write", path, GetLastError());
    }
}

// A new file holding a copy of another, open for writing. The system copies
// it (inside the kernel where it can), so a large file never passes through
// this program.
FileHandle CopyToNewFile(const std::string& from, const std::string& to) {
    if (!CopyFileA(from.c_str(), to.c_str(), TRUE)) {
        FailOnFile("Cannot copy \"" + AnsiToUtf8(from) + "\" to", to, GetLastError());
    }
    FileHandle copy(
        CreateFileA(to.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!copy.valid()) FailOnFile("Cannot open", to, GetLastError());
    return copy;
}

// The file bKey was loaded from, copied, then the pieces bKey holds in
// memory written over the copy.
void WriteBufferAs(const std::string& path) {
    if (bKey.sourcePath().empty()) {
        FileHandle empty = CreateNewFile(path);
        FlushAndClose(empty, path);
        return;
    }
    FileHandle file = [&] {
        // Held open meanwhile, so on Windows nothing else can write to it.
        const FileHandle source = bKey.OpenSource();
        FileHandle copy = CopyToNewFile(bKey.sourcePath(), path);
        // The copy is of the file as it was loaded, not of one changed meanwhile.
        bKey.OpenSource();
        return copy;
    }();
    bKey.ForEachPieceInMemory([&](std::uint64_t offset, const BYTE* bytes, DWORD length) {
        SetPosition(file, path, offset);
        WriteAll(file, path, bytes, length);
    });
    FlushAndClose(file, path);
}

// A file written beside its final name: one left over from a run that was
// cut short is cleared first, and a half-written one is removed on the way
// out unless the write got through.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path) : path_(std::move(path)) { DeleteFileA(path_.c_str()); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (!kept_) DeleteFileA(path_.c_str());
    }
    const std::string& path() const { return path_; }
    void keep() { kept_ = true; }

private:
    std::string path_;
    bool kept_ = false;
};

bool IsReplaceRefused(DWORD code) { return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION; }

[[noreturn]] void RefuseReplace() {
    ShowMessage(kDeleteFailedMessage);
    throw ProgramEnd{ExitStatus::Failed};
}

// The old bytes already lie on disk: a second name for them costs nothing.
// The backup is complete under its own name before the save is touched.
void KeepBackup(const std::string& path) {
    const std::string backupPath = SiblingPath(path, kBackupSuffix);
    TemporaryFile pending(SiblingPath(backupPath, kReplacementSuffix));
    // Where hard links are not to be had (FAT, some network shares) the old
    // bytes are copied instead.
    if (!CreateHardLinkA(pending.path().c_str(), path.c_str(), nullptr)) {
        FileHandle copy = CopyToNewFile(path, pending.path());
        FlushAndClose(copy, pending.path());
    }
    if (!MoveFileExA(pending.path().c_str(), backupPath.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        FailOnFile("Cannot keep the backup", backupPath, GetLastError());
    }
    pending.keep();
}

}  // namespace

void LoadBytes(const std::string& path) {
    const FileHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) FailOnFile("Cannot open", path, GetLastError());
    bKey = SaveBuffer::OverFile(path, file);
}

void SaveBytes(const std::string& path, BackupPolicy backup) {
    // A read-only save is refused before anything is written beside it.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        RefuseReplace();
    }
    // So is a save another program holds open without delete sharing (the
    // game, say): the backup's hard link could not be renamed or removed then.
    if (FileHandle probe(CreateFileA(path.c_str(), DELETE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        !probe.valid() && IsReplaceRefused(GetLastError())) {
        RefuseReplace();
    }
    TemporaryFile replacement(SiblingPath(path, kReplacementSuffix));
    WriteBufferAs(replacement.path());
    if (backup == BackupPolicy::KeepOldBytes) KeepBackup(path);
    if (!MoveFileExA(replacement.path().c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD code = GetLastError();
        if (IsReplaceRefused(code)) RefuseReplace();
        FailOnFile("Cannot replace", path, code);
    }
    replacement.keep();
}
