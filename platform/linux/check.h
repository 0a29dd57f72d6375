// kolvetx --check: prints which prefix and save a run would use and what
// they hold, changing nothing. Answers the exit status.
#pragma once

#include <string>

// namedSave: the SAVE of the command line (a Linux path), or empty.
int RunCheck(const std::string& namedSave);
