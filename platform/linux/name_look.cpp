// What a name leads to, told on Linux by the file's own calls: there a look
// through an open blocks no other program's rename.
#include "NameLook.h"
#include "errors.h"

// fstat is as quick as it gets.
BOOL ReadOpenFileFactsQuickly(HANDLE, NameFacts&) { return FALSE; }

// Linux tells a file's identity by its own calls; a look through an open
// blocks nothing there.
NameLook LookAtName(LPCSTR path, NameFacts& facts) {
    facts = {};
    const HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return NameLook::NotOpened;
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO basic{};
    const bool read = GetFileInformationByHandle(file, &info) &&
                      GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic);
    const DWORD code = GetLastError();
    CloseHandle(file);
    if (!read) {
        SetLastError(code);
        return NameLook::NotRead;
    }
    facts = {info.dwVolumeSerialNumber,
             info.dwFileAttributes,
             (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
             (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
             basic.CreationTime.QuadPart,
             (std::int64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime,
             basic.ChangeTime.QuadPart};
    return NameLook::Found;
}

BOOL AttributesOfModel(LPCSTR, DWORD&) { return FALSE; }
