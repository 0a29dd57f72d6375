// The platform's own description of a Windows error code, as UTF-8.
#pragma once

#include "win32api.h"

#include <string>

// The description alone.
std::string SystemErrorMessage(DWORD code);
// The description followed by " (error N)".
std::string DescribeSystemError(DWORD code);
