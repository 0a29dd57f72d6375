// The open-file record ShowOpenDialog hands to GetOpenFileNameA, and the
// buffers it points into, which live as long as it does.
#pragma once

#include "win32api.h"

#include <cstddef>
#include <string>
#include <vector>

class OpenFileRecord {
public:
    // The Windows 95/NT 4.0 record, up to lpTemplateName (OPENFILENAME_SIZE_VERSION_400A).
    static constexpr DWORD kSize =
        offsetof(OPENFILENAMEA, lpTemplateName) + sizeof(OPENFILENAMEA::lpTemplateName);
    static constexpr DWORD kPathBufferChars = 256;
    static constexpr DWORD kFlags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;

    // filter: description, NUL, pattern, without closing NULs.
    OpenFileRecord(HWND owner, const std::string& filter, const std::string& initialDir);
    OpenFileRecord(const OpenFileRecord&) = delete;
    OpenFileRecord& operator=(const OpenFileRecord&) = delete;

    OPENFILENAMEA* get() { return &record_; }
    const OPENFILENAMEA& record() const { return record_; }
    // The file buffer up to its first NUL.
    std::string ChosenPath() const;

private:
    std::string filterList_;
    std::string initialDir_;
    std::vector<char> file_;
    std::vector<char> fileTitle_;
    OPENFILENAMEA record_{};
};
