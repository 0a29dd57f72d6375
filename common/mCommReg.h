// The registry helpers: read a typed value (ending the run on a registry
// failure), write one (answering true or false), and find an install folder
// from an uninstall record. Names and text are in the ANSI code page.
#pragma once

#include "RegistryKey.h"
#include "TypedValue.h"
#include "win32api.h"

#include <string>
#include <string_view>

// Text for REG_SZ, a double for REG_DWORD, bytes for REG_BINARY, Empty for
// any other type. Does not return when the registry fails: it shows the result
// code and what failed, then ends the run.
// access: how the key is opened; a run opens it as the original program
// does, with every right, a look that changes nothing only to read.
TypedValue GetRegValue(HKEY root, const std::string& subKey, const std::string& valueName,
                       REGSAM access = kKeyAccess);

// Creates the key (volatile) when it does not exist and stores value with the
// registry type its kind calls for. No message of its own.
bool SetRegValue(HKEY root, const std::string& subKey, const std::string& valueName, const TypedValue& value);

// The folder of the setup's uninstall log named in the record's
// UninstallString, or the whole command when no folder can be cut out.
std::string GetInstallFolder(const std::string& subKey);

// Text up to, not including, the first NUL.
std::string CutAtNull(std::string_view text);
