#include "desktop_ui.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

extern char** environ;

namespace {

enum class Tool { Zenity, Kdialog };

struct FoundTool {
    Tool tool;
    std::string path;
};

const char* NameOf(Tool tool) { return tool == Tool::Zenity ? "zenity" : "kdialog"; }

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
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        folders.remove_prefix(colon + 1);
    }
}

// KDE's own tool on KDE, zenity elsewhere, whichever is there otherwise.
std::optional<FoundTool> FindTool() {
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    const bool kde = desktop != nullptr && std::string_view(desktop).find("KDE") != std::string_view::npos;
    const Tool order[2] = {kde ? Tool::Kdialog : Tool::Zenity, kde ? Tool::Zenity : Tool::Kdialog};
    for (const Tool tool : order) {
        if (auto path = FindOnPath(NameOf(tool))) return FoundTool{tool, std::move(*path)};
    }
    return std::nullopt;
}

// Qt takes text that looks like markup as markup: given as escaped rich
// text, it shows exactly these characters.
std::string QtVerbatim(std::string_view text) {
    std::string out = "<qt>";
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\n': out += "<br>"; break;
            default: out += c;
        }
    }
    return out + "</qt>";
}

// GTK's patterns match case; Windows' do not.
std::string AnyCase(std::string_view pattern) {
    std::string out;
    for (const char c : pattern) {
        const bool lower = c >= 'a' && c <= 'z';
        const bool upper = c >= 'A' && c <= 'Z';
        if (lower || upper) {
            const char other = static_cast<char>(lower ? c - 'a' + 'A' : c - 'A' + 'a');
            out += '[';
            out += c;
            out += other;
            out += ']';
        } else {
            out += c;
        }
    }
    return out;
}

// The tools split a filter at "|": a description keeps none.
std::string WithoutBars(std::string text) {
    std::erase(text, '|');
    return text;
}

std::string Joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const auto& part : parts) out += (out.empty() ? "" : std::string(separator)) + part;
    return out;
}

std::vector<std::string> MessageArguments(Tool tool, const std::string& title, const std::string& text,
                                          bool errorIcon) {
    if (tool == Tool::Zenity) {
        std::vector<std::string> arguments = {errorIcon ? "--error" : "--info", "--title=" + title,
                                              "--text=" + text, "--no-markup", "--modal", "--ok-label=OK"};
        if (!errorIcon) arguments.push_back("--icon-name=");
        return arguments;
    }
    return {"--title", title, errorIcon ? "--error" : "--msgbox", QtVerbatim(text)};
}

std::vector<std::string> FileDialogArguments(Tool tool, const std::string& title,
                                             const std::vector<FileFilter>& filters, const std::string& folder) {
    const std::string start = folder.ends_with('/') ? folder : folder + "/";
    if (tool == Tool::Zenity) {
        std::vector<std::string> arguments = {"--file-selection", "--title=" + title, "--modal",
                                              "--filename=" + start};
        for (const auto& filter : filters) {
            std::vector<std::string> patterns;
            for (const auto& pattern : filter.patterns) patterns.push_back(AnyCase(pattern));
            arguments.push_back("--file-filter=" + WithoutBars(filter.description) + " | " + Joined(patterns, " "));
        }
        return arguments;
    }
    std::vector<std::string> lines;
    for (const auto& filter : filters) {
        lines.push_back(Joined(filter.patterns, " ") + "|" + WithoutBars(filter.description));
    }
    return {"--title", title, "--getopenfilename", start, Joined(lines, "\n")};
}

std::vector<std::string> ListArguments(Tool tool, const std::string& title, const std::string& text,
                                       const std::vector<std::string>& columns,
                                       const std::vector<std::vector<std::string>>& rows) {
    if (tool == Tool::Zenity) {
        std::vector<std::string> arguments = {"--list",        "--title=" + title, "--text=" + text,
                                              "--modal",       "--width=900",      "--height=400",
                                              "--hide-column=1", "--print-column=1", "--column=#"};
        for (const auto& column : columns) arguments.push_back("--column=" + column);
        for (const auto& row : rows) arguments.insert(arguments.end(), row.begin(), row.end());
        return arguments;
    }
    // kdialog's menu shows one text a row.
    std::vector<std::string> arguments = {"--title", title, "--menu", text};
    for (const auto& row : rows) {
        if (row.empty()) continue;
        arguments.push_back(row.front());
        arguments.push_back(Joined(std::vector<std::string>(row.begin() + 1, row.end()), "  —  "));
    }
    return arguments;
}

struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) == 0) {
            read = ends[0];
            write = ends[1];
        }
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe() {
        CloseWrite();
        if (read >= 0) close(read);
    }
    void CloseWrite() {
        if (write >= 0) close(std::exchange(write, -1));
    }
};

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

struct ToolOutput {
    int status = 0;
    std::string out;
    std::string err;
};

// Reads both pipes to their end, so a chatty tool never blocks on a full one.
void Drain(Pipe& out, Pipe& err, ToolOutput& output) {
    pollfd fds[2] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}};
    std::string* targets[2] = {&output.out, &output.err};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                targets[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

DialogResult Failed(std::string why) { return {DialogEnd::Failed, {}, std::move(why)}; }

std::string LastLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const auto newline = text.rfind('\n');
    return newline == std::string::npos ? text : text.substr(newline + 1);
}

DialogResult Run(const FoundTool& tool, const std::vector<std::string>& arguments) {
    Pipe out;
    Pipe err;
    if (out.read < 0 || err.read < 0) return Failed(std::string("cannot make a pipe: ") + std::strerror(errno));
    SpawnActions actions;
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions.get(), out.write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), err.write, STDERR_FILENO);

    std::vector<char*> argv;
    std::string program = tool.path;
    argv.push_back(program.data());
    std::vector<std::string> owned = arguments;
    for (auto& argument : owned) argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t child = -1;
    const int spawned = posix_spawn(&child, tool.path.c_str(), actions.get(), nullptr, argv.data(), environ);
    if (spawned != 0) return Failed("cannot start " + tool.path + ": " + std::strerror(spawned));
    out.CloseWrite();
    err.CloseWrite();

    ToolOutput output;
    Drain(out, err, output);
    while (waitpid(child, &output.status, 0) < 0 && errno == EINTR) {
    }

    const std::string name = NameOf(tool.tool);
    if (WIFSIGNALED(output.status)) {
        return Failed(name + " was stopped by signal " + std::to_string(WTERMSIG(output.status)) +
                      (output.err.empty() ? "" : ": " + LastLine(output.err)));
    }
    const int code = WEXITSTATUS(output.status);
    // GTK ends with 1, a cancel's status, when it cannot reach the display.
    const bool noDisplay = output.err.find("cannot open display") != std::string::npos ||
                           output.err.find("could not connect to display") != std::string::npos;
    if (code == 0 && !noDisplay) {
        std::string answer = output.out;
        if (answer.ends_with('\n')) answer.pop_back();
        return {DialogEnd::Answered, std::move(answer), {}};
    }
    if (code == 1 && !noDisplay) return {DialogEnd::Cancelled, {}, {}};
    return Failed(name + " ended with status " + std::to_string(code) +
                  (output.err.empty() ? "" : ": " + LastLine(output.err)));
}

}  // namespace

UiKind ChosenUi() {
    if (const char* forced = std::getenv("KOLVETX_UI")) {
        if (std::string_view(forced) == "terminal") return UiKind::Terminal;
        if (std::string_view(forced) == "desktop") return UiKind::Desktop;
    }
    const bool display = IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
    const bool fromTerminal = isatty(STDIN_FILENO) || isatty(STDERR_FILENO);
    return display && !fromTerminal ? UiKind::Desktop : UiKind::Terminal;
}

bool HasTerminal() { return isatty(STDIN_FILENO) != 0; }

DialogResult ShowDesktopMessage(const std::string& title, const std::string& text, bool errorIcon) {
    const auto tool = FindTool();
    if (!tool) return Failed("neither zenity nor kdialog is installed");
    const DialogResult result = Run(*tool, MessageArguments(tool->tool, title, text, errorIcon));
    // Closing the box another way than with OK still closes it.
    if (result.end == DialogEnd::Cancelled) return {DialogEnd::Answered, {}, {}};
    return result;
}

DialogResult ShowDesktopFileDialog(const std::string& title, const std::vector<FileFilter>& filters,
                                   const std::string& folder) {
    const auto tool = FindTool();
    if (!tool) return Failed("neither zenity nor kdialog is installed");
    return Run(*tool, FileDialogArguments(tool->tool, title, filters, folder));
}

DialogResult ShowDesktopList(const std::string& title, const std::string& text,
                             const std::vector<std::string>& columns,
                             const std::vector<std::vector<std::string>>& rows) {
    const auto tool = FindTool();
    if (!tool) return Failed("neither zenity nor kdialog is installed");
    return Run(*tool, ListArguments(tool->tool, title, text, columns, rows));
}

void ReportDialogFailure(const DialogResult& result) {
    std::fprintf(stderr, "kolvetx: cannot show the desktop dialog: %s\n", result.why.c_str());
    std::fflush(stderr);
}
