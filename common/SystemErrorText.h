// The platform's own description of a Windows error code, as UTF-8.
#pragma once

#include "win32api.h"

#include <string>

std::string DescribeSystemError(DWORD code);
