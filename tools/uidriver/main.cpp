// uidriver.exe: acts as the user of kolvetx.exe under Wine or Windows.
//
//   uidriver.exe [--pick PATH | --cancel] [--timeout SECONDS] [--linger MS] -- PROGRAM [ARGS...]
//
// Starts PROGRAM, then answers every message box of it with OK and its
// open-file dialog with PATH (typed into the name box, then Open) or Cancel
// (the default). Each event is one line on standard output (see Transcript.h):
//   box     title, text, icon (none/present), owner, buttons
//   dialog  title, owner, filter, pattern, folder
//   ok | pick (path) | cancel      the answer given
//   exit    code                   the program's exit code
//   error   what                   the driver's own failure
// --linger waits before each answer, so a window can be photographed.
// Exit status: the program's, 124 on timeout (the program is killed), 125 on
// a driver failure.
#include "FileDialogWindow.h"
#include "ForeignWindow.h"
#include "MessageBoxWindow.h"
#include "TargetProcess.h"
#include "Transcript.h"
#include "WideText.h"

#include <shellapi.h>

#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kTimeoutExit = 124;
constexpr int kDriverFailureExit = 125;
constexpr DWORD kPollMs = 50;

struct Options {
    std::optional<std::wstring> pick;
    DWORD timeoutMs = 60'000;
    DWORD lingerMs = 0;
    std::vector<std::wstring> program;
};

DWORD ParseNumber(const std::wstring& text) {
    std::size_t used = 0;
    unsigned long value = 0;
    try {
        value = std::stoul(text, &used);
    } catch (const std::logic_error&) {
        used = 0;
    }
    if (used == 0 || used != text.size() || value > 4'000'000) {
        throw std::invalid_argument("not a number: " + Utf8Of(text));
    }
    return static_cast<DWORD>(value);
}

Options ParseOptions(const std::vector<std::wstring>& arguments) {
    Options options;
    std::size_t i = 1;
    for (; i < arguments.size() && arguments[i] != L"--"; ++i) {
        const std::wstring& option = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (option == L"--pick" && hasValue) {
            options.pick = arguments[++i];
        } else if (option == L"--cancel") {
            options.pick.reset();
        } else if (option == L"--timeout" && hasValue) {
            options.timeoutMs = ParseNumber(arguments[++i]) * 1000;
        } else if (option == L"--linger" && hasValue) {
            options.lingerMs = ParseNumber(arguments[++i]);
        } else {
            throw std::invalid_argument("unknown option or missing value: " + Utf8Of(option));
        }
    }
    if (i + 1 >= arguments.size()) throw std::invalid_argument("no program after --");
    options.program.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1, arguments.end());
    return options;
}

std::vector<std::wstring> CommandLineArguments() {
    int count = 0;
    LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> arguments(list, list + count);
    LocalFree(list);
    return arguments;
}

// False, with nothing done, while the box cannot be read whole yet.
bool AnswerMessageBox(HWND box, const TargetProcess& target, DWORD lingerMs) {
    const MessageBoxView view = ReadMessageBox(box);
    if (!view.complete) return false;
    std::wstring buttons;
    for (const auto& button : view.buttons) buttons += (buttons.empty() ? L"" : L"|") + button;
    TranscriptLine("box")
        .Field("title", view.title)
        .Field("text", view.text)
        .Field("icon", view.hasIcon ? "present" : "none")
        .Field("owner", DescribeOwner(box, target.id()))
        .Field("buttons", buttons)
        .Write();
    Sleep(lingerMs);
    PressButton(box, IDOK);
    TranscriptLine("ok").Write();
    return true;
}

void AnswerFileDialog(HWND dialog, const TargetProcess& target, const Options& options) {
    const auto view = ReadFileDialog(dialog, target.handle());
    if (!view) throw std::runtime_error("the open-file dialog did not fill its controls");
    TranscriptLine("dialog")
        .Field("title", view->title)
        .Field("owner", DescribeOwner(dialog, target.id()))
        .Field("filter", view->filter)
        .Field("pattern", view->pattern)
        .Field("folder", view->folder)
        .Write();
    Sleep(options.lingerMs);
    if (options.pick) {
        if (!PickFile(dialog, *options.pick)) throw std::runtime_error("cannot type into the file name box");
        TranscriptLine("pick").Field("path", *options.pick).Write();
    } else {
        PressButton(dialog, IDCANCEL);
        TranscriptLine("cancel").Write();
    }
}

int Drive(const Options& options) {
    const TargetProcess target(options.program);
    std::set<HWND> answered;
    const ULONGLONG deadline = GetTickCount64() + options.timeoutMs;
    while (!target.WaitForExit(kPollMs)) {
        if (GetTickCount64() > deadline) {
            target.Kill();
            TranscriptLine("error").Field("what", "timeout: the program did not end").Write();
            return kTimeoutExit;
        }
        // Forget closed windows, so a new one is never taken for an old one.
        std::erase_if(answered, [](HWND window) { return !IsWindow(window); });
        for (HWND window : DialogWindowsOf(target.id())) {
            if (!answered.insert(window).second) continue;
            try {
                if (IsFileDialog(window)) {
                    AnswerFileDialog(window, target, options);
                } else if (!AnswerMessageBox(window, target, options.lingerMs)) {
                    answered.erase(window);
                }
            } catch (...) {
                // Nobody would answer it any more.
                target.Kill();
                throw;
            }
        }
    }
    const DWORD code = target.ExitCode();
    TranscriptLine("exit").Field("code", std::to_string(code)).Write();
    return static_cast<int>(code);
}

}  // namespace

int main() {
    try {
        return Drive(ParseOptions(CommandLineArguments()));
    } catch (const std::exception& failure) {
        TranscriptLine("error").Field("what", failure.what()).Write();
        return kDriverFailureExit;
    }
}
