// What a name leads to (its volume, index, size and dates), looked at where
// the platform can without opening the file: Windows, and Wine more so,
// refuses a rename over a file that any program holds open, so a game that
// saves by renaming its new file over the old one would be refused while a
// run only looks.
#pragma once

#include "win32api.h"

#include <cstdint>

struct NameFacts {
    DWORD volume = 0;
    DWORD attributes = 0;
    std::uint64_t index = 0;
    std::uint64_t size = 0;
    std::int64_t creation = 0;
    std::int64_t lastWrite = 0;
    std::int64_t change = 0;
};

enum class NameLook {
    Found,      // facts holds what the name leads to
    NotOpened,  // nothing could be reached there; the last error says why
    NotRead,    // something is there, but what it is could not be told; the last error says why
};

// The name itself: a link put there is looked at, not what it leads to.
NameLook LookAtName(LPCSTR path, NameFacts& facts);

// The same of a file open as file, where the platform tells it quicker than
// GetFileInformationByHandle does (under Wine that call asks another process
// for the volume's serial number, while the file stays open). FALSE where it
// has no quicker way: the caller asks those calls then.
BOOL ReadOpenFileFactsQuickly(HANDLE file, NameFacts& facts);

// The attributes a file made like the one at path takes from it, where the
// platform tells them without opening that file: a Windows template gives a
// new file its attributes alone, and the folder's listing tells them (Wine
// takes nothing from a template). FALSE where the new file needs the file
// open as its template (on Linux it takes the owner, mode and extended
// attributes from it).
BOOL AttributesOfModel(LPCSTR path, DWORD& attributes);
