#include "FileDialogWindow.h"

#include "ForeignWindow.h"
#include "RemoteMemory.h"
#include "WideText.h"

#include <commdlg.h>
#include <dlgs.h>

namespace {

// A dialog fills its lists as it reads its folder; on a loaded machine that
// can take well over the few seconds it takes alone, so it gets 30 s.
constexpr int kPolls = 600;
constexpr DWORD kPollMs = 50;
constexpr std::size_t kFolderChars = 1024;

HWND ControlOf(HWND dialog, int id) {
    for (HWND child : ChildrenOf(dialog)) {
        if (GetDlgCtrlID(child) == id) return child;
    }
    return nullptr;
}

// The length leaves out the closing NUL, so "abc" reports 3, needs a buffer of 4 and is cut back
// to 3. Windows carries the text of these standard combo messages across processes, so a local
// buffer will do.
std::optional<std::wstring> ComboItemText(HWND combo, WPARAM index) {
    const auto length = SendWithTimeout(combo, CB_GETLBTEXTLEN, index, 0);
    if (!length || *length == CB_ERR) return std::nullopt;
    std::wstring text(static_cast<std::size_t>(*length) + 1, L'\0');
    const auto copied = SendWithTimeout(combo, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()));
    if (!copied || *copied == CB_ERR) return std::nullopt;
    text.resize(static_cast<std::size_t>(*copied));
    return text;
}

// CDM_GETFOLDERPATH writes into a buffer of the dialog's own process. The
// dialog answers in the character set it was opened with: an ANSI caller's
// dialog gives ANSI text.
std::optional<std::wstring> FolderOf(HWND dialog, HANDLE process) {
    RemoteMemory buffer(process, kFolderChars * sizeof(wchar_t));
    if (!buffer.valid()) return std::nullopt;
    const auto result = SendWithTimeout(dialog, CDM_GETFOLDERPATH, kFolderChars, buffer.address());
    if (!result || *result <= 0) return std::nullopt;
    const auto bytes = buffer.Read();
    if (!bytes || bytes->size() < 2) return std::nullopt;
    // Tells the character sets apart by the second byte: "C:" starts 'C', 0 in UTF-16 but 'C', ':'
    // in ANSI. This relies on the path starting with an ASCII character.
    if ((*bytes)[0] != '\0' && (*bytes)[1] == '\0') {
        std::wstring text(bytes->size() / sizeof(wchar_t), L'\0');
        bytes->copy(reinterpret_cast<char*>(text.data()), text.size() * sizeof(wchar_t));
        return text.substr(0, text.find(L'\0'));
    }
    return WideOfAnsi(bytes->substr(0, bytes->find('\0')));
}

}  // namespace

bool IsFileDialog(HWND dialog) {
    HWND filterCombo = ControlOf(dialog, cmb1);
    return filterCombo != nullptr && ClassOf(filterCombo) == L"ComboBox";
}

std::optional<FileDialogView> ReadFileDialog(HWND dialog, HANDLE process) {
    HWND filterCombo = ControlOf(dialog, cmb1);
    for (int poll = 0; poll < kPolls; ++poll) {
        const auto count = SendWithTimeout(filterCombo, CB_GETCOUNT, 0, 0).value_or(0);
        const auto folder = FolderOf(dialog, process);
        // Both must be there, or the view could be taken from a dialog still being filled.
        if (count > 0 && folder) {
            FileDialogView view;
            view.title = TextOf(dialog).value_or(L"");
            view.folder = *folder;
            auto selected = SendWithTimeout(filterCombo, CB_GETCURSEL, 0, 0).value_or(CB_ERR);
            // With no selection, or no answer, the first filter stands in.
            if (selected == CB_ERR) selected = 0;
            view.filter = ComboItemText(filterCombo, static_cast<WPARAM>(selected)).value_or(L"?");
            // The dialog keeps each filter's pattern as the item's data: a
            // UTF-16 copy in its own memory.
            const auto data = SendWithTimeout(filterCombo, CB_GETITEMDATA, static_cast<WPARAM>(selected), 0);
            const void* patternAddress = data ? reinterpret_cast<const void*>(*data) : nullptr;
            view.pattern = ReadRemoteWideString(process, patternAddress, MAX_PATH).value_or(L"?");
            return view;
        }
        Sleep(kPollMs);
    }
    return std::nullopt;
}

bool PickFile(HWND dialog, const std::wstring& path) {
    // The name box is an edit control, or the edit inside a combo that also
    // offers recent names.
    HWND nameBox = ControlOf(dialog, edt1);
    if (nameBox == nullptr) {
        if (HWND combo = ControlOf(dialog, cmb13)) {
            for (HWND inner : ChildrenOf(combo)) {
                if (_wcsicmp(ClassOf(inner).c_str(), L"Edit") == 0) nameBox = inner;
            }
        }
    }
    if (nameBox == nullptr) return false;
    if (!SendWithTimeout(nameBox, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()))) return false;
    HWND open = GetDlgItem(dialog, IDOK);
    // Posted, so the call does not wait while the dialog acts on it; success means queued, not
    // that the path was accepted. The name is already in place, as WM_SETTEXT was sent and
    // answered before.
    return PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(open)) !=
           0;
}
