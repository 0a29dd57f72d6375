// A Windows path found as its Linux path and the place it names: the look-up
// the calls that open files and those that change names share.
#pragma once

#include "place.h"
#include "win32api.h"

#include <optional>
#include <string>

// A Windows path's Linux path and the place it names, or empty with the
// last error set.
struct Located {
    std::string path;
    Place place;
};
// Followed: a link at the last name leads on as a link on the way does;
// otherwise the name itself.
enum class LastLink { Taken, Followed };
std::optional<Located> Locate(LPCSTR path, LastLink last = LastLink::Taken);
