// The replacement takes the replaced file's name in one step, and the file
// that had the name stays under `kept`, so the name never leads to nothing,
// not even for an instant. Each platform does it with what its file systems
// offer; where one cannot give the old file a second name, it is not kept.
// FALSE with the last error set when the names are as they were.
#pragma once

#include "win32api.h"

BOOL ReplaceKeepingOld(LPCSTR replaced, LPCSTR replacement, LPCSTR kept);

// Flushes the folder that holds path, so that a removal there lasts through
// a power cut. FALSE with the last error set when it cannot.
BOOL FlushFolderOf(LPCSTR path);
