// The Windows services the core calls, as this Linux backend provides them.
// Only the functions the core calls are declared (a test holds the header to
// that), with the types and values they take; names, values and signatures
// follow the documented Win32 API so the core compiles unchanged on both
// backends.
#pragma once

#include "error_table.h"

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using LONGLONG = std::int64_t;
using BOOL = int;
using BOOLEAN = BYTE;
using UINT = unsigned int;
using CHAR = char;
using WCHAR = char16_t;  // Windows' 16-bit wide character, not Linux's 32-bit wchar_t
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using LPVOID = void*;
using LPCVOID = const void*;
using LSTATUS = LONG;
using REGSAM = DWORD;
using HANDLE = void*;
using LPARAM = std::intptr_t;

// Each handle type points to its own struct that is only declared here, so the compiler refuses an
// HWND where an HKEY is wanted; HANDLE is a plain void pointer and gets no such check.
struct HWND__;
using HWND = HWND__*;
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
struct HMENU__;
using HMENU = HMENU__*;

// Has just the 64-bit member, so callers read and set the value whole rather than as two halves.
union LARGE_INTEGER {
    LONGLONG QuadPart;
};

struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

#define WINAPI
#define TRUE 1
#define FALSE 0
// The count includes the terminating null, so a buffer of this size holds at most 259 bytes of
// text.
#define MAX_PATH 260

// Result codes the backend reports, as Windows numbers them.
#define KOLVETX_DECLARE_ERROR(name, number, ...) constexpr DWORD name = number;
// Each table row becomes one constant: the ERROR_DISK_FULL row turns into a DWORD equal to 112.
// The description and errno names fall into the ignored variadic part, so this header needs no
// errno include.
KOLVETX_ERROR_TABLE(KOLVETX_DECLARE_ERROR)
#undef KOLVETX_DECLARE_ERROR

DWORD WINAPI GetLastError();

// Text conversion. On this backend the ANSI code page is the locale's, UTF-8.
constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;
// textBytes counts bytes and wideChars counts 16-bit units, and the two differ outside ASCII: a
// character above U+FFFF is four bytes of UTF-8 but two units.
int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int textBytes, LPWSTR wide,
                               int wideChars);
int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideChars, LPSTR text,
                               int textBytes, LPCSTR defaultChar, BOOL* usedDefaultChar);

constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x200;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x1000;
DWORD WINAPI FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer,
                            DWORD size, void* arguments);

// The user's UI language: this backend reads it from the locale variables.
using LANGID = WORD;
constexpr WORD LANG_JAPANESE = 0x11;
// The low ten bits hold the primary language and the upper six the regional variant: 0x0411 &
// 0x3FF gives 0x11, which is LANG_JAPANESE.
constexpr WORD PRIMARYLANGID(LANGID language) { return language & 0x3FF; }
LANGID WINAPI GetUserDefaultUILanguage();

// Files.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)))
// The access values are separate bits meant to be combined: read and write together are
// 0xC0000000, which fits because DWORD is unsigned.
constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD DELETE = 0x00010000;
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;
// The dispositions are plain numbers, not bits, so one is passed at a time and compared with ==.
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_ATTRIBUTE_DEVICE = 0x40;
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
constexpr DWORD FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000;
// Every bit is set, so compare with this value before testing a single attribute; otherwise a
// failed look-up would pass for a directory, since FILE_ATTRIBUTE_DIRECTORY is set in it too.
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;
constexpr DWORD FILE_BEGIN = 0;
// This and VOLUME_NAME_DOS are both zero: combining them yields 0, and testing for either with &
// can never succeed.
constexpr DWORD FILE_NAME_NORMALIZED = 0x0;
constexpr DWORD VOLUME_NAME_DOS = 0x0;

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

// The size is split in two halves: 5 GiB is 5368709120 bytes, so nFileSizeHigh is 1 and
// nFileSizeLow is 1073741824. Searches on this backend fill in the attributes, the size and
// cFileName, and leave the times and the alternate name zero.
struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    // The search copies at most 259 bytes into a zeroed record, so the last byte stays null even
    // when a name is cut.
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAA = WIN32_FIND_DATAA*;

// The volume serial number and the two index halves together identify a file, so two paths can be
// compared by what they lead to rather than by spelling.
struct BY_HANDLE_FILE_INFORMATION {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD dwVolumeSerialNumber;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD nNumberOfLinks;
    DWORD nFileIndexHigh;
    DWORD nFileIndexLow;
};
using LPBY_HANDLE_FILE_INFORMATION = BY_HANDLE_FILE_INFORMATION*;

// The class tells the call which struct the untyped information pointer leads to, so it must match
// the struct passed: FileBasicInfo goes with FILE_BASIC_INFO, FileDispositionInfo with
// FILE_DISPOSITION_INFO.
enum FILE_INFO_BY_HANDLE_CLASS { FileBasicInfo = 0, FileDispositionInfo = 4 };
struct FILE_BASIC_INFO {
    LARGE_INTEGER CreationTime;
    LARGE_INTEGER LastAccessTime;
    LARGE_INTEGER LastWriteTime;
    LARGE_INTEGER ChangeTime;
    DWORD FileAttributes;
};

// Set on a handle opened with DELETE access, it removes the file the handle holds.
struct FILE_DISPOSITION_INFO {
    // A one-byte BOOLEAN, not the int-sized BOOL, which makes the whole struct one byte; pass
    // sizeof the struct as the size.
    BOOLEAN DeleteFile;
};

// Failure is INVALID_HANDLE_VALUE, not null, so a plain null test would miss it.
HANDLE WINAPI CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                          DWORD disposition, DWORD flags, HANDLE templateFile);
BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, void* overlapped);
BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, void* overlapped);
BOOL WINAPI SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD method);
BOOL WINAPI GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information);
BOOL WINAPI GetFileInformationByHandleEx(HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass, LPVOID information,
                                         DWORD size);
BOOL WINAPI SetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass, LPVOID information,
                                       DWORD size);
DWORD WINAPI GetFinalPathNameByHandleA(HANDLE file, LPSTR path, DWORD size, DWORD flags);

// Named mutexes, shared by every account on the machine.
DWORD WINAPI GetCurrentProcessId();
// By the Win32 contract the caller sets dwLength to the size of the struct before the call: two
// DWORDs and seven 64-bit counts, 64 bytes.
struct MEMORYSTATUSEX {
    DWORD dwLength;
    DWORD dwMemoryLoad;
    std::uint64_t ullTotalPhys;
    std::uint64_t ullAvailPhys;
    std::uint64_t ullTotalPageFile;
    std::uint64_t ullAvailPageFile;
    std::uint64_t ullTotalVirtual;
    std::uint64_t ullAvailVirtual;
    std::uint64_t ullAvailExtendedVirtual;
};
BOOL WINAPI GlobalMemoryStatusEx(MEMORYSTATUSEX* status);
BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL WINAPI FlushFileBuffers(HANDLE file);
BOOL WINAPI CloseHandle(HANDLE handle);
BOOL WINAPI DeleteFileA(LPCSTR path);
BOOL WINAPI MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags);
DWORD WINAPI GetFileAttributesA(LPCSTR path);
// Reads all matches at once and returns the first, so later calls walk a snapshot that does not
// notice files added since. found must not be null. The returned handle owns the list until
// FindClose deletes it.
HANDLE WINAPI FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA found);
// Fails with ERROR_NO_MORE_FILES once the snapshot is used up, which is how a loop tells the
// normal end from an error such as ERROR_INVALID_HANDLE.
BOOL WINAPI FindNextFileA(HANDLE search, LPWIN32_FIND_DATAA found);
BOOL WINAPI FindClose(HANDLE search);
DWORD WINAPI GetCurrentDirectoryA(DWORD size, LPSTR buffer);

// Registry.
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u)))
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
// Contains the KEY_QUERY_VALUE bit but not KEY_SET_VALUE; KEY_ALL_ACCESS contains both. Neither
// includes a KEY_WOW64 view bit, so a view has to be added with |.
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_OPTION_VOLATILE = 1;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// The registry calls return the result code itself instead of a BOOL. ERROR_SUCCESS is 0, so
// compare with it: used as a condition, a success reads as false.
LSTATUS WINAPI RegOpenKeyExA(HKEY root, LPCSTR subKey, DWORD options, REGSAM access, PHKEY key);
LSTATUS WINAPI RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                LPDWORD dataSize);
LSTATUS WINAPI RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                LPDWORD dataSize);
LSTATUS WINAPI RegCloseKey(HKEY key);
LSTATUS WINAPI RegCreateKeyExA(HKEY root, LPCSTR subKey, DWORD reserved, LPSTR className, DWORD options,
                               REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY key, LPDWORD disposition);
LSTATUS WINAPI RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                              DWORD dataSize);

// Windows and message boxes.
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_ICONERROR = 0x10;
constexpr int IDOK = 1;
constexpr DWORD WS_OVERLAPPEDWINDOW = 0x00CF0000;
// 0x80000000 does not fit a positive int, so the cast turns it into the lowest int, -2147483648.
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);

HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName);
HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                            int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
BOOL WINAPI DestroyWindow(HWND window);
int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// The open-file dialog.
constexpr DWORD OFN_HIDEREADONLY = 0x4;
constexpr DWORD OFN_PATHMUSTEXIST = 0x800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x1000;
constexpr DWORD OFN_EXPLORER = 0x80000;
constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;
constexpr DWORD CDERR_DIALOGFAILURE = 0xFFFF;

using LPOFNHOOKPROC = void*;
// By the Win32 contract lpstrFile is the caller's buffer of nMaxFile bytes, and the two WORD
// offsets index into the chosen path: in C:\saves\a.sav the name starts at 9 and the extension at
// 11.
struct OPENFILENAMEA {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCSTR lpstrFilter;
    LPSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;
    LPSTR lpstrFile;
    DWORD nMaxFile;
    LPSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCSTR lpstrInitialDir;
    LPCSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCSTR lpstrDefExt;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    LPCSTR lpTemplateName;
};
using LPOPENFILENAMEA = OPENFILENAMEA*;

// The version-4.0 record, without the fields Windows 2000 appended.
#define OPENFILENAME_SIZE_VERSION_400A sizeof(OPENFILENAMEA)

// FALSE covers both a cancelled dialog and a failed one; under the Win32 contract
// CommDlgExtendedError tells them apart, giving 0 for a cancel.
BOOL WINAPI GetOpenFileNameA(LPOPENFILENAMEA record);
DWORD WINAPI CommDlgExtendedError();

// This backend serves a 32-bit program's view of the registry by default,
// as the game sees it; the flag is accepted as Windows accepts it.
inline constexpr REGSAM kThirtyTwoBitRegistryView = 0;

// Whose a file is: only the owner or the group, and only its name, are asked for.
using PSID = void*;
using PSECURITY_DESCRIPTOR = void*;
using HLOCAL = void*;
enum SE_OBJECT_TYPE { SE_FILE_OBJECT = 1 };
enum SID_NAME_USE { SidTypeUser = 1 };
using PSID_NAME_USE = SID_NAME_USE*;
constexpr DWORD OWNER_SECURITY_INFORMATION = 0x1;
constexpr DWORD GROUP_SECURITY_INFORMATION = 0x2;
// By the Win32 contract owner and group point into the descriptor, so use them before LocalFree
// releases it. The result is an error code, not a BOOL.
DWORD WINAPI GetSecurityInfo(HANDLE handle, SE_OBJECT_TYPE type, DWORD what, PSID* owner, PSID* group,
                             void** dacl, void** sacl, PSECURITY_DESCRIPTOR* descriptor);
BOOL WINAPI LookupAccountSidA(LPCSTR system, PSID sid, LPSTR name, LPDWORD nameSize, LPSTR domain,
                              LPDWORD domainSize, PSID_NAME_USE use);
HLOCAL WINAPI LocalFree(HLOCAL memory);
