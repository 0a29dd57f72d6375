// Reads that keep the files' access times, for a look that changes nothing
// (kolvetx --check). The kernel reads without timing (O_NOATIME) only for a
// file's owner and root; any other read is remembered, so that what it moved
// can be told.
#pragma once

#include <string>
#include <vector>

// From now on, OpenAtUntimed keeps access times where the kernel lets it.
void KeepAccessTimes();

// openat(folder, name, flags), with O_NOATIME once KeepAccessTimes was called;
// where the kernel refuses that (another account's file), opened all the same
// and remembered as shown (the file's full path; when empty, the path the
// kernel gives the opened file).
int OpenAtUntimed(int folder, const char* name, int flags, const std::string& shown);

// The files remembered whose access time has moved since they were opened.
std::vector<std::string> AccessTimesMoved();
