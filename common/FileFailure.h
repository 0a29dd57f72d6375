// An unplanned failure on a file, naming what failed, the file and the
// system's own description of why.
#pragma once

#include "Messages.h"
#include "win32api.h"

#include <string>

// what is one of the catalog's File* ids; source is FileCopy's other file.
[[noreturn]] void FailOnFile(MessageId what, const std::string& path, DWORD code,
                             const std::string& source = {});
// English only: for callers not yet moved to the catalog.
[[noreturn]] void FailOnFile(const std::string& what, const std::string& path, DWORD code);
