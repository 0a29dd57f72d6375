// The file choice dialog of mComm.
#include "OpenFileRecord.h"
#include "ProgramEnd.h"
#include "mComm.h"

#include <sstream>

namespace {

std::string DescribeDialogError(DWORD code) {
    std::ostringstream text;
    text << "The file choice dialog failed";
    if (code == FNERR_BUFFERTOOSMALL) {
        text << ": the chosen path is longer than " << (OpenFileRecord::kPathBufferChars - 1) << " characters";
    }
    text << " (CommDlgExtendedError 0x" << std::hex << std::uppercase << code << ").";
    return text.str();
}

}  // namespace

std::string ShowOpenDialog(HWND owner, const std::string& filter, const std::string& initialDir) {
    OpenFileRecord record(owner, filter, initialDir);
    if (GetOpenFileNameA(record.get())) return record.ChosenPath();
    // Only a real cancel is silent: a dialog that failed after the user picked
    // something must not look like one.
    const DWORD code = CommDlgExtendedError();
    if (code != 0) throw UnplannedFailure(DescribeDialogError(code));
    return {};
}
