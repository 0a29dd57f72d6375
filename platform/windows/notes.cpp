/*
 * Gives the Windows answers to questions about notes and paths: most are fixed whatever the
 * argument, and only KindOf and IsOnReadOnlyDrive ask the system.
 */
#include "Notes.h"
#include "PathLength.h"

#include <windows.h>

std::string RegistryFileInUse() { return {}; }

bool ShowNoteOwnWay(std::string_view) { return false; }

bool ShowWithNoteOwnWay(std::string_view, std::string_view, bool) { return false; }

void ExplainNextFileChoice(std::string_view) {}

// The one registry there is.
bool PlainRestoreReachesThisRegistry(std::string_view) { return true; }

std::string PrefixForUndoOf(const std::string&) { return {}; }

bool SaveArgumentTakes(const std::string&) { return true; }

EntryKind KindOf(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // A missing path and one whose attributes cannot be read both end here, so Unknown does not
    // prove that nothing exists.
    if (attributes == INVALID_FILE_ATTRIBUTES) return EntryKind::Unknown;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::Folder : EntryKind::File;
}

std::string ProgramForCommand() { return "kolvetx"; }

bool IsOnReadOnlyDrive(const std::string& path) {
    char volume[MAX_PATH];
    DWORD flags = 0;
    // GetVolumeInformationA takes a volume's root, so the path is cut to it first; if either call
    // fails the answer is false, as for a writable drive.
    return GetVolumePathNameA(path.c_str(), volume, MAX_PATH) &&
           GetVolumeInformationA(volume, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
           (flags & FILE_READ_ONLY_VOLUME) != 0;
}

ChangeBarrier ChangeBarrierOf(const std::string&) { return {}; }

bool PathBytesAreItsName() { return false; }

// Counts bytes, without the ending null.
std::size_t WindowsPathLength(const std::string& path) { return path.size(); }
