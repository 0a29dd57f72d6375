// The replacement takes the replaced file's name in one step, and the file
// that had the name stays under `kept`, so the name never leads to nothing,
// not even for an instant. Each platform does it with what its file systems
// offer; where one cannot give the old file a second name, it is not kept.
// FALSE with the last error set when the names are as they were.
#pragma once

#include "win32api.h"

BOOL ReplaceKeepingOld(LPCSTR replaced, LPCSTR replacement, LPCSTR kept);
// Its last error where the volume gives no file a second name (FAT, exFAT)
// and nothing changed: the caller moves the old file away to `kept` first,
// checks it there, then moves the new one in (a moment with no save).
inline constexpr DWORD kNoSecondName = ERROR_NOT_SUPPORTED;

// Flushes the folder that holds path, so that a removal there lasts through
// a power cut. FALSE with the last error set when it cannot.
BOOL FlushFolderOf(LPCSTR path);

// Gives the file open for writing as `to` the bytes of the file open for
// reading as `from` by sharing its blocks (a clone: btrfs, xfs), so none is
// read or written. FALSE with the last error set where the file system makes
// no clone; the caller copies the bytes then.
BOOL CloneFileData(HANDLE from, HANDLE to);
