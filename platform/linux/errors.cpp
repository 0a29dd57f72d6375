#include "backend.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace {

thread_local DWORD lastError = ERROR_SUCCESS;

struct Row {
    DWORD code;
    const char* description;
    int errors[4];  // the errno values that become it; 0 ends the list
};

#define KOLVETX_ERROR_ROW(name, number, description, ...) {number, description, {__VA_ARGS__}},
constexpr Row kRows[] = {KOLVETX_ERROR_TABLE(KOLVETX_ERROR_ROW)};
#undef KOLVETX_ERROR_ROW

// Windows leaves codes with bit 29 set to applications: an errno with no row
// travels in one of those, so its own number and name still reach the message.
constexpr DWORD kUnmappedErrno = 0x20000000;
// The same, for an errno met while the new file was given the old one's
// permission bits or extended attributes, so the message names that step.
constexpr DWORD kModeNotCopied = 0x20010000;
constexpr DWORD kAttributesNotCopied = 0x20020000;

std::string LinuxErrorText(int error) {
    const char* name = strerrorname_np(error);
    return std::string("Linux error ") + std::to_string(error) + " (" + (name != nullptr ? name : "?") +
           "): " + strerror(error) + ".";
}

}  // namespace

DWORD WINAPI GetLastError() { return lastError; }
void WINAPI SetLastError(DWORD code) { lastError = code; }

DWORD TranslateErrno(int error) {
    for (const Row& row : kRows) {
        for (const int mapped : row.errors) {
            if (mapped != 0 && mapped == error) return row.code;
        }
    }
    return kUnmappedErrno | static_cast<DWORD>(error);
}

BOOL FailWithErrno(int error) { return FailWith(TranslateErrno(error)); }

DWORD OwnershipCopyError(OwnershipStep step, int error) {
    const auto number = static_cast<DWORD>(error) & 0xFFFFu;
    switch (step) {
        case OwnershipStep::Mode:
            return kModeNotCopied | number;
        case OwnershipStep::Attributes:
            return kAttributesNotCopied | number;
        case OwnershipStep::Owner:
            break;
    }
    return TranslateErrno(error);
}

BOOL FailWith(DWORD code) {
    SetLastError(code);
    return FALSE;
}

std::string SystemErrorDescription(DWORD code) {
    for (const Row& row : kRows) {
        if (row.code == code) return row.description;
    }
    const int error = static_cast<int>(code & 0xFFFFu);
    switch (code & ~0xFFFFu) {
        case kUnmappedErrno:
            return LinuxErrorText(error);
        case kModeNotCopied:
            return "The new file could not be given the old file's permissions: " + LinuxErrorText(error);
        case kAttributesNotCopied:
            return "The old file's extended attributes (its ACL among them) could not be copied to the new "
                   "file: " +
                   LinuxErrorText(error);
        default:
            break;
    }
    return {};
}

DWORD WINAPI FormatMessageW(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPWSTR buffer, DWORD size, void*) {
    if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || buffer == nullptr || size == 0) {
        return FailWith(ERROR_INVALID_PARAMETER);
    }
    const std::string text = SystemErrorDescription(messageId);
    if (text.empty() || text.size() + 1 > size) return FailWith(ERROR_INVALID_PARAMETER);
    // The descriptions are ASCII, so each byte is one UTF-16 unit.
    DWORD length = 0;
    for (const char c : text) buffer[length++] = static_cast<WCHAR>(c);
    buffer[length] = 0;
    return length;
}
