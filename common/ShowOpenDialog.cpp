// The file choice dialog of mComm.
#include "ProgramEnd.h"
#include "TextCodec.h"
#include "mComm.h"

#include <algorithm>
#include <sstream>
#include <vector>

namespace {

constexpr DWORD kPathBufferChars = 256;

std::string DescribeDialogError(DWORD code) {
    std::ostringstream text;
    text << "The file choice dialog failed";
    if (code == FNERR_BUFFERTOOSMALL) {
        text << ": the chosen path is longer than " << (kPathBufferChars - 1) << " characters";
    }
    text << " (CommDlgExtendedError 0x" << std::hex << std::uppercase << code << ").";
    return text.str();
}

}  // namespace

std::string ShowOpenDialog(HWND owner, const std::string& filter, const std::string& initialDir) {
    // The filter list ends with two NULs: one closes the last pattern, one the list.
    std::string filterList = filter;
    filterList.append(2, '\0');
    std::vector<char> file(kPathBufferChars, '\0');
    std::vector<char> fileTitle(kPathBufferChars, '\0');

    OPENFILENAMEA record{};
    record.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
    record.hwndOwner = owner;
    record.hInstance = GetModuleHandleA(nullptr);
    record.lpstrFilter = filterList.c_str();
    record.nFilterIndex = 1;
    record.lpstrFile = file.data();
    record.nMaxFile = kPathBufferChars;
    record.lpstrFileTitle = fileTitle.data();
    record.nMaxFileTitle = kPathBufferChars;
    record.lpstrInitialDir = initialDir.c_str();
    record.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;

    if (GetOpenFileNameA(&record)) {
        return std::string(file.begin(), std::find(file.begin(), file.end(), '\0'));
    }
    // Only a real cancel is silent: a dialog that failed after the user picked
    // something must not look like one.
    const DWORD code = CommDlgExtendedError();
    if (code != 0) throw UnplannedFailure(DescribeDialogError(code));
    return {};
}
