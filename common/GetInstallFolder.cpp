// The install folder lookup of mCommReg.
#include "mCommReg.h"

namespace {

constexpr std::string_view kUninstallLogMarker = "\\DeIsL1.isu";

}  // namespace

std::string GetInstallFolder(const std::string& subKey) {
    const std::string command = GetRegValue(HKEY_LOCAL_MACHINE, subKey, "UninstallString").AsText();
    const std::size_t marker = command.find(kUninstallLogMarker);
    if (marker == std::string::npos) return command;
    // The colon nearest before the marker wins: an uninstaller named first on
    // another drive does not hide the log's folder. A colon with no drive
    // letter before it gives no folder.
    const std::size_t colon = command.rfind(':', marker);
    if (colon == std::string::npos || colon == 0) return command;
    return command.substr(colon - 1, marker - (colon - 1));
}
