// The file probe of mComm.
#include "Messages.h"
#include "ProgramEnd.h"
#include "SystemErrorText.h"
#include "Win32Handles.h"
#include "mComm.h"

namespace {

bool IsOrdinaryFile(const WIN32_FIND_DATAA& entry) {
    constexpr DWORD kNotOrdinary =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DEVICE;
    return (entry.dwFileAttributes & kNotOrdinary) == 0;
}

// The look-up's errors that answer no without a word: nothing found (no
// such file, folder or entry), the drive not ready, or a network path or
// device that is not there. Anything else is unexpected and ends the run,
// shown with the Windows code and the platform's description of it.
bool AnswersNoQuietly(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_NO_MORE_FILES:
        case ERROR_NOT_READY:
        case ERROR_BAD_NETPATH:
        case ERROR_DEV_NOT_EXIST:
            return true;
        default:
            return false;
    }
}

}  // namespace

bool LookUpAnswersNo(DWORD code) { return AnswersNoQuietly(code); }

bool FileExists(const std::string& path) {
    WIN32_FIND_DATAA entry{};
    FindHandle search(FindFirstFileA(path.c_str(), &entry));
    if (!search.valid()) {
        const DWORD code = GetLastError();
        if (!AnswersNoQuietly(code)) {
            ShowAndEnd({.boxes = {UnexpectedErrorMessage(code, SystemErrorMessage(code))},
                        .icon = MessageIcon::CriticalError});
        }
        return false;
    }
    // A name with wildcards can match several entries; any ordinary file will do.
    do {
        if (IsOrdinaryFile(entry)) return true;
    } while (FindNextFileA(search.get(), &entry));
    return false;
}
