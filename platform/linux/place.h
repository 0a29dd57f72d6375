// Where a name lies, reached without following a link another account
// planted. The kernel's protected_symlinks rule, applied to every link on
// the way rather than only in shared folders: a link leads on only when
// this account made it, or when it leads to its own maker's file. So a run
// as root on a user's files cannot be steered into folders the user does
// not own, however the user swaps links while the run goes on.
#pragma once

#include "descriptor.h"
#include "win32api.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class Place {
public:
    // The folder of path, held open, and the last name in path. Empty, with
    // errno set, when a component is missing or leads through a link of
    // another account (EACCES).
    static std::optional<Place> Of(const std::string& path);
    // Where path leads: a link at its last name is followed by the same rule,
    // until a name that is no link. Open what it names with O_NOFOLLOW, so a
    // link put there since is refused, never followed.
    static std::optional<Place> Reached(const std::string& path);
    // The same, from the place of path itself, already found.
    static std::optional<Place> Reached(std::optional<Place> place);
    // Another name in the same folder, the folder's descriptor handed on.
    Place Sibling(std::string name) && { return Place(std::move(folder_), std::move(name)); }

    int folder() const { return folder_.get(); }
    const char* name() const { return name_.c_str(); }
    // The entries of the folder, "." and ".." left out; empty, with errno
    // set, when it cannot be listed.
    std::optional<std::vector<std::string>> FolderEntries() const;
    // Wine's DOS attributes of the name, read through the folder held.
    DWORD WithDosAttributes(DWORD attributes, const char* entry) const;

private:
    Place(Descriptor folder, std::string name) : folder_(std::move(folder)), name_(std::move(name)) {}
    Descriptor folder_;
    std::string name_;
};

// Makes a rename or unlink in the folder that place holds survive a crash:
// the folder the names changed in, never one reached again by its path.
// Returns 0 or the errno.
int SyncFolder(const Place& place);

// Replaces the file that place names with one holding bytes, made as the
// file open as model is, written and flushed beside it, renamed over it,
// and the folder flushed: every step in the folder place holds, so a link
// swapped on the way meanwhile leads none of them elsewhere. On failure the
// file is as it was and no new file stays. ERROR_SUCCESS or the code.
DWORD ReplaceWhole(const Place& at, std::string_view bytes, int model);
