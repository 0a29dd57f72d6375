#include "MessageBoxWindow.h"

#include "ForeignWindow.h"

MessageBoxView ReadMessageBox(HWND box) {
    MessageBoxView view;
    view.title = TextOf(box).value_or(L"");
    for (HWND child : ChildrenOf(box)) {
        if (GetParent(child) != box) continue;
        const std::wstring kind = ClassOf(child);
        if (_wcsicmp(kind.c_str(), L"Static") == 0) {
            const auto style = static_cast<DWORD>(GetWindowLongPtrW(child, GWL_STYLE));
            if ((style & SS_TYPEMASK) == SS_ICON) {
                // Wine keeps an empty icon control on boxes without an icon.
                view.hasIcon = view.hasIcon || SendWithTimeout(child, STM_GETICON, 0, 0).value_or(0) != 0;
            } else if (const auto text = TextOf(child); text && !text->empty()) {
                view.text += *text;
            }
        } else if (_wcsicmp(kind.c_str(), L"Button") == 0 && IsWindowVisible(child)) {
            view.buttons.push_back(TextOf(child).value_or(L"?"));
        }
    }
    return view;
}

void PressButton(HWND dialog, int id) {
    // Posted, as a click would be: the target's modal loop handles it.
    HWND button = GetDlgItem(dialog, id);
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}
