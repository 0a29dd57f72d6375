// Windows without a screen: the terminal backend has nothing to draw, but the
// core still owns a window handle for the dialog's owner.
#include "errors.h"
#include "win32api.h"

#include <atomic>
#include <cstdint>

namespace {

std::atomic<std::uintptr_t> lastWindowId{0};

}  // namespace

HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName) {
    if (moduleName != nullptr) {
        FailWith(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    static char programImage;  // stands in for the program's own image
    return reinterpret_cast<HMODULE>(&programImage);
}

HWND WINAPI CreateWindowExA(DWORD, LPCSTR, LPCSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE,
                            LPVOID) {
    return reinterpret_cast<HWND>(++lastWindowId);
}

BOOL WINAPI DestroyWindow(HWND window) { return window != nullptr ? TRUE : FailWith(ERROR_INVALID_HANDLE); }
