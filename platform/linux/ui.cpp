// Choosing the UI, once, and the one fallback from a desktop dialog that
// cannot be shown to the terminal.
#include "ui.h"

#include "wine_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <utility>

namespace {

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

std::optional<std::string> FindOnPath(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const auto colon = folders.find(':');
        std::string folder(folders.substr(0, colon));
        if (folder.empty()) folder = ".";
        const std::string candidate = folder + "/" + std::string(name);
        struct stat info {};
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        folders.remove_prefix(colon + 1);
    }
}

// KDE's own tool on KDE, zenity elsewhere, whichever is there otherwise;
// nothing when neither is.
std::unique_ptr<Ui> DesktopTool() {
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    const bool kde = desktop != nullptr && std::string_view(desktop).find("KDE") != std::string_view::npos;
    auto zenity = FindOnPath("zenity");
    auto kdialog = FindOnPath("kdialog");
    if (kdialog && (kde || !zenity)) return KdialogUi(std::move(*kdialog));
    if (zenity) return ZenityUi(std::move(*zenity));
    return nullptr;
}

// The desktop's dialogs, and the terminal where one cannot be shown: a
// message is never lost, and a choice goes on where a person can answer it.
class DesktopOrTerminal final : public Ui {
public:
    explicit DesktopOrTerminal(std::unique_ptr<Ui> desktop)
        : desktop_(std::move(desktop)), terminal_(TerminalUi(stdin, stderr)) {}

    UiResult Message(const MessageRequest& request) override {
        return Shown([&](Ui& ui) { return ui.Message(request); }, false);
    }
    UiResult Note(const std::string& text) override {
        return Shown([&](Ui& ui) { return ui.Note(text); }, false);
    }
    UiResult MessageWithNote(const MessageRequest& request, const std::string& note) override {
        return Shown([&](Ui& ui) { return ui.MessageWithNote(request, note); }, false);
    }
    UiResult ChooseFile(const FileRequest& request) override {
        return Shown([&](Ui& ui) { return ui.ChooseFile(request); }, true);
    }
    UiResult ChooseRow(const ListRequest& request) override {
        return Shown([&](Ui& ui) { return ui.ChooseRow(request); }, true);
    }
    UiResult ChooseFolder(const std::string& title, const std::string& folder) override {
        if (!desktop_) return {UiEnd::Failed, {}, 0, "neither zenity nor kdialog is installed"};
        return desktop_->ChooseFolder(title, folder);
    }
    bool ChoosesFolders() const override { return desktop_ != nullptr; }
    void Remark(const std::string&) override {}

private:
    template <class Show>
    UiResult Shown(Show show, bool needsAnAnswer) {
        UiResult result = desktop_
                              ? show(*desktop_)
                              : UiResult{UiEnd::Failed, {}, 0, "neither zenity nor kdialog is installed"};
        if (result.end != UiEnd::Failed) return result;
        // A dialog that could not be shown is no cancel.
        std::fprintf(stderr, "kolvetx: cannot show the desktop dialog: %s\n", result.why.c_str());
        std::fflush(stderr);
        if (needsAnAnswer && !isatty(STDIN_FILENO)) return result;
        return show(*terminal_);
    }

    std::unique_ptr<Ui> desktop_;  // none when no dialog tool is installed
    std::unique_ptr<Ui> terminal_;
};

std::unique_ptr<Ui>& UiInPlace() {
    static std::unique_ptr<Ui> ui;
    return ui;
}

}  // namespace

std::unique_ptr<Ui> UiFromEnvironment() {
    bool desktop =
        (IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY")) && !isatty(STDIN_FILENO) && !isatty(STDERR_FILENO);
    if (const char* forced = std::getenv("KOLVETX_UI")) {
        if (std::string_view(forced) == "terminal") desktop = false;
        if (std::string_view(forced) == "desktop") desktop = true;
    }
    if (!desktop) return TerminalUi(stdin, stderr);
    return std::make_unique<DesktopOrTerminal>(DesktopTool());
}

Ui& CurrentUi() {
    auto& ui = UiInPlace();
    if (!ui) ui = UiFromEnvironment();
    return *ui;
}

std::unique_ptr<Ui> UseUi(std::unique_ptr<Ui> ui) { return std::exchange(UiInPlace(), std::move(ui)); }

bool IsExistingFile(const std::string& path) {
    const auto unixPath = ToUnixPath(path);
    struct stat info {};
    return unixPath && stat(unixPath->c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<std::size_t> RowNamed(const std::string& answer, std::size_t rows) {
    const unsigned long number = std::strtoul(answer.c_str(), nullptr, 10);
    if (number < 1 || number > rows || answer != std::to_string(number)) return std::nullopt;
    return number - 1;
}
