// Advice the platform can add after a stop's messages.
#pragma once

#include <string>
#include <string_view>

// The file that holds the registry, where the user chooses it (a Wine
// prefix); empty text where the registry is the system's own.
std::string RegistryFileInUse();

// Shows a note the platform's own way (a line of its own where the boxes
// are lines on a terminal); false where a note is one more message box.
bool ShowNoteOwnWay(std::string_view text);

// Shows a box with a note below its text, in one window; false where the
// platform shows only the box.
bool ShowWithNoteOwnWay(std::string_view text, std::string_view note, bool errorIcon = false);

// Why the next file choice asks, where the platform says so with the dialog
// (in its title on the desktop, a line before the prompt on a terminal).
void ExplainNextFileChoice(std::string_view why);

// Whether a plain restore, with no prefix or save named, would reach the
// registry of this run (the one the search of prefixes finds alone), so the
// undo command need not name the save.
bool PlainRestoreReachesThisRegistry(std::string_view registryKey);

// The prefix folder an undo command naming save must name too, so that the
// restore checks it for the game still running; empty text where a restore
// of save alone checks this run's prefix already (or there is none).
std::string PrefixForUndoOf(const std::string& save);

// What a name leads to, following links, for a message that says why it is
// no file to read.
enum class EntryKind { File, Folder, OtherThanFile, Unknown };
EntryKind KindOf(const std::string& path);

// Whether the command line takes save as its SAVE (a Linux name with a "\\"
// in it is refused there: it is read as a folder separator).
bool SaveArgumentTakes(const std::string& save);

// This program as a shell would find it in a command typed later: "kolvetx"
// where that name on PATH is this very file, else its full path.
std::string ProgramForCommand();

// Whether the file at path is on a drive that takes no writes (mounted read-only).
bool IsOnReadOnlyDrive(const std::string& path);

// A file system flag that keeps a file from being replaced: on the file
// itself, or on the folder that holds it (chattr +i or +a on Linux).
struct ChangeBarrier {
    enum Kind { None, Immutable, AppendOnly } kind = None;
    bool onFolder = false;
};

// The flag that keeps the file at path from being replaced, where its flags
// can be read; None otherwise.
ChangeBarrier ChangeBarrierOf(const std::string& path);

// Whether a path's own bytes are the text that names it (UTF-8, where a byte
// that is no UTF-8 is shown escaped); false where paths are in the ANSI code
// page and are named through it.
bool PathBytesAreItsName();
