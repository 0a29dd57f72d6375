// A name is looked at through its folder's listing, restricted to that one
// name: the folder is opened, never the file. Wine refuses a rename over a
// file while any handle to it is open, even one with no access and every
// sharing, so each look through an open was an instant in which the game's
// own save failed. Where the listing cannot answer for sure (a folder that
// may be passed but not listed, a link, a name no listing matches as an open
// would), the name is opened as before.
#include "NameLook.h"

#include "Win32Handles.h"
#include "name_look.h"

#include <winternl.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace {

constexpr DWORD kAnySharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr NTSTATUS kNoSuchFile = static_cast<NTSTATUS>(0xC000000F);
constexpr NTSTATUS kNoMoreFiles = static_cast<NTSTATUS>(0x80000006);

std::int64_t Steps(const FILETIME& time) {
    return static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
}

std::string FolderOf(const std::string& path) {
    const auto separator = path.find_last_of("\\/");
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

// Each folder's volume serial number, asked once: Wine asks another process
// for it, half a millisecond each time, while the file looked at may be open.
// A folder keeps its volume for the few seconds a run lasts.
std::mutex volumesGuard;
std::map<std::string, DWORD> volumes;

std::optional<DWORD> KnownVolume(const std::string& folder) {
    const std::lock_guard<std::mutex> guard(volumesGuard);
    const auto known = volumes.find(folder);
    if (known == volumes.end()) return std::nullopt;
    return known->second;
}

void KnowVolume(const std::string& folder, DWORD serial) {
    const std::lock_guard<std::mutex> guard(volumesGuard);
    volumes[folder] = serial;
}

std::optional<DWORD> FolderVolume(HANDLE folderHandle, const std::string& folder) {
    if (const auto known = KnownVolume(folder)) return known;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(folderHandle, &info)) return std::nullopt;
    KnowVolume(folder, info.dwVolumeSerialNumber);
    return info.dwVolumeSerialNumber;
}

bool ReadAll(HANDLE file, NameFacts& facts) {
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandle(file, &info) ||
        !GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
        return false;
    }
    facts = {info.dwVolumeSerialNumber,
             info.dwFileAttributes,
             (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
             (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
             basic.CreationTime.QuadPart,
             Steps(info.ftLastWriteTime),
             basic.ChangeTime.QuadPart};
    return true;
}

NameLook ByOpening(LPCSTR path, NameFacts& facts) {
    const FileHandle file(
        CreateFileA(path, 0, kAnySharing, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid()) return NameLook::NotOpened;
    return ReadOpenFileFactsQuickly(file.get(), facts) || ReadAll(file.get(), facts) ? NameLook::Found
                                                                                     : NameLook::NotRead;
}

using QueryDirectory = NTSTATUS(NTAPI*)(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG,
                                        FILE_INFORMATION_CLASS, BOOLEAN, PUNICODE_STRING, BOOLEAN);

QueryDirectory DirectoryQuery() {
    static const auto query = reinterpret_cast<QueryDirectory>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryDirectoryFile")));
    return query;
}

// What the listing tells: Found, NotOpened (nothing by that name), or
// nothing at all when only an open can tell.
std::optional<NameLook> ByListing(LPCSTR path, NameFacts& facts) {
    const QueryDirectory query = DirectoryQuery();
    if (query == nullptr) return std::nullopt;
    // The name as an open would read it: relative parts, '/', and the dots
    // and spaces Win32 drops from a name's end. No file is touched.
    char full[MAX_PATH];
    const DWORD length = GetFullPathNameA(path, MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH) return std::nullopt;
    const std::string whole(full, length);
    const auto separator = whole.find_last_of('\\');
    if (separator == std::string::npos || separator + 1 == whole.size()) return std::nullopt;
    const std::string folder = whole.substr(0, separator + 1);
    const std::string name = whole.substr(separator + 1);
    // A listing takes these as wildcards; an open takes them for no name.
    if (name.find_first_of("*?<>\"") != std::string::npos) return std::nullopt;
    wchar_t wide[MAX_PATH];
    const int wideLength = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.data(),
                                               static_cast<int>(name.size()), wide, MAX_PATH);
    if (wideLength <= 0) return std::nullopt;

    const FileHandle listed(CreateFileA(folder.c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE, kAnySharing,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!listed.valid()) {
        // Nothing is below a folder that is not there; any other refusal
        // (a folder one may pass but not list) is the open's to answer.
        if (GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_PATH_NOT_FOUND)
            return std::nullopt;
        SetLastError(ERROR_PATH_NOT_FOUND);
        return NameLook::NotOpened;
    }
    UNICODE_STRING mask{static_cast<USHORT>(wideLength * sizeof(wchar_t)),
                        static_cast<USHORT>(wideLength * sizeof(wchar_t)), wide};
    alignas(8) unsigned char entry[sizeof(FILE_ID_BOTH_DIR_INFO) + MAX_PATH * sizeof(wchar_t)];
    IO_STATUS_BLOCK status{};
    const NTSTATUS answer = query(
        listed.get(), nullptr, nullptr, nullptr, &status, entry, sizeof entry,
        static_cast<FILE_INFORMATION_CLASS>(37 /* FileIdBothDirectoryInformation */), TRUE, &mask, TRUE);
    if (answer == kNoSuchFile || answer == kNoMoreFiles) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return NameLook::NotOpened;
    }
    if (answer != 0) return std::nullopt;
    const auto& found = *reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(entry);
    // A folder is no file an open without backup semantics reaches, and a
    // link's own facts are the open's to tell as before.
    if ((found.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
        return std::nullopt;
    const std::optional<DWORD> volume = FolderVolume(listed.get(), folder);
    if (!volume) return std::nullopt;
    facts = {*volume,
             found.FileAttributes,
             static_cast<std::uint64_t>(found.FileId.QuadPart),
             static_cast<std::uint64_t>(found.EndOfFile.QuadPart),
             found.CreationTime.QuadPart,
             found.LastWriteTime.QuadPart,
             found.ChangeTime.QuadPart};
    return NameLook::Found;
}

using QueryInformation = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS);

}  // namespace

bool VolumeOfFolderOf(const char* path, DWORD& serial) {
    const std::string folder = FolderOf(path);
    if (folder.empty()) return false;
    if (const auto known = KnownVolume(folder)) {
        serial = *known;
        return true;
    }
    const FileHandle opened(CreateFileA(folder.c_str(), FILE_READ_ATTRIBUTES, kAnySharing, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!opened.valid()) return false;
    const std::optional<DWORD> volume = FolderVolume(opened.get(), folder);
    if (volume) serial = *volume;
    return volume.has_value();
}

BOOL ReadOpenFileFactsQuickly(HANDLE file, NameFacts& facts) {
    char where[MAX_PATH];
    const DWORD length = GetFinalPathNameByHandleA(file, where, MAX_PATH, FILE_NAME_NORMALIZED);
    if (length == 0 || length >= MAX_PATH) return FALSE;
    const std::string folder = FolderOf(where);
    if (folder.empty()) return FALSE;
    const std::optional<DWORD> volume = KnownVolume(folder);
    FILE_STANDARD_INFO standard{};
    FILE_BASIC_INFO basic{};
    std::uint64_t index = 0;
    if (!volume || !IndexOf(file, index) ||
        !GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) ||
        !GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
        // The first look in a folder asks for its volume, once.
        if (!ReadAll(file, facts)) return FALSE;
        KnowVolume(folder, facts.volume);
        return TRUE;
    }
    facts = {*volume,
             basic.FileAttributes,
             index,
             static_cast<std::uint64_t>(standard.EndOfFile.QuadPart),
             basic.CreationTime.QuadPart,
             basic.LastWriteTime.QuadPart,
             basic.ChangeTime.QuadPart};
    return TRUE;
}

bool IndexOf(HANDLE file, std::uint64_t& index) {
    static const auto query = reinterpret_cast<QueryInformation>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationFile")));
    LARGE_INTEGER internal{};  // FILE_INTERNAL_INFORMATION
    IO_STATUS_BLOCK status{};
    if (query == nullptr || query(file, &status, &internal, sizeof internal,
                                  static_cast<FILE_INFORMATION_CLASS>(6 /* FileInternalInformation */)) != 0)
        return false;
    index = static_cast<std::uint64_t>(internal.QuadPart);
    return true;
}

NameLook LookAtName(LPCSTR path, NameFacts& facts) {
    facts = {};
    if (const std::optional<NameLook> listed = ByListing(path, facts)) return *listed;
    facts = {};
    return ByOpening(path, facts);
}

BOOL AttributesOfModel(LPCSTR path, DWORD& attributes) {
    NameFacts facts;
    if (LookAtName(path, facts) != NameLook::Found) return FALSE;
    // What CreateFile takes for a new file, as a template would give it.
    constexpr DWORD kCopied = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    attributes = (facts.attributes & kCopied) != 0 ? facts.attributes & kCopied : FILE_ATTRIBUTE_NORMAL;
    return TRUE;
}
