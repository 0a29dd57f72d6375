// Where the user is met: one UI, chosen once, behind the message boxes, the
// file choice, the notes and the prefix list. One implementation per kind:
// the terminal, zenity and kdialog (tests add a scripted user).
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

enum class UiEnd { Answered, Cancelled, Failed };

struct UiResult {
    UiEnd end = UiEnd::Failed;
    std::string answer;   // a file choice's path; what a desktop tool printed
    std::size_t row = 0;  // a list choice's answer, from 0
    std::string why;      // Failed: why the dialog could not be shown
};

struct MessageRequest {
    std::string title;
    std::string text;
    bool errorIcon = false;
};

struct FileFilter {
    std::string description;
    std::string patterns;  // ";" between them, as Windows takes them
};

struct FileRequest {
    std::string title;
    std::vector<FileFilter> filters;
    std::string folder;  // where the choice starts; relative answers are from here
    bool mustExist = false;
    std::string why;  // why it asks, or empty; the title holds it too
};

struct ListRequest {
    std::string title;
    std::string text;
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;  // the cells as found, UTF-8 or not
    std::string again;                           // the terminal's prompt after a wrong answer
};

class Ui {
public:
    virtual ~Ui() = default;
    // Always ends Answered or Failed: there is nothing to cancel.
    virtual UiResult Message(const MessageRequest& request) = 0;
    // A line of its own where the boxes are lines on a terminal, a box where they are windows.
    virtual UiResult Note(const std::string& text) = 0;
    // The box, then the note: one dialog where boxes are windows.
    virtual UiResult MessageWithNote(const MessageRequest& request, const std::string& note) {
        const UiResult shown = Message(request);
        if (shown.end == UiEnd::Failed) return shown;
        return Note(note);
    }
    virtual UiResult ChooseFile(const FileRequest& request) = 0;
    virtual UiResult ChooseRow(const ListRequest& request) = 0;
    // A folder, where the UI has a dialog for one (the desktop's); Failed elsewhere.
    virtual UiResult ChooseFolder(const std::string& title, const std::string& folder) {
        (void)title;
        (void)folder;
        return {UiEnd::Failed, {}, 0, "no folder dialog"};
    }
    virtual bool ChoosesFolders() const { return false; }
    // What only a terminal says; a desktop shows it elsewhere (the list) or not at all.
    virtual void Remark(const std::string& text) = 0;
    // Why the dialogs could not be drawn, tried before anything changes; none for a terminal.
    virtual std::optional<std::string> WhyNothingShows() { return std::nullopt; }
};

// KOLVETX_UI=terminal or desktop when set; otherwise the desktop when there
// is a display and the program was not started from a terminal. A desktop
// dialog that cannot be shown falls back to the terminal.
std::unique_ptr<Ui> UiFromEnvironment();

// The UI in place: the one UseUi put there, else one chosen from the
// environment on first use.
Ui& CurrentUi();
// Puts ui in place and gives back the one it replaces.
std::unique_ptr<Ui> UseUi(std::unique_ptr<Ui> ui);

// Why a run could show nothing at all, or nothing when it can: the
// desktop's dialogs are the UI, no terminal is attached, and neither zenity
// nor kdialog is installed, the display named does not answer, or the tool
// cannot open it (toolSaid: the tool's words).
enum class Unseen { NoDialogTool, DisplayDoesNotAnswer, ToolCannotOpenDisplay };
std::optional<Unseen> WhyNothingCanBeShown(std::string* toolSaid = nullptr);
// Says text as a desktop notification, through notify-send or else xmessage,
// where either is installed.
void NotifyDesktop(const std::string& text);

// The kinds: a terminal reading lines from in and writing to out, and the
// desktop's dialog tools, run from their path.
std::unique_ptr<Ui> TerminalUi(std::FILE* in, std::FILE* out);
std::unique_ptr<Ui> ZenityUi(std::string path);
std::unique_ptr<Ui> KdialogUi(std::string path);

// Whether a Windows or Linux path names an existing file.
bool IsExistingFile(const std::string& path);
// The row (from 0) an answer names by its number from 1, written plainly.
std::optional<std::size_t> RowNamed(const std::string& answer, std::size_t rows);
