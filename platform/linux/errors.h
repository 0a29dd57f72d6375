// The one place where Linux errors become the Windows codes the core expects.
#pragma once

#include "win32api.h"

#include <string>

DWORD TranslateErrno(int error);

// The core only reads the last error; the backend sets it.
void WINAPI SetLastError(DWORD code);

// Sets the thread's last error from errno and answers FALSE, for the BOOL
// functions' failure path.
BOOL FailWithErrno(int error);
BOOL FailWith(DWORD code);

// The description FormatMessageW gives for a code, in the language languageId
// names (0: the user's); Japanese or English.
std::string SystemErrorDescription(DWORD code, DWORD languageId = 0);
