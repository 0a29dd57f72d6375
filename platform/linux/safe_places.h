// Where a name lies, reached without following a link another account
// planted. The kernel's protected_symlinks rule, applied to every link on
// the way rather than only in shared folders: a link leads on only when
// this account made it, or when it leads to its own maker's file. So a run
// as root on a user's files cannot be steered into folders the user does
// not own, however the user swaps links while the run goes on.
#pragma once

#include "descriptor.h"

#include <optional>
#include <string>

class Place {
public:
    // The folder of path, held open, and the last name in path. Empty, with
    // errno set, when a component is missing or leads through a link of
    // another account (EACCES).
    static std::optional<Place> Of(const std::string& path);

    int folder() const { return folder_.get(); }
    const char* name() const { return name_.c_str(); }

private:
    Place(int folder, std::string name) : folder_(folder), name_(std::move(name)) {}
    Descriptor folder_;
    std::string name_;
};
