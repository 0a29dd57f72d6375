// The terminal backend's user: standard input holds the dialog answer, and
// standard error, where boxes and the dialog prompt appear, goes to a file.
#include "ScriptedUser.h"

#include "TempWinePrefix.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

constexpr std::string_view kBoxPrefix = "KolvetX: ";
constexpr std::string_view kDialogPrefix = "Open a file: ";
constexpr std::string_view kFolderMark = ", from folder ";
constexpr std::string_view kDialogEnd = " (an empty line cancels)";

std::string TemporaryFileName() {
    std::string name = "/tmp/kolvetx-user-XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    close(fd);
    return name;
}

// Sends fd to file for as long as it lives.
class Redirect {
public:
    Redirect(int fd, const std::string& file, int openFlags) : fd_(fd), saved_(dup(fd)) {
        std::fflush(nullptr);
        std::FILE* opened = std::fopen(file.c_str(), openFlags == 0 ? "r" : "w");
        if (opened == nullptr || saved_ < 0) throw std::runtime_error("redirect failed");
        dup2(fileno(opened), fd_);
        std::fclose(opened);
        std::clearerr(stdin);
    }
    Redirect(const Redirect&) = delete;
    Redirect& operator=(const Redirect&) = delete;
    ~Redirect() {
        std::fflush(nullptr);
        dup2(saved_, fd_);
        close(saved_);
        std::clearerr(stdin);
    }

private:
    int fd_;
    int saved_;
};

}  // namespace

struct ScriptedUser::State {
    // This user answers on the terminal, whatever display the tests have.
    ScopedEnv terminal{"KOLVETX_UI", "terminal"};
    std::string inputFile = TemporaryFileName();
    std::string outputFile = TemporaryFileName();
    std::unique_ptr<Redirect> input;
    std::unique_ptr<Redirect> output;
    std::string transcript;
    bool ended = false;

    void Answer(const std::string& line) {
        input.reset();
        std::ofstream(inputFile, std::ios::binary) << line << '\n';
        input = std::make_unique<Redirect>(STDIN_FILENO, inputFile, 0);
    }
    void End() {
        if (ended) return;
        ended = true;
        input.reset();
        output.reset();
        std::ifstream in(outputFile, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        transcript = text.str();
    }
};

ScriptedUser::ScriptedUser() : state_(std::make_unique<State>()) {
    state_->input = std::make_unique<Redirect>(STDIN_FILENO, state_->inputFile, 0);
    state_->output = std::make_unique<Redirect>(STDERR_FILENO, state_->outputFile, 1);
}

ScriptedUser::~ScriptedUser() {
    state_->End();
    std::remove(state_->inputFile.c_str());
    std::remove(state_->outputFile.c_str());
}

void ScriptedUser::WillPick(const std::string& path) { state_->Answer(path); }
void ScriptedUser::WillCancel() { state_->Answer(""); }

std::vector<ScriptedUser::Box> ScriptedUser::Boxes() {
    state_->End();
    std::vector<Box> boxes;
    std::istringstream lines(state_->transcript);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(kBoxPrefix)) boxes.push_back({line.substr(kBoxPrefix.size()), std::nullopt});
    }
    return boxes;
}

std::optional<ScriptedUser::Dialog> ScriptedUser::ShownDialog() {
    state_->End();
    std::istringstream lines(state_->transcript);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with(kDialogPrefix)) continue;
        // "Open a file: description [pattern], from folder F (an empty line cancels)"
        const auto folderAt = line.rfind(kFolderMark);
        const auto endAt = line.rfind(kDialogEnd);
        if (folderAt == std::string::npos || endAt == std::string::npos) continue;
        const std::string filter = line.substr(kDialogPrefix.size(), folderAt - kDialogPrefix.size());
        const auto open = filter.rfind(" [");
        Dialog dialog;
        dialog.filter = open == std::string::npos ? filter
                                                  : filter.substr(0, open) + '\0' +
                                                        filter.substr(open + 2, filter.size() - open - 3);
        dialog.initialDir = line.substr(folderAt + kFolderMark.size(), endAt - folderAt - kFolderMark.size());
        return dialog;
    }
    return std::nullopt;
}
