// Which Windows programs run in a Wine prefix. Each prefix has one
// wineserver, whose working folder is the server folder Wine names after the
// prefix folder's device and inode ("server-DEV-INODE", below /tmp/.wine-UID
// or, in Debian's Wine, a /tmp/wine-XXXXXX named in the prefix): so it is
// found by that name, wherever the folder lies and however the prefix was
// named. Its programs are the processes connected to its socket. A server
// whose folder this process cannot see (one in a sandbox's own /tmp) is not
// looked for.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct WineProgram {
    pid_t pid = 0;
    std::string name;  // the .exe as Wine shows it in the process's command line
};

struct PrefixPrograms {
    bool serverUp = false;
    // Started to stay ("wineserver -p"): it does not end after the last program.
    bool serverStays = false;
    // Without Wine's own background programs (services.exe, winedevice.exe...),
    // which end by themselves with the last program.
    std::vector<WineProgram> programs;
    // Programs named as not the game are running: the server will not end soon.
    bool notTheGameRunning = false;
    // The server's clients could not be told (no socket diagnostics): a
    // server that is up may have programs in it.
    bool clientsUnknown = false;
};

// The folders where the prefix's wineserver keeps its lock and socket:
// server-DEV-INODE, named after the prefix folder itself, below /tmp/.wine-UID
// or below the /tmp/wine-XXXXXX that Debian's Wine makes and names in the
// prefix's file "wineserver". Empty when the prefix cannot be looked at.
std::vector<std::string> WineServerFolders(const std::string& prefixFolder);

// notTheGame: names of programs (as "cmd.exe") known not to be the game,
// which do not count either.
PrefixPrograms ProgramsInPrefix(const std::string& prefixFolder,
                                const std::vector<std::string>& notTheGame = {});

// The folder of the Wine prefix a Linux path lies in (a folder up from it, as
// ".." leads, with system.reg and drive_c or dosdevices), or empty text when
// it lies in none.
std::string PrefixHolding(const std::string& path);

// Those of prefixes one of whose drives (the dosdevices links) leads to the
// folder of path or one above it, that same folder by whatever name (a bind
// mount, a symlink): where a game whose save path is may run. A drive on "/"
// (Wine's Z:) leads to every file.
std::vector<std::string> PrefixesReaching(const std::string& path, const std::vector<std::string>& prefixes);

// The prefixes a save named with no prefix given is checked in: the prefix
// whose folder holds it, else each prefix the search of the player's prefixes
// finds whose drives lead to it.
std::vector<std::string> PrefixesOfANamedSave(const std::string& save);
