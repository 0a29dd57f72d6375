// The Windows backend's own looks, beside LookAtName.
#pragma once

#include "win32api.h"

#include <cstdint>

// The serial number of the volume that holds the folder of path, read from
// the folder: the file itself is not opened.
bool VolumeOfFolderOf(const char* path, DWORD& serial);
// The index of the open file, without its volume (a call Wine makes quickly).
bool IndexOf(HANDLE file, std::uint64_t& index);
