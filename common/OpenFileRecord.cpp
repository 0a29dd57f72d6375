#include "OpenFileRecord.h"

#include <algorithm>

// The Windows 95/NT 4.0 layout of the record, which the shipped 32-bit program
// passes: no 32-bit program runs on the machines that build it, so its size
// and flags are checked here.
static_assert(sizeof(void*) != 4 || OpenFileRecord::kSize == 76);
static_assert(sizeof(void*) != 8 || OpenFileRecord::kSize == 136);
static_assert(OpenFileRecord::kFlags == 0x81804);

OpenFileRecord::OpenFileRecord(HWND owner, const std::string& filter, const std::string& initialDir)
    : filterList_(filter + std::string(2, '\0')),  // one NUL closes the last pattern, one the list
      initialDir_(initialDir),
      file_(kPathBufferChars, '\0'),
      fileTitle_(kPathBufferChars, '\0') {
    record_.lStructSize = kSize;
    record_.hwndOwner = owner;
    record_.hInstance = GetModuleHandleA(nullptr);
    record_.lpstrFilter = filterList_.c_str();
    record_.nFilterIndex = 1;
    record_.lpstrFile = file_.data();
    record_.nMaxFile = kPathBufferChars;
    record_.lpstrFileTitle = fileTitle_.data();
    record_.nMaxFileTitle = kPathBufferChars;
    record_.lpstrInitialDir = initialDir_.c_str();
    record_.Flags = kFlags;
}

std::string OpenFileRecord::ChosenPath() const {
    return std::string(file_.begin(), std::find(file_.begin(), file_.end(), '\0'));
}
