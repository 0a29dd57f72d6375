// The Linux program's terminal interface: each box is a line "KolvetX: text"
// on standard error; the dialog is a prompt there and one line of input.
#include "ChildProcess.h"
#include "RunRecord.h"

#include <sstream>

namespace {

constexpr std::string_view kBoxPrefix = "KolvetX: ";
constexpr std::string_view kDialogPrefix = "Open a file: ";
constexpr std::string_view kFolderMark = ", from folder ";
constexpr std::string_view kDialogEnd = " (an empty line cancels)";

// "description [pattern], from folder F (an empty line cancels)"
SeenDialog ParsePrompt(std::string_view prompt) {
    SeenDialog dialog;
    const auto folderAt = prompt.rfind(kFolderMark);
    const std::string_view filter = prompt.substr(0, folderAt);
    std::string_view folder =
        folderAt == std::string_view::npos ? "" : prompt.substr(folderAt + kFolderMark.size());
    if (folder.ends_with(kDialogEnd)) folder.remove_suffix(kDialogEnd.size());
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
        } else if (text.starts_with(kDialogPrefix)) {
            record.dialog = ParsePrompt(text.substr(kDialogPrefix.size()));
        }
    }
    return record;
}
