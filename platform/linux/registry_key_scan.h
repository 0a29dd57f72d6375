// Whether a Wine prefix's system.reg holds a key, answered from a few small
// reads: a prefix's registry is often tens of megabytes, and the search
// for the game's prefix looks at many.
#pragma once

#include <string>
#include <string_view>

enum class KeyPresence { Present, Absent, Unreadable };

struct KeyScan {
    KeyPresence presence = KeyPresence::Absent;
    std::string why;  // for Unreadable
};

// key is below HKEY_LOCAL_MACHINE, "\"-separated, as the 32-bit game names
// it; on a 64-bit prefix it is looked for where that program's view puts it.
// A key that exists only through its subkeys counts. The file is only read.
KeyScan ScanRegistryForKey(const std::string& systemReg, std::string_view key);
