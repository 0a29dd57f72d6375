// An unplanned failure on a file, naming what failed, the file and the
// system's own description of why.
#pragma once

#include "win32api.h"

#include <string>

[[noreturn]] void FailOnFile(const std::string& what, const std::string& path, DWORD code);
