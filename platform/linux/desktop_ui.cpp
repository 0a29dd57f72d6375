#include "desktop_ui.h"

#include "descriptor.h"
#include "interrupts.h"
#include "text.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

// Handed to the child unchanged, so the tool sees the same display and language settings as this
// process.
extern char** environ;

namespace {

// Counts the first ask too, so a dialog is repeated at most twice.
constexpr int kMostAsks = 3;

// The two ends of a pipe.
struct Pipe {
    Descriptor read;
    Descriptor write;
    // When pipe2 fails both ends stay at -1, which Run checks for. O_CLOEXEC keeps the original
    // ends out of the started tool; the copies dup2 makes on its standard streams do not carry the
    // flag.
    Pipe() {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) == 0) {
            read = Descriptor(ends[0]);
            write = Descriptor(ends[1]);
        }
    }
};

// Owns the list of steps the child performs before the tool starts. It cannot be copied, since two
// owners would destroy the same list.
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

// The child starts with no signal held back, whatever the run holds at the spawn.
class SpawnAttributes {
public:
    SpawnAttributes() {
        posix_spawnattr_init(&attributes_);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes_, &none);
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    const posix_spawnattr_t* get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

struct ToolOutput {
    // The raw status from waitpid, to be taken apart with the WIFSIGNALED and WEXITSTATUS macros.
    int status = 0;
    std::string out;
    std::string err;
};

// Reads both pipes to their end, so a chatty tool never blocks on a full one;
// false when the time given (none: -1) ran out first.
bool Drain(Pipe& out, Pipe& err, ToolOutput& output, std::chrono::milliseconds timeout) {
    pollfd fds[2] = {{out.read.get(), POLLIN, 0}, {err.read.get(), POLLIN, 0}};
    std::string* targets[2] = {&output.out, &output.err};
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int open = 2;
    while (open > 0) {
        int wait = -1;
        if (timeout.count() >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            wait = static_cast<int>(left.count());
        }
        const int ready = poll(fds, 2, wait);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return true;
        }
        if (ready == 0) return false;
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
    return true;
}

UiResult Failed(std::string why) { return {UiEnd::Failed, {}, 0, std::move(why)}; }

// The tool's last line that says something: the settings store's warnings
// (dconf, GIO: a session bus that is missing) are about the desktop, not the dialog.
std::string LastLine(const std::string& text) {
    std::string last;
    for (std::size_t start = 0; start < text.size();) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const bool settings = line.find("dconf-WARNING **: ") != std::string::npos ||
                              line.find("GLib-GIO-WARNING **: ") != std::string::npos;
        if (!line.empty() && !settings) last = std::move(line);
        start = end + 1;
    }
    return last;
}

// A name as a dialog can show it: bytes that are no UTF-8 become U+FFFD.
std::string Shown(const std::string& name) { return Utf8FromUtf16(Utf16FromUtf8(name)); }

// ": " and the tool's last words, where it said any.
std::string Said(const std::string& err) {
    const std::string last = LastLine(err);
    return last.empty() ? std::string() : ": " + last;
}

}  // namespace

std::string DesktopUi::Joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    // An empty part in the middle keeps its place: "a", "" and "b" joined with "|" give "a||b".
    for (const auto& part : parts) out += (out.empty() ? "" : std::string(separator)) + part;
    return out;
}

UiResult DesktopUi::Run(const Arguments& arguments, std::chrono::milliseconds timeout) const {
    Pipe out;
    Pipe err;
    if (out.read.get() < 0 || err.read.get() < 0)
        return Failed(std::string("cannot make a pipe: ") + std::strerror(errno));
    SpawnActions actions;
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions.get(), out.write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), err.write.get(), STDERR_FILENO);

    std::vector<char*> argv;
    std::string program = path_;
    argv.push_back(program.data());
    std::vector<std::string> owned = arguments;
    for (auto& argument : owned) argv.push_back(argument.data());
    argv.push_back(nullptr);

    const SpawnAttributes attributes;
    pid_t child = -1;
    int spawned = 0;
    {
        // Known to an interrupt from the instant it exists: the run's end ends the dialog too.
        const InterruptsHeld held;
        spawned = posix_spawn(&child, path_.c_str(), actions.get(), attributes.get(), argv.data(), environ);
        if (spawned == 0) EndOnInterrupt(child);
    }
    if (spawned != 0) return Failed("cannot start " + path_ + ": " + std::strerror(spawned));
    out.write.reset();
    err.write.reset();

    ToolOutput output;
    const bool ended = Drain(out, err, output, timeout);
    if (!ended) kill(child, SIGKILL);
    // Waited for unreaped, so that until it is forgotten its id names no other process.
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    {
        const InterruptsHeld held;
        EndOnInterrupt(0);
        while (waitpid(child, &output.status, 0) < 0 && errno == EINTR) {
        }
    }
    if (!ended) {
        return Failed(name_ + " did not answer within " + std::to_string(timeout.count() / 1000) + " s" +
                      Said(output.err));
    }

    if (WIFSIGNALED(output.status)) {
        return Failed(name_ + " was stopped by signal " + std::to_string(WTERMSIG(output.status)) +
                      Said(output.err));
    }
    const int code = WEXITSTATUS(output.status);
    // GTK ends with 1, a cancel's status, when it cannot reach the display.
    const bool noDisplay = output.err.find("cannot open display") != std::string::npos ||
                           output.err.find("could not connect to display") != std::string::npos;
    if (code == 0 && !noDisplay) {
        std::string answer = output.out;
        if (answer.ends_with('\n')) answer.pop_back();
        return {UiEnd::Answered, std::move(answer), 0, {}};
    }
    if (code == 1 && !noDisplay) return {UiEnd::Cancelled, {}, 0, {}};
    return Failed(name_ + " ended with status " + std::to_string(code) + Said(output.err));
}

// --version opens the display as a dialog does: a tool that cannot draw
// there (authorization refused, a server gone) fails it, and says why.
std::optional<std::string> DesktopUi::WhyNothingShows() {
    const UiResult result = Run({"--version"}, std::chrono::seconds(10));
    if (result.end == UiEnd::Answered) return std::nullopt;
    if (result.end == UiEnd::Failed) return result.why;
    return name_ + " ended with status 1";
}

UiResult DesktopUi::Message(const MessageRequest& request) {
    const UiResult result = Run(MessageArguments(request));
    // Closing the box another way than with OK still closes it.
    if (result.end == UiEnd::Cancelled) return {UiEnd::Answered, {}, 0, {}};
    return result;
}

UiResult DesktopUi::Note(const std::string& text) { return Message({"KolvetX", text, false}); }

UiResult DesktopUi::MessageWithNote(const MessageRequest& request, const std::string& note) {
    // A dialog wraps at spaces, and split a command a note ends with
    // between "kolvetx" and its option: the command goes on a line of its own.
    // It starts with the program, by name or by its quoted path, or with the
    // printf that spells the save; the first such start after ": " is taken.
    std::string shown = note;
    std::size_t start = std::string::npos;
    for (const char* begins : {": kolvetx --restore", ": save=$(printf '", ": '/"}) {
        const auto at = shown.find(begins);
        if (at != std::string::npos && shown.find(" --restore", at) != std::string::npos)
            start = std::min(start, at);
    }
    if (start != std::string::npos) shown.replace(start, 2, ":\n");
    return Message({request.title, request.text + "\n\n" + shown, request.errorIcon});
}

UiResult DesktopUi::ChooseFile(const FileRequest& request) {
    std::vector<Filter> filters;
    for (const auto& given : request.filters) {
        Filter filter{given.description, {}};
        std::erase(filter.description, '|');
        const std::string& patterns = given.patterns;
        // Splits at ";" and skips empty pieces: "*.sav;;*.dat" gives "*.sav" and "*.dat". For the
        // last piece, end is the text's length, so start moves past it and the loop stops.
        for (std::size_t start = 0; start <= patterns.size();) {
            const auto end = std::min(patterns.find(';', start), patterns.size());
            if (end > start) filter.patterns.push_back(patterns.substr(start, end - start));
            start = end + 1;
        }
        // A filter left without patterns is not offered.
        if (!filter.patterns.empty()) filters.push_back(std::move(filter));
    }
    // An empty folder becomes "/", the root.
    const std::string folder = request.folder.ends_with('/') ? request.folder : request.folder + "/";
    UiResult chosen;
    // As on Windows, only an existing file is taken: a name typed into the
    // dialog that is not there is asked for again. A tool that keeps
    // answering so is broken, and so is one that answers OK with nothing.
    for (int asked = 0; asked < kMostAsks; ++asked) {
        chosen = Run(FileArguments(request.title, filters, folder));
        if (chosen.end != UiEnd::Answered) return chosen;
        if (chosen.answer.empty()) return Failed("the dialog answered OK without a file");
        if (!request.mustExist || IsExistingFile(chosen.answer)) return chosen;
        // Kept as the result in case this was the last ask; otherwise the next run overwrites it.
        chosen = Failed("the dialog answered a file that is not there: " + chosen.answer);
    }
    return chosen;
}

UiResult DesktopUi::ChooseFolder(const std::string& title, const std::string& folder) {
    UiResult chosen = Run(FolderArguments(title, folder.ends_with('/') ? folder : folder + "/"));
    if (chosen.end == UiEnd::Answered && chosen.answer.empty())
        return Failed("the dialog answered OK without a folder");
    return chosen;
}

UiResult DesktopUi::ChooseRow(const ListRequest& request) {
    std::vector<std::vector<std::string>> rows;
    for (std::size_t i = 0; i < request.rows.size(); ++i) {
        // The leading number, counted from 1, tells apart rows whose cells look the same.
        rows.push_back({std::to_string(i + 1)});
        for (const auto& cell : request.rows[i]) rows.back().push_back(Shown(cell));
    }
    UiResult shown;
    // OK with no row picked asks again; a tool that keeps doing so is broken.
    for (int asked = 0; asked < kMostAsks; ++asked) {
        shown = Run(ListArguments(request, rows));
        if (shown.end != UiEnd::Answered) return shown;
        // The answer is checked against the number of rows shown, so an empty or unknown one leads
        // to another ask, and to Failed after the last.
        if (const auto row = RowNamed(shown.answer, rows.size())) return {UiEnd::Answered, {}, *row, {}};
        shown = Failed("the list answered no row it showed: \"" + shown.answer + "\"");
    }
    return shown;
}
