// The terminal: a box is one line, then, when a person is at the terminal,
// Enter for the OK button; a choice is a prompt and one line of input, where
// an empty line or the end of input cancels.
#include "text.h"
#include "ui.h"

#include "win32api.h"
#include "wine_paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

bool InJapanese() { return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE; }

// What a box that waits says after its line, on a line of its own that does
// not start as a box does.
std::string PressEnter() { return InJapanese() ? "[Enter キーを押してください] " : "[Press Enter] "; }

// The prompt's own words, in the player's language.
std::string OpenPrompt(const std::string& filters, const std::string& folder) {
    if (InJapanese())
        return "ファイルを開く: " + filters + "、フォルダー " + folder + " から (空行で取り消し)\n> ";
    return "Open a file: " + filters + ", from folder " + folder + " (an empty line cancels)\n> ";
}

std::string TryAgain() {
    return InJapanese() ? "もう一度入力するか、空行で取り消してください。\n> "
                        : "Try again, or an empty line cancels.\n> ";
}

// Why path (Windows' or Linux's form) is no file the program can open, in
// the player's language; nothing when it is one.
std::optional<std::string> WhyNoFile(const std::string& path) {
    const bool japanese = InJapanese();
    const auto unixPath = ToUnixPath(path);
    struct stat info {};
    if (!unixPath || stat(unixPath->c_str(), &info) != 0) {
        if (!unixPath || errno == ENOENT || errno == ENOTDIR)
            return japanese ? "ファイルが見つかりません。" : "file not found.";
        const std::string reason = std::strerror(errno);
        return japanese ? "読み込めません: " + reason + "。" : "cannot be read: " + reason + ".";
    }
    if (S_ISDIR(info.st_mode))
        return japanese ? "ファイルではなくフォルダーです。" : "is a folder, not a file.";
    if (!S_ISREG(info.st_mode)) return japanese ? "通常のファイルではありません。" : "is not a regular file.";
    // Opened and closed at once: no byte read, no time changed.
    const int file = open(unixPath->c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) {
        const std::string reason = std::strerror(errno);
        return japanese ? "読み込めません: " + reason + "。" : "cannot be read: " + reason + ".";
    }
    close(file);
    return std::nullopt;
}

// "~" and "~/..." are the home folder, "~name/..." that account's, as the
// shell reads them; anything else, or an account that does not exist, stays.
std::string HomeExpanded(const std::string& answer) {
    if (!answer.starts_with('~')) return answer;
    const auto slash = answer.find('/');
    const std::string account = answer.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::string home;
    if (account.empty()) {
        if (const char* value = std::getenv("HOME")) {
            home = value;
        } else if (const passwd* entry = getpwuid(getuid())) {
            home = entry->pw_dir;
        }
    } else if (const passwd* entry = getpwnam(account.c_str())) {
        home = entry->pw_dir;
    }
    if (home.empty()) return answer;
    return home + (slash == std::string::npos ? std::string() : answer.substr(slash));
}

// As "description [pattern]; ...".
std::string DescribeFilters(const std::vector<FileFilter>& filters) {
    if (filters.empty()) return InJapanese() ? "すべてのファイル" : "all files";
    std::string text;
    for (const auto& filter : filters) {
        if (!text.empty()) text += "; ";
        text += filter.description + " [" + filter.patterns + "]";
    }
    return text;
}

// A path typed as Linux writes them (from "/" or the current folder) holds
// "\\" only as part of a name, which Windows-style reading would split, as the
// command line refuses. A path from a drive letter is Windows' own form.
bool IsLinuxPathWithBackslash(const std::string& answer) {
    const bool fromDrive = answer.size() >= 2 && answer[1] == ':' &&
                           ((answer[0] >= 'A' && answer[0] <= 'Z') || (answer[0] >= 'a' && answer[0] <= 'z'));
    return !fromDrive && answer.find('\\') != std::string::npos;
}

std::string Resolve(const std::string& answer, const std::string& folder) {
    const bool absolute =
        answer.starts_with('/') || answer.starts_with('\\') || (answer.size() >= 2 && answer[1] == ':');
    if (absolute || folder.empty()) return answer;
    return folder + (folder.ends_with('/') || folder.ends_with('\\') ? "" : "/") + answer;
}

class Terminal final : public Ui {
public:
    Terminal(std::FILE* in, std::FILE* out) : in_(in), out_(out) {}

    UiResult Message(const MessageRequest& request) override { return MessageWithNote(request, {}); }

    // The note's line comes before the wait, so the player reads it first.
    UiResult MessageWithNote(const MessageRequest& request, const std::string& note) override {
        Say(request.title + ": " + request.text + "\n");
        if (!note.empty()) Say(note + "\n");
        std::string enter;
        if (isatty(fileno(in_))) {
            Say(PressEnter());
            ReadLine(enter);
            // The Enter echoed on the terminal does not reach a file.
            if (!isatty(fileno(out_))) Say("\n");
        }
        return {UiEnd::Answered, {}, 0, {}};
    }

    UiResult Note(const std::string& text) override {
        Say(text + "\n");
        return {UiEnd::Answered, {}, 0, {}};
    }

    UiResult ChooseFile(const FileRequest& request) override {
        if (!request.why.empty()) Say(request.why + "\n");
        Say(OpenPrompt(DescribeFilters(request.filters), request.folder));
        std::string answer;
        while (ReadLine(answer) && !answer.empty()) {
            answer = HomeExpanded(answer);
            if (IsLinuxPathWithBackslash(answer)) {
                Say(InJapanese()
                        ? "「" + Visible(answer) +
                              "」には「\\」が含まれています。このプログラムはこれをフォルダーの区切りとして"
                              "読むため、別のファイルを指してしまいます。パスは「/」で (またはドライブから "
                              "C:\\... の形で) 入力してください。" +
                              TryAgain()
                        : "\"" + Visible(answer) +
                              "\" has a backslash in it, which this program reads as a folder separator, "
                              "so it would reach another file. Type the path with \"/\" (or from its "
                              "drive, as C:\\...). " +
                              TryAgain());
                continue;
            }
            const std::string path = Resolve(answer, request.folder);
            if (request.mustExist) {
                if (const auto why = WhyNoFile(path)) {
                    Say(path + ": " + *why + (InJapanese() ? "" : " ") + TryAgain());
                    continue;
                }
            }
            return {UiEnd::Answered, path, 0, {}};
        }
        return {UiEnd::Cancelled, {}, 0, {}};
    }

    UiResult ChooseRow(const ListRequest& request) override {
        std::string text = request.text + "\n";
        for (std::size_t i = 0; i < request.rows.size(); ++i) {
            const auto& row = request.rows[i];
            text += "  " + std::to_string(i + 1) + "  " + (row.empty() ? "" : Visible(row[0]));
            for (std::size_t cell = 1; cell < row.size(); ++cell) {
                text += (cell == 1 ? " (" : ", ") + Visible(row[cell]) + (cell + 1 == row.size() ? ")" : "");
            }
            text += "\n";
        }
        Say(text + request.again + "\n> ");
        std::string answer;
        while (ReadLine(answer) && !answer.empty()) {
            if (auto row = RowNamed(answer, request.rows.size())) return {UiEnd::Answered, {}, *row, {}};
            Say(request.again + "\n> ");
        }
        return {UiEnd::Cancelled, {}, 0, {}};
    }

    void Remark(const std::string& text) override { Say("kolvetx: " + text + "\n"); }

private:
    void Say(const std::string& text) {
        std::fputs(text.c_str(), out_);
        std::fflush(out_);
    }

    bool ReadLine(std::string& line) {
        line.clear();
        int c = 0;
        while ((c = std::getc(in_)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
        // Input that is not typed is not echoed: end the prompt's line ourselves.
        if (!isatty(fileno(in_))) Say("\n");
        if (c == EOF && line.empty()) return false;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    }

    std::FILE* in_;
    std::FILE* out_;
};

}  // namespace

std::unique_ptr<Ui> TerminalUi(std::FILE* in, std::FILE* out) { return std::make_unique<Terminal>(in, out); }
