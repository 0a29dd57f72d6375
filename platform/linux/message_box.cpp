// A message box on the terminal: one line on standard error, then, when a
// person is at the terminal, Enter for the OK button.
#include "win32api.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

std::string Utf8Of(LPCWSTR wide) {
    if (wide == nullptr) return {};
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), bytes, nullptr, nullptr);
    if (!text.empty()) text.pop_back();  // the NUL
    return text;
}

}  // namespace

int WINAPI MessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT) {
    std::fprintf(stderr, "%s: %s\n", Utf8Of(caption).c_str(), Utf8Of(text).c_str());
    std::fflush(stderr);
    if (isatty(STDIN_FILENO)) {
        int c = 0;
        while ((c = std::getchar()) != EOF && c != '\n') {
        }
    }
    return IDOK;
}
