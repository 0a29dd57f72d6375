#include "errors.h"

#include <cerrno>
#include <utility>

namespace {

constexpr DWORD ERROR_NOT_SAME_DEVICE = 17;

thread_local DWORD lastError = ERROR_SUCCESS;

struct ErrnoMapping {
    int error;
    DWORD code;
};

// Closest Windows meaning of each errno the backend can meet.
constexpr ErrnoMapping kErrnoTable[] = {
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EROFS, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED},
    {ETXTBSY, ERROR_SHARING_VIOLATION},
    {EBUSY, ERROR_BUSY},
    {EEXIST, ERROR_ALREADY_EXISTS},
    {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
    {ENOSPC, ERROR_DISK_FULL},
    {EDQUOT, ERROR_DISK_FULL},
    {EFBIG, ERROR_FILE_TOO_LARGE},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {ELOOP, ERROR_CANT_RESOLVE_FILENAME},
    {EXDEV, ERROR_NOT_SAME_DEVICE},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {EBADF, ERROR_INVALID_HANDLE},
    {EIO, ERROR_IO_DEVICE},
    {ENXIO, ERROR_DEV_NOT_EXIST},
    {ENODEV, ERROR_DEV_NOT_EXIST},
    {ENOMEDIUM, ERROR_NOT_READY},
    {EHOSTDOWN, ERROR_BAD_NETPATH},
    {ENOTSUP, ERROR_NOT_SUPPORTED},
};

struct Description {
    DWORD code;
    const char* text;
};

constexpr Description kDescriptions[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_FILE_NOT_FOUND, "The file cannot be found."},
    {ERROR_PATH_NOT_FOUND, "The path cannot be found."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "There is not enough memory for this operation."},
    {ERROR_INVALID_DATA, "The data is invalid."},
    {ERROR_NO_MORE_FILES, "There are no more files."},
    {ERROR_NOT_READY, "The device is not ready."},
    {ERROR_NOT_SAME_DEVICE, "The file cannot be moved to a different disk drive."},
    {ERROR_WRITE_FAULT, "The device cannot be written to."},
    {ERROR_READ_FAULT, "The device cannot be read from."},
    {ERROR_SHARING_VIOLATION, "The file is in use by another process."},
    {ERROR_HANDLE_EOF, "The end of the file was reached early."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_BAD_NETPATH, "The network path was not found."},
    {ERROR_DEV_NOT_EXIST, "The device does not exist."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed is too small."},
    {ERROR_INVALID_NAME, "The file name, folder name or volume label syntax is incorrect."},
    {ERROR_DIR_NOT_EMPTY, "The folder is not empty."},
    {ERROR_BAD_PATHNAME, "The path is not valid."},
    {ERROR_BUSY, "The resource is in use."},
    {ERROR_ALREADY_EXISTS, "The file already exists."},
    {ERROR_FILENAME_EXCED_RANGE, "The file name or path is too long."},
    {ERROR_FILE_TOO_LARGE, "The file is larger than this system allows."},
    {ERROR_MORE_DATA, "More data is available."},
    {ERROR_DIRECTORY, "The name is not a folder."},
    {ERROR_IO_DEVICE, "An input/output error occurred on the device."},
    {ERROR_BADDB, "The registry file is corrupt."},
    {ERROR_CANTWRITE, "The registry cannot be written."},
    {ERROR_CANT_RESOLVE_FILENAME, "The name cannot be resolved: too many symbolic links."},
    {ERROR_NOT_OWNER, "Attempt to release mutex not owned by caller."},
    {ERROR_UNABLE_TO_REMOVE_REPLACED, "The file to be replaced could not be removed."},
    {ERROR_UNABLE_TO_MOVE_REPLACEMENT, "The replacement file could not be renamed."},
    {ERROR_INVALID_OWNER, "This account cannot make the new file belong to the old file's owner."},
};

}  // namespace

DWORD WINAPI GetLastError() { return lastError; }
void WINAPI SetLastError(DWORD code) { lastError = code; }

DWORD TranslateErrno(int error) {
    for (const auto& [unixError, code] : kErrnoTable) {
        if (unixError == error) return code;
    }
    return ERROR_IO_DEVICE;
}

BOOL FailWithErrno(int error) { return FailWith(TranslateErrno(error)); }

BOOL FailWith(DWORD code) {
    SetLastError(code);
    return FALSE;
}

std::string SystemErrorDescription(DWORD code) {
    for (const auto& [known, text] : kDescriptions) {
        if (known == code) return text;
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
