// Every Windows result code this backend reports, in one table: its name and
// number, its description (FormatMessage's text), and the errno values that
// become it. win32api.h declares the names from it, errors.cpp translates
// and describes with it.
#pragma once

// X(name, number, description, errno...)
#define KOLVETX_ERROR_TABLE(X)                                                                            \
    X(ERROR_SUCCESS, 0, "The operation completed successfully.")                                          \
    X(ERROR_FILE_NOT_FOUND, 2, "The file cannot be found.", ENOENT)                                       \
    X(ERROR_PATH_NOT_FOUND, 3, "The path cannot be found.", ENOTDIR)                                      \
    X(ERROR_ACCESS_DENIED, 5, "Access is denied.", EACCES, EPERM, EROFS, EISDIR)                          \
    X(ERROR_INVALID_HANDLE, 6, "The handle is invalid.", EBADF)                                           \
    X(ERROR_NOT_ENOUGH_MEMORY, 8, "There is not enough memory for this operation.", ENOMEM)               \
    X(ERROR_NOT_SAME_DEVICE, 17, "The file cannot be moved to a different disk drive.", EXDEV)            \
    X(ERROR_NO_MORE_FILES, 18, "There are no more files.")                                                \
    X(ERROR_WRITE_PROTECT, 19, "The media is write protected.")                                           \
    X(ERROR_NOT_READY, 21, "The device is not ready.", ENOMEDIUM)                                         \
    X(ERROR_WRITE_FAULT, 29, "The device cannot be written to.")                                          \
    X(ERROR_SHARING_VIOLATION, 32, "The file is in use by another process.", ETXTBSY)                     \
    X(ERROR_NOT_SUPPORTED, 50, "The request is not supported.", ENOTSUP)                                  \
    X(ERROR_BAD_NETPATH, 53, "The network path was not found.", EHOSTDOWN)                                \
    X(ERROR_DEV_NOT_EXIST, 55, "The device does not exist.", ENXIO, ENODEV)                               \
    X(ERROR_FILE_EXISTS, 80, "The file exists.")                                                          \
    X(ERROR_INVALID_PARAMETER, 87, "The parameter is incorrect.", EINVAL)                                 \
    X(ERROR_DISK_FULL, 112, "There is not enough space on the disk.", ENOSPC, EDQUOT)                     \
    X(ERROR_INSUFFICIENT_BUFFER, 122, "The data area passed is too small.")                               \
    X(ERROR_INVALID_NAME, 123, "The file name, folder name or volume label syntax is incorrect.")         \
    X(ERROR_DIR_NOT_EMPTY, 145, "The folder is not empty.", ENOTEMPTY)                                    \
    X(ERROR_BAD_PATHNAME, 161, "The path is not valid.")                                                  \
    X(ERROR_BUSY, 170, "The resource is in use.", EBUSY)                                                  \
    X(ERROR_ALREADY_EXISTS, 183, "The file already exists.", EEXIST)                                      \
    X(ERROR_FILENAME_EXCED_RANGE, 206, "The file name or path is too long.", ENAMETOOLONG)                \
    X(ERROR_FILE_TOO_LARGE, 223, "The file is larger than this system allows.", EFBIG)                    \
    X(ERROR_MORE_DATA, 234, "More data is available.")                                                    \
    X(ERROR_BADDB, 1009, "The registry file is corrupt.")                                                 \
    X(ERROR_CANTWRITE, 1013, "The registry cannot be written.")                                           \
    X(ERROR_KEY_DELETED, 1018, "The registry key has been marked for deletion.")                          \
    X(ERROR_CHILD_MUST_BE_VOLATILE, 1021, "A lasting key cannot be created below a volatile one.")        \
    X(ERROR_IO_DEVICE, 1117, "An input/output error occurred on the device.", EIO)                        \
    X(ERROR_UNABLE_TO_REMOVE_REPLACED, 1175, "The file to be replaced could not be removed.")             \
    X(ERROR_INVALID_OWNER, 1307, "This account cannot make the new file belong to the old file's owner.") \
    X(ERROR_INVALID_PRIMARY_GROUP, 1308, "This account cannot give the new file the old file's group.")   \
    X(ERROR_CANT_RESOLVE_FILENAME, 1921, "The name cannot be resolved: too many symbolic links.", ELOOP)
