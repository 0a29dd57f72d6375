/*
 * Reads the windows of another process by sending them messages, so a text comes from the window
 * itself. TextOf goes through SendWithTimeout, and a window that does not answer gives an empty
 * optional instead of holding the caller for good. ChildrenOf and DialogWindowsOf both gather
 * handles through CollectWindow, and the latter then filters them by process, visibility and
 * class.
 */
#include "ForeignWindow.h"

#include "WideText.h"

namespace {

constexpr UINT kAnswerTimeoutMs = 5000;

BOOL CALLBACK CollectWindow(HWND window, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

}  // namespace

// The return value of SendMessageTimeoutW tells only whether an answer came, so an answer of 0
// stays distinct from no answer.
std::optional<LRESULT> SendWithTimeout(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    if (SendMessageTimeoutW(window, message, wParam, lParam, SMTO_BLOCK, kAnswerTimeoutMs, &result) == 0) {
        return std::nullopt;
    }
    return static_cast<LRESULT>(result);
}

std::optional<std::wstring> TextOf(HWND window) {
    const auto length = SendWithTimeout(window, WM_GETTEXTLENGTH, 0, 0);
    if (!length) return std::nullopt;
    // WM_GETTEXTLENGTH leaves out the terminator but the size given to WM_GETTEXT includes it: for
    // "Open" the length is 4, the buffer 5, the copied count 4, and the resize drops the spare
    // character.
    std::wstring text(static_cast<std::size_t>(*length) + 1, L'\0');
    const auto copied = SendWithTimeout(window, WM_GETTEXT, static_cast<WPARAM>(text.size()),
                                        reinterpret_cast<LPARAM>(text.data()));
    if (!copied) return std::nullopt;
    text.resize(static_cast<std::size_t>(*copied));
    return text;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[256] = {};
    const int length = GetClassNameW(window, name, 256);
    return std::wstring(name, static_cast<std::size_t>(length > 0 ? length : 0));
}

std::vector<HWND> ChildrenOf(HWND window) {
    std::vector<HWND> children;
    EnumChildWindows(window, CollectWindow, reinterpret_cast<LPARAM>(&children));
    return children;
}

DWORD ProcessOf(HWND window) {
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    return processId;
}

std::vector<HWND> DialogWindowsOf(DWORD processId) {
    std::vector<HWND> all;
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&all));
    std::vector<HWND> dialogs;
    for (HWND window : all) {
        if (ProcessOf(window) == processId && IsWindowVisible(window) && ClassOf(window) == L"#32770") {
            dialogs.push_back(window);
        }
    }
    return dialogs;
}

std::string DescribeOwner(HWND window, DWORD processId) {
    HWND owner = GetWindow(window, GW_OWNER);
    if (owner == nullptr) return "none";
    const std::wstring caption = TextOf(owner).value_or(L"?");
    const bool sameProcess = ProcessOf(owner) == processId;
    const bool visible = IsWindowVisible(owner) != FALSE;
    const bool topLevel = GetAncestor(owner, GA_PARENT) == GetDesktopWindow();
    // An unanswered caption became "?" above and so cannot match. A hidden child of the same
    // process called Dummy gives "other(caption=Dummy, hidden, child)".
    if (sameProcess && !visible && topLevel && caption == L"Dummy") return "frmComm";
    return "other(caption=" + Utf8Of(caption) + (visible ? ", visible" : ", hidden") +
           (sameProcess ? "" : ", another process") + (topLevel ? "" : ", child") + ")";
}
