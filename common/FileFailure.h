// An unplanned failure on a file, naming what failed, the file and the
// system's own description of why.
#pragma once

#include "Messages.h"
#include "win32api.h"

#include <string>

// what is one of the catalog's ids that take the file and the description.
[[noreturn]] void FailOnFile(MessageId what, const std::string& path, DWORD code);
