// ReplaceFile moves the old file away and the new one in as two steps (Wine
// does so), leaving a moment with no save at all. A second name for the old
// file first, then one rename over the save, never does. Where a volume has
// no hard links (FAT, exFAT), a rename over the save would take a write the
// game made after the last comparison with it, so the caller is told
// (kNoSecondName) and moves the old file away before it compares.
#include "NameSwap.h"

#include "Win32Handles.h"

#include <string>
#include <string_view>

namespace {

// Wine answers a Linux file system without links (vfat) with access denied;
// where the folder itself refuses, the rename is refused just the same.
bool NoHardLinks(DWORD code) {
    return code == ERROR_INVALID_FUNCTION || code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_PARAMETER ||
           code == ERROR_ACCESS_DENIED;
}

// What ReplaceFile keeps of the old file that a new file does not bring.
void KeepCreationTime(LPCSTR from, LPCSTR to) {
    constexpr DWORD kAnySharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const FileHandle source(CreateFileA(from, FILE_READ_ATTRIBUTES, kAnySharing, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    FILETIME created{};
    if (!source.valid() || !GetFileTime(source.get(), &created, nullptr, nullptr)) return;
    const FileHandle target(CreateFileA(to, FILE_WRITE_ATTRIBUTES, kAnySharing, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (target.valid()) SetFileTime(target.get(), &created, nullptr, nullptr);
}

}  // namespace

BOOL ReplaceKeepingOld(LPCSTR replaced, LPCSTR replacement, LPCSTR kept) {
    // Before the link: between the link and the rename a save the game
    // makes would be replaced, so nothing else happens in that gap.
    KeepCreationTime(replaced, replacement);
    // Wine will not rename over a file another program holds open, whatever
    // it shares, and would keep the second name made for it until that
    // program lets go: a program holding it to read or write is seen first,
    // through an open that shares only deletion.
    {
        const FileHandle probe(CreateFileA(replaced, DELETE, FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!probe.valid() && GetLastError() == ERROR_SHARING_VIOLATION) return FALSE;
    }
    if (!CreateHardLinkA(kept, replaced, nullptr)) {
        if (NoHardLinks(GetLastError())) SetLastError(kNoSecondName);
        return FALSE;
    }
    if (MoveFileExA(replacement, replaced, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return TRUE;
    const DWORD code = GetLastError();
    // Nothing moved: the second name goes, and with it any trace of the try.
    DeleteFileA(kept);
    SetLastError(code);
    return FALSE;
}

// NTFS makes no clone of a whole file (ReFS's block cloning is not offered here).
BOOL CloneFileData(HANDLE, HANDLE) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

// A folder opened for its entries alone, as backup semantics let a folder be.
BOOL FlushFolderOf(LPCSTR path) {
    const std::string_view whole(path);
    const auto separator = whole.find_last_of("\\/");
    const std::string folder(separator == std::string_view::npos ? std::string_view(".")
                                                                 : whole.substr(0, separator + 1));
    const FileHandle opened(CreateFileA(folder.c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return opened.valid() && FlushFileBuffers(opened.get());
}
