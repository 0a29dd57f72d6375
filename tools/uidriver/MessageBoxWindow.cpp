/*
 * Collects a box's title, text, icon and buttons in one pass over its child windows, and clears
 * complete when a text does not arrive, so the caller can try again later. PressButton answers a
 * dialog by control id.
 */
#include "MessageBoxWindow.h"

#include "ForeignWindow.h"

MessageBoxView ReadMessageBox(HWND box) {
    MessageBoxView view;
    const auto title = TextOf(box);
    view.title = title.value_or(L"");
    view.complete = title.has_value();
    for (HWND child : ChildrenOf(box)) {
        // ChildrenOf also returns windows nested deeper, and only direct children count as parts
        // of the box.
        if (GetParent(child) != box) continue;
        const std::wstring kind = ClassOf(child);
        if (_wcsicmp(kind.c_str(), L"Static") == 0) {
            const auto style = static_cast<DWORD>(GetWindowLongPtrW(child, GWL_STYLE));
            if ((style & SS_TYPEMASK) == SS_ICON) {
                // Wine keeps an empty icon control on boxes without an icon.
                view.hasIcon = view.hasIcon || SendWithTimeout(child, STM_GETICON, 0, 0).value_or(0) != 0;
            } else if (const auto text = TextOf(child); !text) {
                view.complete = false;
            } else {
                view.text += *text;
            }
        } else if (_wcsicmp(kind.c_str(), L"Button") == 0 && IsWindowVisible(child)) {
            const auto text = TextOf(child);
            view.complete = view.complete && text.has_value();
            view.buttons.push_back(text.value_or(L"?"));
        }
    }
    // A box without a visible button counts as incomplete too, since it may still be filling.
    view.complete = view.complete && !view.buttons.empty();
    return view;
}

void PressButton(HWND dialog, int id) {
    // Posted, as a click would be: the target's modal loop handles it.
    HWND button = GetDlgItem(dialog, id);
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}
