// A run stopped by SIGINT, SIGTERM or SIGHUP removes the files it was still
// writing and leaves everything else as it was, as Windows removes a
// process's delete-on-close files when it ends.
#pragma once

#include <sys/types.h>
#include <string>

// From now on those signals remove the files being written and end the
// program with status 1.
void RemoveNewFilesOnInterrupt();

// The dialog tool's process on the screen, which those signals end too
// rather than leave it shown after the run; 0 for none. Set and cleared
// while the signals are held.
void EndOnInterrupt(pid_t child);

// A file this program created and has not yet renamed into place or removed.
void TrackNewFile(const std::string& path);
void ForgetNewFile(const std::string& path);

// Holds those signals back while a file changes hands, so a signal never
// sees it half-tracked.
class InterruptsHeld {
public:
    InterruptsHeld();
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;
    ~InterruptsHeld();

private:
    unsigned long long saved_[16];  // a sigset_t, kept opaque here
};
