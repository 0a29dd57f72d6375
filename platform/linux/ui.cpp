// Choosing the UI, once, and the one fallback from a desktop dialog that
// cannot be shown to the terminal.
#include "ui.h"

#include "text.h"
#include "wine_paths.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <utility>

extern char** environ;

namespace {

// The width of a window's text that does not wrap by itself.
constexpr std::size_t kWindowColumns = 70;

// An empty value counts as unset, so DISPLAY="" is no display.
bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// The first folder in PATH order wins. stat follows links, and the regular-file test keeps out
// folders, which can pass X_OK too.
std::optional<std::string> FindOnPath(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const auto colon = folders.find(':');
        std::string folder(folders.substr(0, colon));
        // An empty item, as in "/bin::/opt" or after a trailing colon, stands for the current
        // folder.
        if (folder.empty()) folder = ".";
        const std::string candidate = folder + "/" + std::string(name);
        struct stat info {};
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        // Checked after the look-up, so the last folder, which has no colon behind it, is tried
        // too.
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
    // With both tools there, kdialog is taken on KDE alone; zenity is taken otherwise, or on KDE
    // when kdialog is missing.
    if (kdialog && (kde || !zenity)) return KdialogUi(std::move(*kdialog));
    if (zenity) return ZenityUi(std::move(*zenity));
    return nullptr;
}

// The desktop's dialogs, and the terminal where one cannot be shown: a
// message is never lost, and a choice goes on where a person can answer it.
class DesktopOrTerminal final : public Ui {
public:
    // desktop may be null; Shown then reports that no tool is installed and goes on as for a
    // failed dialog.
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
        const UiResult result = desktop_->ChooseFolder(title, folder);
        if (result.end == UiEnd::Failed) {
            std::fprintf(stderr, "kolvetx: cannot show the desktop dialog: %s\n", result.why.c_str());
            std::fflush(stderr);
        }
        return result;
    }
    bool ChoosesFolders() const override { return desktop_ != nullptr; }
    void Remark(const std::string&) override {}

private:
    // Runs show on the desktop first. Answered and Cancelled are final; Failed alone leads to a
    // second run on the terminal, so show must be callable twice.
    template <class Show>
    UiResult Shown(Show show, bool needsAnAnswer) {
        UiResult result = desktop_
                              ? show(*desktop_)
                              : UiResult{UiEnd::Failed, {}, 0, "neither zenity nor kdialog is installed"};
        if (result.end != UiEnd::Failed) return result;
        // A dialog that could not be shown is no cancel.
        std::fprintf(stderr, "kolvetx: cannot show the desktop dialog: %s\n", result.why.c_str());
        std::fflush(stderr);
        // Without a terminal on stdin nobody could answer a choice, so the caller gets the Failed
        // result; a message is still printed.
        if (needsAnAnswer && !isatty(STDIN_FILENO)) return result;
        return show(*terminal_);
    }

    std::unique_ptr<Ui> desktop_;  // none when no dialog tool is installed
    std::unique_ptr<Ui> terminal_;
};

bool DesktopChosen() {
    bool desktop =
        (IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY")) && !isatty(STDIN_FILENO) && !isatty(STDERR_FILENO);
    if (const char* forced = std::getenv("KOLVETX_UI")) {
        if (std::string_view(forced) == "terminal") desktop = false;
        if (std::string_view(forced) == "desktop") desktop = true;
    }
    return desktop;
}

// Starts program with arguments, its input and output on /dev/null, the
// environment with locale for LC_ALL when one is given; no child when it cannot start.
pid_t Start(const std::string& program, std::vector<std::string> arguments, const char* locale = nullptr) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    std::string name = program;
    argv.push_back(name.data());
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> settings;
    for (char** setting = environ; *setting != nullptr; ++setting) {
        if (locale == nullptr || !std::string_view(*setting).starts_with("LC_ALL="))
            settings.emplace_back(*setting);
    }
    if (locale != nullptr) settings.push_back(std::string("LC_ALL=") + locale);
    std::vector<char*> envp;
    for (auto& setting : settings) envp.push_back(setting.data());
    envp.push_back(nullptr);
    pid_t child = -1;
    if (posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) child = -1;
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

// CurrentUi and UseUi share this one slot, which is empty until either fills it.
std::unique_ptr<Ui>& UiInPlace() {
    static std::unique_ptr<Ui> ui;
    return ui;
}

}  // namespace

std::unique_ptr<Ui> UiFromEnvironment() {
    if (!DesktopChosen()) return TerminalUi(stdin, stderr);
    return std::make_unique<DesktopOrTerminal>(DesktopTool());
}

namespace {

bool Connects(const std::string& path, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    if (path.size() + offset >= sizeof address.sun_path) return false;
    path.copy(address.sun_path + offset, path.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return false;
    const bool connected = connect(socket, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    close(socket);
    return connected;
}

// Whether a display the environment names answers: a dialog tool fails on
// one that does not. Only local displays are asked; another host's is taken
// on trust, and so is a desktop forced with none named.
bool NamedDisplayAnswers() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* x = std::getenv("DISPLAY");
    if ((wayland == nullptr || *wayland == '\0') && (x == nullptr || *x == '\0')) return true;
    if (wayland != nullptr && *wayland != '\0') {
        std::string socket = wayland;
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (socket.front() != '/' && runtime != nullptr) socket = std::string(runtime) + "/" + socket;
        if (socket.front() == '/' && Connects(socket, false)) return true;
    }
    if (x == nullptr || *x == '\0') return false;
    std::string_view display = x;
    if (display.starts_with("unix:")) display.remove_prefix(4);
    if (!display.starts_with(':')) return true;
    display.remove_prefix(1);
    const std::string_view number = display.substr(0, display.find('.'));
    if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos) return true;
    // Xorg and Xvfb listen at the named socket and at its abstract twin.
    const std::string socket = "/tmp/.X11-unix/X" + std::string(number);
    return Connects(socket, false) || Connects(socket, true);
}

}  // namespace

std::optional<Unseen> WhyNothingCanBeShown(std::string* toolSaid) {
    if (!DesktopChosen() || isatty(STDIN_FILENO) || isatty(STDOUT_FILENO) || isatty(STDERR_FILENO)) {
        return std::nullopt;
    }
    const auto tool = DesktopTool();
    if (!tool) return Unseen::NoDialogTool;
    if (!NamedDisplayAnswers()) return Unseen::DisplayDoesNotAnswer;
    // A display that answers may still refuse the tool (no authorization).
    if (auto why = tool->WhyNothingShows()) {
        if (toolSaid != nullptr) *toolSaid = std::move(*why);
        return Unseen::ToolCannotOpenDisplay;
    }
    return std::nullopt;
}

void NotifyDesktop(const std::string& text) {
    if (const auto notifySend = FindOnPath("notify-send")) {
        const pid_t child = Start(*notifySend, {"--app-name=KolvetX", "--urgency=critical", "KolvetX", text});
        // Without a notification service it may wait on the session bus: not for long.
        int status = 0;
        for (int tries = 0; child > 0 && tries < 50; ++tries) {
            const pid_t done = waitpid(child, &status, WNOHANG);
            if (done == child) {
                if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
                break;
            }
            if (done < 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (child > 0 && waitpid(child, &status, WNOHANG) == 0) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
    }
    // A window that stays until it is closed, long after this run has ended.
    // xmessage neither wraps nor draws UTF-8 by itself: the text comes in
    // lines, and its widgets draw through a font set, in C.UTF-8, which every
    // glibc has (a player's ja_JP.UTF-8 may not be generated, and then nothing
    // is drawn). Xlib completes the set from the fonts the server has;
    // xfonts-base's misc-fixed 14 has Latin and JIS X 0208 in one size.
    if (const auto xmessage = FindOnPath("xmessage")) {
        Start(*xmessage,
              {"-center", "-title", "KolvetX", "-xrm", "*international: true", "-xrm",
               "*fontSet: -misc-fixed-medium-r-normal--14-*-*-*-*-*-*-*,*", Wrapped(text, kWindowColumns)},
              "C.UTF-8");
    }
}

// The reference holds until UseUi swaps the UI out and its returned owner is destroyed.
Ui& CurrentUi() {
    auto& ui = UiInPlace();
    if (!ui) ui = UiFromEnvironment();
    return *ui;
}

// Gives back null when no UI was in place yet; putting null in place makes CurrentUi choose
// afresh.
std::unique_ptr<Ui> UseUi(std::unique_ptr<Ui> ui) { return std::exchange(UiInPlace(), std::move(ui)); }

// A path that cannot be mapped counts as no file, and so does a folder.
bool IsExistingFile(const std::string& path) {
    const auto unixPath = ToUnixPath(path);
    struct stat info {};
    return unixPath && stat(unixPath->c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// strtoul alone would accept " 3", "+3", "03" or "3x"; comparing with the number written back
// refuses them. "3" gives row 2 when there are at least three rows.
std::optional<std::size_t> RowNamed(const std::string& answer, std::size_t rows) {
    const unsigned long number = std::strtoul(answer.c_str(), nullptr, 10);
    if (number < 1 || number > rows || answer != std::to_string(number)) return std::nullopt;
    return number - 1;
}
