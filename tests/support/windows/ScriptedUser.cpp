// The user at a real screen: a watcher thread finds this process's message
// boxes and open-file dialog (both dialogs of class #32770), reads them with
// window messages and answers them as the test said.
#include "ScriptedUser.h"

#include "TextCodec.h"

#include "win32api.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Control ids of the open-file dialog's template (dlgs.h).
constexpr int kFilterCombo = 0x470;    // cmb1
constexpr int kFileNameEdit = 0x480;   // edt1
constexpr int kFileNameCombo = 0x47c;  // cmb13, the Explorer dialog's file name box
// The limit holds for one message, so reading a dialog through several messages can take several
// times as long.
constexpr UINT kReplyTimeoutMs = 5000;

// Another thread owns these windows, and it may be busy: never wait forever.
LRESULT Ask(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // A timeout or a window that is gone gives -1, the same value as CB_ERR, so callers treat a
    // negative result as no answer.
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kReplyTimeoutMs, &result)) {
        return -1;
    }
    return static_cast<LRESULT>(result);
}

std::wstring WindowText(HWND window) {
    // The length leaves out the terminating null, while WM_GETTEXT counts it in the buffer size.
    // For "Save" the length is 4, the buffer 5 and the copied count 4, which the resize keeps. A
    // failed copy gives an empty text.
    const LRESULT length = Ask(window, WM_GETTEXTLENGTH, 0, 0);
    if (length <= 0) return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT copied = Ask(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
    return text;
}

std::wstring ClassName(HWND window) {
    wchar_t name[64] = {};
    const int length = GetClassNameW(window, name, 64);
    return std::wstring(name, length > 0 ? static_cast<std::size_t>(length) : 0);
}

BOOL CALLBACK CollectChild(HWND child, LPARAM found) {
    reinterpret_cast<std::vector<HWND>*>(found)->push_back(child);
    return TRUE;
}

// EnumChildWindows goes down through grandchildren too, which lets AnswerOpenDialog find an Edit
// nested inside the file name box.
std::vector<HWND> Children(HWND parent) {
    std::vector<HWND> children;
    EnumChildWindows(parent, CollectChild, reinterpret_cast<LPARAM>(&children));
    return children;
}

bool IsIconStatic(HWND control) {
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(control, GWL_STYLE));
    // The type bits of a static control hold one number, not separate flags: SS_ICON is 3, while 1
    // and 2 are centred and right-aligned text. Hence the mask and the comparison for equality.
    return _wcsicmp(ClassName(control).c_str(), L"Static") == 0 && (style & SS_TYPEMASK) == SS_ICON;
}

// Wine's dialog keeps each entry's pattern as the entry's data, a wide string
// in this process. Anything that is not readable memory gives no pattern.
std::wstring PatternOf(HWND filterCombo, LRESULT entry) {
    const LRESULT data = Ask(filterCombo, CB_GETITEMDATA, static_cast<WPARAM>(entry), 0);
    if (data == 0 || data == CB_ERR) return {};
    const auto* text = reinterpret_cast<const wchar_t*>(data);
    MEMORY_BASIC_INFORMATION region{};
    // The address is looked up before it is read, because the item data could be any number and
    // reading an unmapped address would end the test process.
    if (VirtualQuery(text, &region, sizeof region) == 0 || region.State != MEM_COMMIT ||
        (region.Protect & (PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY)) == 0) {
        return {};
    }
    // The search for the null stops where the memory region ends: with 32 bytes left in the
    // region, at most 16 characters are looked at.
    const auto* end = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
    const auto limit = static_cast<std::size_t>(end - reinterpret_cast<const char*>(text)) / sizeof(wchar_t);
    return std::wstring(text, wcsnlen(text, limit));
}

struct DialogSearch {
    DWORD process = GetCurrentProcessId();
    std::vector<HWND> found;
};

BOOL CALLBACK CollectDialog(HWND window, LPARAM state) {
    auto& search = *reinterpret_cast<DialogSearch*>(state);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    // Other processes use the same dialog class, so the process id is compared as well. A dialog
    // that is not yet visible is left for a later round.
    if (process == search.process && IsWindowVisible(window) && ClassName(window) == L"#32770") {
        search.found.push_back(window);
    }
    return TRUE;
}

std::vector<HWND> VisibleDialogsOfThisProcess() {
    DialogSearch search;
    EnumWindows(CollectDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace

// The lock guards boxes, dialog and pick, which the watcher shares with the test's thread. The
// answered set is used by the watcher alone and needs no lock; stopping is atomic. The watcher
// holds a plain pointer to this object, so it must be joined before the object goes.
struct ScriptedUser::State {
    std::mutex lock;
    std::vector<Box> boxes;
    std::optional<Dialog> dialog;
    std::optional<std::string> pick;  // empty: cancel
    std::set<HWND> answered;
    std::atomic<bool> stopping{false};
    std::thread watcher;

    void Watch() {
        while (!stopping) {
            for (HWND window : VisibleDialogsOfThisProcess()) {
                // A dialog stays visible until its own thread handles the posted click. Without
                // this check the next round could record and answer it a second time.
                if (answered.contains(window)) continue;
                // The filter combo box tells the open-file dialog from a message box, as both have
                // the same class. An answer of false leaves the window out of the set, so it is
                // tried again after the pause.
                if (GetDlgItem(window, kFilterCombo) != nullptr) {
                    if (AnswerOpenDialog(window)) answered.insert(window);
                } else if (AnswerMessageBox(window)) {
                    answered.insert(window);
                }
            }
            // Windows can give the handle of a destroyed window to a new one, which would then be
            // passed over as already answered.
            std::erase_if(answered, [](HWND window) { return !IsWindow(window); });
            std::this_thread::sleep_for(20ms);
        }
    }

    bool AnswerMessageBox(HWND box) {
        Box seen;
        seen.criticalIcon = false;
        for (HWND control : Children(box)) {
            if (IsIconStatic(control)) {
                // Wine keeps an empty icon control on boxes without an icon.
                if (Ask(control, STM_GETICON, 0, 0) > 0) seen.criticalIcon = true;
            } else if (_wcsicmp(ClassName(control).c_str(), L"Static") == 0 && seen.text.empty()) {
                seen.text = WideToUtf8(WindowText(control));
            }
        }
        if (seen.text.empty()) return false;  // not filled in yet
        {
            // The box is recorded before OK is posted, so a program that goes on after its box
            // closes finds it already in Boxes().
            std::lock_guard guard(lock);
            boxes.push_back(std::move(seen));
        }
        // Posted, not sent: the watcher does not wait for the box to close.
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        return true;
    }

    // Reads the chosen filter and the folder, stores them for ShownDialog, then picks or cancels.
    // False means that the watcher tries again.
    bool AnswerOpenDialog(HWND dialogWindow) {
        const HWND filterCombo = GetDlgItem(dialogWindow, kFilterCombo);
        const LRESULT current = Ask(filterCombo, CB_GETCURSEL, 0, 0);
        if (current < 0) return false;  // not filled in yet
        const LRESULT length = Ask(filterCombo, CB_GETLBTEXTLEN, static_cast<WPARAM>(current), 0);
        std::wstring description(length > 0 ? static_cast<std::size_t>(length) + 1 : 1, L'\0');
        Ask(filterCombo, CB_GETLBTEXT, static_cast<WPARAM>(current),
            reinterpret_cast<LPARAM>(description.data()));
        description.resize(wcslen(description.c_str()));
        const std::wstring pattern = PatternOf(filterCombo, current);

        // The program opens the dialog with GetOpenFileNameA, so the dialog
        // answers CDM_GETFOLDERPATH in the ANSI code page.
        std::string folder(MAX_PATH * 4, '\0');
        const LRESULT folderLength =
            Ask(dialogWindow, CDM_GETFOLDERPATH, folder.size(), reinterpret_cast<LPARAM>(folder.data()));
        // The returned length counts the terminating null, so the text is cut at strlen instead.
        folder.resize(folderLength > 0 ? strlen(folder.c_str()) : 0);

        std::optional<std::string> answer;
        {
            std::lock_guard guard(lock);
            // Description and pattern are joined with a null between them, as in the filter string
            // a program passes in. The pick is copied under the same lock, so no message is sent
            // while it is held.
            dialog = Dialog{WideToUtf8(description) + '\0' + WideToUtf8(pattern), AnsiToUtf8(folder)};
            answer = pick;
        }
        // With no pick set at all the dialog is cancelled too, so an unexpected one cannot block
        // the test.
        if (!answer || answer->empty()) {
            PostMessageW(dialogWindow, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            return true;
        }
        // The plain edit control serves unless the file name combo box exists; then the Edit
        // inside that box takes the path.
        HWND nameBox = GetDlgItem(dialogWindow, kFileNameEdit);
        if (const HWND nameCombo = GetDlgItem(dialogWindow, kFileNameCombo); nameCombo != nullptr) {
            for (HWND control : Children(nameCombo)) {
                if (_wcsicmp(ClassName(control).c_str(), L"Edit") == 0) nameBox = control;
            }
        }
        if (nameBox == nullptr) return false;
        const std::wstring path = AnsiToWide(*answer);
        // Sent and waited for, so that the path is normally in place before OK is posted.
        Ask(nameBox, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
        PostMessageW(dialogWindow, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        return true;
    }

    // The watcher sees the flag only at the start of a round, so the join can wait for a round in
    // progress and its pause.
    void Stop() {
        stopping = true;
        if (watcher.joinable()) watcher.join();
    }
};

// The thread starts once State is fully built, and watches from then on. A test has to set its
// pick before the program opens the dialog.
ScriptedUser::ScriptedUser() : state_(std::make_unique<State>()) {
    state_->watcher = std::thread([state = state_.get()] { state->Watch(); });
}

ScriptedUser::~ScriptedUser() { state_->Stop(); }

// The pick stays in force for each later open-file dialog until another call replaces it.
void ScriptedUser::WillPick(const std::string& path) {
    std::lock_guard guard(state_->lock);
    state_->pick = path;
}

void ScriptedUser::WillCancel() {
    std::lock_guard guard(state_->lock);
    state_->pick = std::string();
}

std::vector<ScriptedUser::Box> ScriptedUser::Boxes() {
    std::lock_guard guard(state_->lock);
    return state_->boxes;
}

std::vector<std::string> ScriptedUser::Notes() {
    std::vector<std::string> texts;
    for (const Box& box : Boxes()) texts.push_back(box.text);
    return texts;
}

// Empty until an open-file dialog has been read; a later dialog replaces the earlier one.
std::optional<ScriptedUser::Dialog> ScriptedUser::ShownDialog() {
    std::lock_guard guard(state_->lock);
    return state_->dialog;
}
