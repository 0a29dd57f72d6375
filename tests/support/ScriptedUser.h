// The person at the screen during a run inside the test process: answers
// every message box with OK and the open-file dialog as told, and remembers
// what was shown. Linux: the backend's UI replaced by a scripted one.
// Windows: a watcher thread that finds this process's boxes and dialog.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

class ScriptedUser {
public:
    ScriptedUser();
    ~ScriptedUser();
    ScriptedUser(const ScriptedUser&) = delete;
    ScriptedUser& operator=(const ScriptedUser&) = delete;

    // The answer to the next open-file dialog (an ANSI path), or a cancel.
    // Without either, a dialog is cancelled.
    void WillPick(const std::string& path);
    void WillCancel();

    struct Box {
        std::string text;  // UTF-8
        std::optional<bool> criticalIcon;
    };
    struct Dialog {
        std::string filter;      // description, NUL, pattern (UTF-8)
        std::string initialDir;  // UTF-8
    };

    // What was shown, in order; call once the run has ended.
    std::vector<Box> Boxes();
    std::optional<Dialog> ShownDialog();
    // The notes shown: on Linux lines of their own, on Windows boxes too (so
    // there they are every box's text).
    std::vector<std::string> Notes();

private:
    struct State;
    std::unique_ptr<State> state_;
};
