// An open file. CloseHandle closes it, so that what close(2) says reaches
// the caller. One opened by name keeps the place it was opened at: Linux
// removes a name, never a file, and without /proc that place is the only
// way back to the file's path and to a new open of it. Only one opened to
// be deleted may remove its name; one that let no writer in holds a write
// lease, so that no other process had it open, and any that opens it since
// is seen.
#pragma once

#include "backend_object.h"
#include "place.h"

#include <sys/stat.h>

#include <optional>
#include <utility>

struct OpenFile final : BackendObject {
    static constexpr Kind kKind = Kind::File;
    explicit OpenFile(int descriptor, std::optional<Place> at = std::nullopt, bool toDelete = false,
                      bool writersRefused = false)
        : BackendObject(kKind),
          fd(descriptor),
          place(std::move(at)),
          deletable(toDelete),
          leased(writersRefused) {}
    int fd;
    std::optional<Place> place;
    bool deletable;
    bool leased;
    // The last details told of it, until anything else is done through it.
    std::optional<struct stat> told;
};

// The open file handle points to, or null when it points to none.
inline OpenFile* AsFile(HANDLE handle) { return As<OpenFile>(handle); }

// Lets go of the lease on fd when another process opens the file, so the
// opener never waits on this run; the lease's loss shows that it came.
void AnswerLeaseBreaks(int fd);
