// The desktop's own dialogs, through the dialog tool it has (zenity or
// kdialog), run with arguments and never through a shell.
#pragma once

#include <string>
#include <vector>

enum class UiKind { Terminal, Desktop };

// KOLVETX_UI=terminal or desktop when set; otherwise the desktop when there
// is a display and the program was not started from a terminal.
UiKind ChosenUi();

// Whether a person can answer on the terminal.
bool HasTerminal();

enum class DialogEnd { Answered, Cancelled, Failed };

struct DialogResult {
    DialogEnd end = DialogEnd::Failed;
    std::string answer;  // what the tool printed, without its final newline
    std::string why;     // for Failed: why the dialog could not be shown
};

struct FileFilter {
    std::string description;
    std::vector<std::string> patterns;
};

DialogResult ShowDesktopMessage(const std::string& title, const std::string& text, bool errorIcon);
DialogResult ShowDesktopFileDialog(const std::string& title, const std::vector<FileFilter>& filters,
                                   const std::string& folder);
// A list of rows to pick one from; the answer is the first cell of the row
// picked, which is not shown.
DialogResult ShowDesktopList(const std::string& title, const std::string& text,
                             const std::vector<std::string>& columns,
                             const std::vector<std::vector<std::string>>& rows);

// Says on standard error why a desktop dialog could not be shown.
void ReportDialogFailure(const DialogResult& result);
