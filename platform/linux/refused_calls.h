// Where a sandbox refuses a call as a whole (Flatpak and bwrap, containers
// with older seccomp profiles) or mounts no /proc (refused_calls.cpp).
#pragma once

#include "descriptor.h"
#include "open_file.h"
#include "place.h"

#include <optional>
#include <string>

// A second descriptor of the same open file, closed on exec: F_DUPFD_CLOEXEC,
// or dup3 onto a number held for it where a sandbox refuses that fcntl.
Descriptor Duplicate(int fd);
// Lets reads and writes of fd wait again; a flag word that cannot be read
// is left as it is, never replaced by one made of an error.
void ClearNonBlocking(int fd);
// fsync, or where the file system or a sandbox will not flush one file or
// folder alone, a flush of its whole file system. Returns 0 or the errno.
int Flush(int fd);
// That renameat2's answer error says the sandbox refuses the call, not the rename.
bool RenameAt2Refused(int error);
// A rename that replaces what is at to: renameat, or renameat2 with no flags
// where the older call is refused. Returns 0 or the errno.
int RenameOver(const Place& from, const Place& to);
int RenameOver(int fromFolder, const char* from, int toFolder, const char* to);
// The file's path from the place it was opened at, while its name there
// still leads to it: /proc/self/fd's answer where no /proc is mounted.
std::optional<std::string> PathWithoutProc(const OpenFile& file);
// The Linux path of a folder held open, walked up through "..", each step
// found in its parent by device and inode, for a system without /proc.
// Empty, with errno set, when a folder on the way cannot be listed.
std::optional<std::string> FolderPath(int folder);
// The file open as fd opened anew, read-only, at the place it was opened
// at, and only while that name still leads to it: /proc/self/fd's reopen
// where no /proc is mounted. Invalid, with errno set, otherwise.
Descriptor ReopenAt(const OpenFile& file, int flags);
