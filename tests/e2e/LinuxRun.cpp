// The Linux program's terminal interface: each box is a line "KolvetX: text"
// on standard error; the dialog is a prompt there and one line of input.
#include "ChildProcess.h"
#include "RunRecord.h"

#include <sstream>

namespace {

constexpr std::string_view kBoxPrefix = "KolvetX: ";

// The prompt's words in each language the program speaks.
struct PromptWords {
    std::string_view start;       // "Open a file: "
    std::string_view folderMark;  // ", from folder "
    std::string_view end;         // " (an empty line cancels)"
};
constexpr PromptWords kPrompts[] = {
    {"Open a file: ", ", from folder ", " (an empty line cancels)"},
    {"ファイルを開く: ", "、フォルダー ", " から (空行で取り消し)"},
};

// "description [pattern], from folder F (an empty line cancels)"
SeenDialog ParsePrompt(std::string_view prompt, const PromptWords& words) {
    SeenDialog dialog;
    const auto folderAt = prompt.rfind(words.folderMark);
    const std::string_view filter = prompt.substr(0, folderAt);
    std::string_view folder =
        folderAt == std::string_view::npos ? "" : prompt.substr(folderAt + words.folderMark.size());
    if (folder.ends_with(words.end)) folder.remove_suffix(words.end.size());
    const auto open = filter.rfind(" [");
    if (open != std::string_view::npos && filter.ends_with(']')) {
        dialog.filter = filter.substr(0, open);
        dialog.pattern = filter.substr(open + 2, filter.size() - open - 3);
    } else {
        dialog.filter = filter;
    }
    dialog.folder = folder;
    return dialog;
}

}  // namespace

RunRecord RunLinuxProgram(const std::filesystem::path& program, const RunRequest& request) {
    ChildSpec spec;
    spec.argv = {program.string()};
    spec.workingFolder = request.workingFolder;
    spec.environment = request.environment;
    spec.environment["KOLVETX_UI"] = "terminal";
    spec.input = request.pick + "\n";
    const ChildResult result = RunChild(spec);

    RunRecord record;
    record.exitStatus = result.timedOut ? -1 : result.exitStatus;
    record.log = result.err;
    std::istringstream lines(result.err);
    for (std::string line; std::getline(lines, line);) {
        std::string_view text = line;
        // The dialog's "> " input mark stays in front of whatever comes next.
        while (text.starts_with("> ")) text.remove_prefix(2);
        if (text.starts_with(kBoxPrefix)) {
            record.boxes.push_back({std::string(text.substr(kBoxPrefix.size())), std::nullopt, std::nullopt});
        } else {
            for (const PromptWords& words : kPrompts) {
                if (text.starts_with(words.start))
                    record.dialog = ParsePrompt(text.substr(words.start.size()), words);
            }
        }
    }
    return record;
}
