// The file choice dialog of mComm.
#include "OpenFileRecord.h"
#include "ProgramEnd.h"
#include "mComm.h"

#include <cstdio>
#include <string>

namespace {

std::string HexOf(DWORD code) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%lX", static_cast<unsigned long>(code));
    return hex;
}

}  // namespace

std::string ShowOpenDialog(HWND owner, const std::string& filter, const std::string& initialDir) {
    OpenFileRecord record(owner, filter, initialDir);
    if (GetOpenFileNameA(record.get())) return record.ChosenPath();
    // Only a real cancel is silent: a dialog that failed after the user picked
    // something must not look like one.
    const DWORD code = CommDlgExtendedError();
    if (code != 0) {
        throw UnplannedFailure(
            code == FNERR_BUFFERTOOSMALL ? MessageId::DialogPathTooLong : MessageId::DialogFailed,
            {HexOf(code), std::to_string(OpenFileRecord::kPathBufferChars - 1)});
    }
    return {};
}
